// The upgrade's UDP echo ([upgrade] echoPort) is a packet like any other: it
// asks the destination guard before it leaves, and a refused destination gets
// nothing at all.
#include "platform/NetworkGuard.h"
#include "support/TestSupport.h"
#include "upgrade/UpgradeRun.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint16_t kEchoPort = 47007;

// An echo service (RFC 862) on a loopback address, on a thread of its own:
// the echo waits for its answer without letting events run. It counts what
// it received.
class EchoPeer {
public:
    explicit EchoPeer(const char* address)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kEchoPort);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        timeval wait{0, 50 * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (ok_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~EchoPeer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Listening() const { return ok_; }
    int Received() const { return received_; }

private:
    void Serve()
    {
        char buf[2048];
        // Bounded: it ends with the test, and after 30 s whatever happens.
        for (int i = 0; i < 600 && !stop_; ++i) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            ++received_;
            ::sendto(fd_, buf, std::size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::thread thread_;
};

// A guard of the test's own for a while: it notes every destination asked
// about and allows one only; the test program's guard comes back after.
class RecordingGuard {
public:
    explicit RecordingGuard(std::string allowed)
    {
        previous_ = platform::SetDestinationCheck([this, allowed](const std::string& host) {
            asked.push_back(host);
            return host == allowed;
        });
    }
    ~RecordingGuard() { platform::SetDestinationCheck(std::move(previous_)); }
    std::vector<std::string> asked;

private:
    platform::DestinationCheck previous_;
};

} // namespace

TEST(UpgradeEcho, TheGuardSeesEveryEchoAndARefusedOneSendsNothing)
{
    testing_support::ScopedHome home;
    home.writeSettings("[upgrade]\nechoPort=" + QByteArray::number(kEchoPort) + "\n");
    EchoPeer allowedPeer("127.0.7.40");
    EchoPeer refusedPeer("127.0.7.41");
    ASSERT_TRUE(allowedPeer.Listening());
    ASSERT_TRUE(refusedPeer.Listening());

    RecordingGuard guard("127.0.7.40");
    const struct {
        const char* host;
        bool answered;
    } cases[] = {{"127.0.7.40", true}, {"127.0.7.41", false}, {"127.0.7.40", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        guard.asked.clear();
        EXPECT_EQ(upgrade::RouterPing(c.host), c.answered);
        EXPECT_EQ(guard.asked, std::vector<std::string>{c.host});
    }
    // A probe that went to the refused peer would have come back in time for
    // the echo's own 200 ms wait; a little longer all the same.
    testing_support::RunEventsFor(100);
    EXPECT_EQ(allowedPeer.Received(), 2);
    EXPECT_EQ(refusedPeer.Received(), 0);
}
