// Fuzz entry for the TFTP engine's datagram handler: any bytes from any port,
// interleaved with ticks and service passes, during a read and a write.
//
// Input: byte 0 picks the transfer (even: read, odd: write); then records of
// [length][port choice][bytes...]; a length of 0 stands for a tick.
#include "tftp/TftpEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string& Dir()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_tftp.XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d)
            std::abort();
        std::string s = d;
        if (std::FILE* f = std::fopen((s + "/source.bin").c_str(), "wb")) {
            std::string block(1300, 'S');
            std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        return s;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    tftp::TftpState state;
    std::size_t sentBytes = 0;
    tftp::TftpLink link;
    link.open = [](const std::string&, std::uint16_t, std::uint16_t) { return 0; };
    link.peerAddress = [] { return std::string("127.0.4.1"); };
    link.send = [&sentBytes](const std::string& d, std::uint16_t) {
        sentBytes += d.size();
        return 0;
    };
    link.close = [] {};
    tftp::TftpEngine engine(link, tftp::TftpView{}, tftp::TftpSettings{}, state);
    const bool read = (data[0] & 1) == 0;
    const bool started = read ? engine.StartRead("127.0.4.1", "config.txt", Dir() + "/target.txt", 1)
                              : engine.StartWrite("127.0.4.1", "source.bin", Dir() + "/source.bin", 2);
    if (!started)
        std::abort();
    std::size_t i = 1;
    while (i < size) {
        const std::size_t len = data[i++];
        if (len == 0) {
            engine.Tick();
            engine.Pass();
            continue;
        }
        if (i >= size)
            break;
        const std::uint8_t portChoice = data[i++];
        const std::size_t n = len < size - i ? len : size - i;
        // A heap copy of exactly n bytes: a read past its end is caught.
        std::string d(reinterpret_cast<const char*>(data + i), n);
        i += n;
        const std::uint16_t port = portChoice < 200 ? 40000 : portChoice < 230 ? 69 : std::uint16_t(portChoice);
        const std::string from = portChoice == 255 ? "127.0.4.99" : "127.0.4.1";
        engine.OnDatagram(std::string_view(d.data(), d.size()), from, port);
        engine.Pass();
    }
    engine.Shutdown();
    if (state.TftpRxBlock < 0 || state.TftpBlock < 0)
        std::abort();
    return 0;
}
