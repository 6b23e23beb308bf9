// A router that floods: it listens on address:23, takes one connection and
// writes a stream of a given kind and size as fast as the other end reads,
// on a thread of its own (so the flood does not wait on the event loop it
// is flooding). Header-only: the tests and the benchmarks both use it.
//
// Kinds:
//   Random         random bytes (telnet commands, escapes, anything)
//   Escapes        menu screens: colours, cursor moves, erases, text, scrolling
//   Subnegotiation IAC SB TERMINAL-TYPE and then never the IAC SE
//   NegotiationNoRead  IAC DO NAWS over and over, never reading the answers
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

class FloodPeer {
public:
    enum Kind { Random, Escapes, Subnegotiation, NegotiationNoRead };

    FloodPeer(const char* address, Kind kind, std::uint64_t bytes) : kind_(kind), total_(bytes)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(23);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::listen(listener_, 1) == 0;
        if (listening_)
            thread_ = std::thread([this] { Run(); });
    }
    ~FloodPeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    FloodPeer(const FloodPeer&) = delete;
    FloodPeer& operator=(const FloodPeer&) = delete;

    bool Listening() const { return listening_; }
    std::uint64_t Written() const { return written_; }
    std::uint64_t Read() const { return read_; }
    // All bytes written, or the other end closed the connection.
    bool Done() const { return done_; }
    bool ClosedByPeer() const { return closedByPeer_; }

    // The stream's next piece (deterministic for a kind).
    static std::string Piece(Kind kind, std::uint64_t offset, std::uint32_t& seed)
    {
        std::string s;
        switch (kind) {
        case Random:
            s.resize(64 * 1024);
            for (char& c : s) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                c = char(seed & 255);
            }
            return s;
        case Escapes: return MenuScreens();
        case Subnegotiation:
            if (offset == 0)
                s = "\xff\xfa\x18";
            s.append(64 * 1024, 'x');
            return s;
        case NegotiationNoRead:
            for (int i = 0; i < 16 * 1024; ++i)
                s += "\xff\xfd\x1f"; // IAC DO NAWS: nine bytes of answer each
            return s;
        }
        return s;
    }

    // One round of the Escapes stream (it repeats).
    static const std::string& MenuScreens()
    {
        static const std::string screens = [] {
            const std::string E = "\x1b";
            std::string s;
            for (int t = 0; t < 8; ++t) {
                s += E + "[0m" + E + "[2J" + E + "[H" + E + "[1;37;44m MLAN " + E + "[0m";
                for (int i = 0; i < 20; ++i)
                    s += E + "[" + std::to_string(3 + i) + ";5H" + E + "[3" + std::to_string(i % 8) + ";4" +
                         std::to_string((i + t) % 8) + "m Remote_site " + std::to_string(i) + "  ISDN 0212345678" +
                         E + "[K";
                s += E + "[0m" + E + "[5r" + E + "[24;1H";
                for (int l = 0; l < 30; ++l)
                    s += "  Link " + std::to_string(l) + "   up    64000 bit/s\r\n";
                s += E + "[r";
            }
            return s;
        }();
        return screens;
    }

private:
    void Run()
    {
        int fd = -1;
        while (!stop_ && fd < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0)
            return;
        std::uint32_t seed = 12345;
        std::string piece;
        std::size_t at = 0;
        char sink[16384];
        const bool reads = kind_ != NegotiationNoRead;
        while (!stop_) {
            if (at == piece.size() && written_ < total_) {
                piece = Piece(kind_, written_, seed);
                if (piece.size() > total_ - written_)
                    piece.resize(std::size_t(total_ - written_));
                at = 0;
            }
            const bool more = at < piece.size();
            pollfd p{fd, short((reads ? POLLIN : 0) | (more ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP)) {
                closedByPeer_ = true;
                break;
            }
            if (p.revents & POLLIN) {
                const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
                if (n == 0) {
                    closedByPeer_ = true;
                    break;
                }
                if (n > 0)
                    read_ += std::uint64_t(n);
            }
            if (more && (p.revents & POLLOUT)) {
                const ssize_t n = ::send(fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    closedByPeer_ = true;
                    break;
                }
                if (n > 0) {
                    at += std::size_t(n);
                    written_ += std::uint64_t(n);
                }
            }
            if (written_ >= total_ && at == piece.size())
                done_ = true;
        }
        done_ = true;
        ::close(fd);
    }

    Kind kind_;
    std::uint64_t total_;
    int listener_ = -1;
    bool listening_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false}, done_{false}, closedByPeer_{false};
    std::atomic<std::uint64_t> written_{0}, read_{0};
};

// Resident memory now and at its peak, in KiB (Linux /proc/self/status);
// ResetPeakMemory makes the peak start again from now.
inline long MemoryKiB(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            v = std::atol(line + n + 1);
    std::fclose(f);
    return v;
}
inline long ResidentKiB() { return MemoryKiB("VmRSS"); }
inline long PeakResidentKiB() { return MemoryKiB("VmHWM"); }
inline void ResetPeakMemory()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace testing_support
