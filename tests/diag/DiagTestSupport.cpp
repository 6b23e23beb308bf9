/*
 * Provides the shared diag test helpers. EchoRecorder puts a lambda on the ICMP echo seam for its
 * lifetime, logs each request and then answers it with the test's own function or the system echo.
 * ScopedTestNetns moves the calling thread into a new network namespace, brings loopback up and
 * writes per-namespace sysctls, and keeps in why_ the first step that failed. PtyPair opens a
 * raw-mode pseudo-terminal whose master side the test drives with retried non-blocking writes and
 * deadline-bounded reads. Each destructor gives back what its constructor took.
 */
#include "DiagTestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace diag_test {

EchoRecorder::EchoRecorder()
{
    // The seam keeps a pointer to this recorder, so the recorder must stay at one address while
    // installed. The request is logged before it is answered, so both answer and after find it in
    // requests.
    platform::SetIcmpEchoSeam([this](platform::IcmpHandle* h, std::uint32_t dest, const std::string& data,
                                     platform::IcmpEchoReply& reply, unsigned timeoutMs) {
        requests.push_back({dest, data, timeoutMs, std::chrono::steady_clock::now()});
        const unsigned n = answer ? answer(requests.back(), reply)
                                  : platform::IcmpSendEchoSystem(h, dest, data, reply, timeoutMs);
        // after gets the count including this request, for example 2 on the second echo, and runs
        // on whichever thread called the seam.
        if (after)
            after(requests.size());
        return n;
    });
}

// Clears the seam, so later echoes go to the system again.
EchoRecorder::~EchoRecorder() { platform::SetIcmpEchoSeam(nullptr); }

ScopedTestNetns::ScopedTestNetns(bool silent, bool pingGroups)
{
    // Saves this thread's namespace, not the process's, because unshare and setns act on the
    // calling thread alone. The descriptor is the way back.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        why_ = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        why_ = std::string("unshare(CLONE_NEWNET) refused (needs CAP_SYS_ADMIN): ") + std::strerror(errno);
        return;
    }
    // Set only once unshare has succeeded, so the destructor calls setns only when the thread
    // really moved. This also holds when a later step fails.
    moved_ = true;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the loopback flags and writes them back with IFF_UP added. The comma operator runs the
    // set only after a successful read, and any failure leaves up false.
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0)
        ::close(s);
    if (!up) {
        why_ = "cannot bring loopback up in the new namespace";
        return;
    }
    // /proc/sys/net belongs to the namespace of the task that opens it.
    const auto set = [](const char* path, const std::string& value) {
        const int f = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool done = f >= 0 && ::write(f, value.data(), value.size()) == static_cast<ssize_t>(value.size());
        if (f >= 0)
            ::close(f);
        return done;
    };
    if (silent && !set("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) {
        why_ = "cannot silence echo replies in the new namespace";
        return;
    }
    if (pingGroups && !set("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) {
        why_ = "cannot open ping_group_range in the new namespace";
        return;
    }
    // ok_ is true only when every requested step succeeded. An earlier failure can leave the
    // thread in the new namespace until destruction.
    ok_ = true;
}

ScopedTestNetns::~ScopedTestNetns()
{
    if (moved_)
        ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0)
        ::close(original_);
}

PtyPair::PtyPair()
{
    termios raw{};
    // Raw mode turns off echo, line buffering and byte translation, so bytes pass unchanged
    // between master and slave.
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
        // Both descriptors are set to -1, so ok() is false and the destructor closes nothing.
        master_ = slave_ = -1;
        return;
    }
    // The master is made non-blocking right after this, so write() can retry instead of hanging
    // when the pty buffer is full.
    name_ = ::ttyname(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

void PtyPair::write(const std::string& bytes)
{
    std::size_t done = 0;
    // Makes at most 1000 attempts, and each failed one sleeps about 1 ms through a poll on no
    // descriptors. If nobody drains the slave, the write gives up after roughly a second with the
    // rest unsent.
    for (int tries = 0; done < bytes.size() && tries < 1000; ++tries) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            ::poll(nullptr, 0, 1);
    }
}

std::string PtyPair::read(std::size_t want, int timeoutMs)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stops once at least want bytes have come, so one large read can return more than want. On
    // timeout it returns whatever arrived, which may be empty.
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        // On a poll timeout or interruption it loops back, and the time-left check then ends the
        // loop.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

} // namespace diag_test
