// Fuzz entry for the TFTP engine's datagram handler: any bytes from any port,
// interleaved with ticks and service passes, during a read and a write.
//
// Input: byte 0 picks the transfer (even: read, odd: write); then records of
// [length][port choice][bytes...]; a length of 0 stands for a tick.
// A one-byte length caps a datagram at 251 bytes, so three lengths stand for
// records that reach what only full 512-byte blocks reach (a read of many
// blocks, the 64 KiB flush of the received file, the 32767-block limit):
//   [kBlocks][port choice][count][fill]   count + 1 full DATA blocks, each
//                                         numbered one past the last taken,
//                                         then one service pass each
//   [kBlock][port choice][delta][size]    one DATA block numbered last taken
//                                         + delta - 2 (a repeat, the next, a
//                                         gap...), 512 - size bytes long
//   [kNearLimit][distance]                a read already at block 32767 -
//                                         distance, as after that many blocks
#include "tftp/TftpEngine.h"

#include <algorithm>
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

constexpr std::size_t kBlocks = 253;
constexpr std::size_t kBlock = 252;
constexpr std::size_t kNearLimit = 254;

std::uint16_t PortOf(std::uint8_t choice)
{
    return choice < 200 ? 40000 : choice < 230 ? 69 : std::uint16_t(choice);
}

std::string AddressOf(std::uint8_t choice) { return choice == 255 ? "127.0.4.99" : "127.0.4.1"; }

std::string DataBlock(std::uint16_t number, std::size_t size, char fill)
{
    return tftp::BuildData(number, std::string(size, fill));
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
        if (len == kNearLimit) {
            if (i >= size)
                break;
            if (read && engine.Busy())
                state.TftpRxBlock = std::int16_t(tftp::MaxBlocks - data[i]);
            ++i;
            continue;
        }
        if ((len == kBlocks || len == kBlock) && i + 3 <= size) {
            const std::uint8_t portChoice = data[i];
            const std::uint8_t a = data[i + 1];
            const std::uint8_t b = data[i + 2];
            i += 3;
            if (len == kBlocks) {
                for (int k = 0; k <= a && engine.Busy(); ++k) {
                    // A heap copy of exactly the datagram: a read past its end is caught.
                    const std::string d =
                        DataBlock(std::uint16_t(state.TftpRxBlock + 1), tftp::BlockSize, char(b));
                    engine.OnDatagram(d, AddressOf(portChoice), PortOf(portChoice));
                    engine.Pass();
                }
            } else {
                const std::string d = DataBlock(std::uint16_t(state.TftpRxBlock + (a % 4) - 2),
                                                tftp::BlockSize - std::min<std::size_t>(b, tftp::BlockSize),
                                                'B');
                engine.OnDatagram(d, AddressOf(portChoice), PortOf(portChoice));
                engine.Pass();
            }
            continue;
        }
        if (i >= size)
            break;
        const std::uint8_t portChoice = data[i++];
        const std::size_t n = len < size - i ? len : size - i;
        // A heap copy of exactly n bytes: a read past its end is caught.
        std::string d(reinterpret_cast<const char*>(data + i), n);
        i += n;
        engine.OnDatagram(std::string_view(d.data(), d.size()), AddressOf(portChoice), PortOf(portChoice));
        engine.Pass();
    }
    engine.Shutdown();
    if (state.TftpRxBlock < 0 || state.TftpBlock < 0)
        std::abort();
    return 0;
}
