// Helpers the diag tests share: a recorder on the ICMP seam, a network
// namespace of the test's own, and a pty pair standing in for a serial line.
#pragma once

#include "platform/Icmp.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace diag_test {

// Every echo request the code under test makes, recorded through the ICMP
// seam; by default forwarded to the system's echo.
struct EchoRecorder {
    struct Request {
        std::uint32_t destination;
        std::string data;
        unsigned timeoutMs;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Request> requests;
    // When set, requests are answered by this instead of the system.
    std::function<unsigned(const Request&, platform::IcmpEchoReply&)> answer;
    // Called after each request (e.g. to queue a click).
    std::function<void(std::size_t count)> after;

    EchoRecorder();
    ~EchoRecorder();
};

// Moves this thread into a fresh network namespace with only loopback, up;
// nothing sent there leaves it. `silent`: echo requests are ignored there
// (net.ipv4.icmp_echo_ignore_all = 1), so a request to 127.0.0.1 gets no
// reply. `pingGroups`: every group may open ICMP datagram sockets there
// (net.ipv4.ping_group_range). Back to the old namespace on destruction.
// ok() is false where the system does not let the test create one (the
// test then skips, saying why).
class ScopedTestNetns {
public:
    explicit ScopedTestNetns(bool silent, bool pingGroups = false);
    ~ScopedTestNetns();
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
private:
    int original_ = -1;
    bool ok_ = false;
    bool moved_ = false;
    std::string why_;
};

// A pty pair in raw mode: the code under test opens slaveName(), the test
// plays the router on the master side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    bool ok() const { return master_ >= 0; }
    const std::string& slaveName() const { return name_; }
    void write(const std::string& bytes);
    // Reads what arrived within timeoutMs (returns as soon as `want` bytes came).
    std::string read(std::size_t want, int timeoutMs);
private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

} // namespace diag_test
