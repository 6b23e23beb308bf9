/*
 * Sends one ICMP echo request over a Linux ICMP datagram (ping) socket or, when that is refused, a
 * raw ICMP socket, then waits with poll for the matching reply, an ICMP error about it, a cancel
 * signal or the time-out. IcmpCreateFile chooses the socket kind and IcmpCloseHandle frees the
 * handle. IcmpSendEcho forwards to a test seam when one is set, else to IcmpSendEchoSystem, which
 * builds the packet, asks DestinationAllowed, sends and fills the IcmpEchoReply. Datagram sockets
 * report errors through the error queue; raw sockets see whole IP datagrams that ParseRaw matches
 * by id and sequence. The sequence and raw id counters are process-wide atomics; the canceller is
 * per thread.
 */
#include "platform/Icmp.h"

#include "platform/ErrorQueue.h"
#include "platform/NetworkGuard.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// A handle that got no socket keeps fd at -1 and kind None.
struct IcmpHandle {
    int fd = -1;
    IcmpSocketKind kind = IcmpSocketKind::None;
    std::uint16_t id = 0; // raw sockets only; the kernel picks it for datagram sockets
};

namespace {

IcmpEchoSeam echoSeam;
bool datagramRefusedForTest = false;
bool rawRefusedForTest = false;
// Shared by all handles and threads; the 16-bit counter wraps from 65535 to 0.
std::atomic<std::uint16_t> nextSequence{1};
// Mixed into the process id so that raw handles opened by one process get different ids.
std::atomic<std::uint16_t> nextRawId{0};
// thread_local: each thread's echoes see only the canceller that thread set.
thread_local IcmpWaitCancel* threadCancel = nullptr;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParameterProblem = 12;

// "First number in the lowest byte" <-> the socket's network order.
in_addr ToInAddr(std::uint32_t address)
{
    const std::uint32_t hostOrder = (address & 0xFFu) << 24 | ((address >> 8) & 0xFFu) << 16 |
                                    ((address >> 16) & 0xFFu) << 8 | (address >> 24);
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    return a;
}

std::uint32_t FromInAddr(in_addr a)
{
    const std::uint32_t h = ntohl(a.s_addr);
    return (h >> 24) | ((h >> 16) & 0xFFu) << 8 | ((h >> 8) & 0xFFu) << 16 | (h & 0xFFu) << 24;
}

// RFC 792 / RFC 1071: the ones' complement of the ones' complement sum.
std::uint16_t Checksum(const unsigned char* p, std::size_t n)
{
    std::uint32_t sum = 0;
    // Bytes are summed as big-endian 16-bit words; an odd last byte counts as the high byte of a
    // word whose low byte is zero.
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    if (n & 1)
        sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    // End-around carry: for example, 0x1FFFE folds to 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An ICMP error message's type and code as the desktop's status.
std::uint32_t StatusOfIcmpError(int type, int code)
{
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        // Destination unreachable codes not listed here, such as 1, fall to host unreachable.
        case 0: case 6: case 9: case 11: return IpDestNetUnreachable;
        case 2: return IpDestProtUnreachable;
        case 3: return IpDestPortUnreachable;
        case 4: return IpPacketTooBig;
        case 5: return IpBadRoute;
        default: return IpDestHostUnreachable;
        }
    case kSourceQuench: return IpSourceQuench;
    // Time exceeded: code 0 means in transit; any other code is reported as reassembly.
    case kTimeExceeded: return code == 0 ? IpTtlExpiredTransit : IpTtlExpiredReassem;
    case kParameterProblem: return IpParamProblem;
    default: return IpGeneralFailure;
    }
}

// A local send failure as the desktop's status.
std::uint32_t StatusOfErrno(int e)
{
    switch (e) {
    // Any errno not listed maps to IpGeneralFailure.
    case ENETUNREACH: case ENETDOWN: return IpDestNetUnreachable;
    case EHOSTUNREACH: case EHOSTDOWN: return IpDestHostUnreachable;
    case EMSGSIZE: return IpPacketTooBig;
    case ENOBUFS: case ENOMEM: case EAGAIN: return IpNoResources;
    case EACCES: case EPERM: case EINVAL: case EADDRNOTAVAIL: return IpBadDestination;
    default: return IpGeneralFailure;
    }
}

int OpenSocket(int type)
{
    // SOCK_CLOEXEC keeps the socket from being inherited across an exec.
    return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

void CopyData(IcmpEchoReply& reply, const unsigned char* p, std::size_t n)
{
    // Zeroing the whole area first keeps the bytes behind the data at zero, as the record
    // promises. Data beyond 1500 bytes is dropped: n = 1600 gives DataSize 1500.
    reply.Data.fill(0);
    const std::size_t kept = std::min(n, reply.Data.size());
    std::memcpy(reply.Data.data(), p, kept);
    reply.DataSize = static_cast<std::uint16_t>(kept);
}

// Reads the error queue of a datagram socket (IP_RECVERR): an ICMP error
// message for our request, or a local error. Returns 0 when nothing was queued.
std::uint32_t ReadErrorQueue(int fd, IcmpEchoReply& reply)
{
    QueuedError q;
    if (!TakeQueuedError(fd, q))
        return 0;
    // Address changes only when the kernel gave the reporter's IPv4 address; otherwise it stays as
    // it was.
    if (q.error.ee_origin == SO_EE_ORIGIN_ICMP) {
        if (q.offender.sin_family == AF_INET)
            reply.Address = FromInAddr(q.offender.sin_addr);
        return StatusOfIcmpError(q.error.ee_type, q.error.ee_code);
    }
    if (q.error.ee_origin == SO_EE_ORIGIN_LOCAL)
        return StatusOfErrno(static_cast<int>(q.error.ee_errno));
    // An origin that is neither ICMP nor local is reported as a general failure.
    return IpGeneralFailure;
}

// Nothing means the datagram is not about this request and the wait goes on.
enum class Got { Nothing, Reply, Error };

// One datagram from a raw socket: the IP header, then ICMP. Ours when it is
// the echo reply with our id and sequence, or an error message quoting our
// request (RFC 792: the original IP header and its first 8 data bytes).
Got ParseRaw(const unsigned char* p, std::size_t n, std::uint16_t id, std::uint16_t seq,
             IcmpEchoReply& reply, std::uint32_t& status)
{
    // 20 bytes is the smallest IPv4 header. The header length is the low nibble in 32-bit words
    // (0x45 gives 20 bytes), and 8 bytes of ICMP header must follow it.
    if (n < 20)
        return Got::Nothing;
    const std::size_t ihl = (p[0] & 0x0Fu) * 4u;
    if (n < ihl + 8)
        return Got::Nothing;
    const unsigned char* icmp = p + ihl;
    const std::size_t icmpLen = n - ihl;
    const auto u16 = [](const unsigned char* q) { return static_cast<std::uint16_t>(q[0] << 8 | q[1]); };
    if (icmp[0] == kEchoReply) {
        // The id is in ICMP bytes 4 to 5 and the sequence in bytes 6 to 7, both big-endian.
        if (u16(icmp + 4) != id || u16(icmp + 6) != seq)
            return Got::Nothing;
        // icmpLen - 8 cannot underflow, because n >= ihl + 8 was checked above.
        CopyData(reply, icmp + 8, icmpLen - 8);
        return Got::Reply;
    }
    if (icmp[0] == kDestUnreachable || icmp[0] == kSourceQuench || icmp[0] == kTimeExceeded ||
        icmp[0] == kParameterProblem) {
        const unsigned char* inner = icmp + 8;
        const std::size_t innerLen = icmpLen - 8;
        // The quoted datagram must hold a 20-byte header plus 8 bytes past its own header length,
        // and its protocol byte (offset 9) must say ICMP.
        if (innerLen < 20)
            return Got::Nothing;
        const std::size_t innerIhl = (inner[0] & 0x0Fu) * 4u;
        if (innerLen < innerIhl + 8 || inner[9] != IPPROTO_ICMP)
            return Got::Nothing;
        const unsigned char* orig = inner + innerIhl;
        // Only a quote of an echo request with our id and sequence makes the error ours.
        if (orig[0] != kEchoRequest || u16(orig + 4) != id || u16(orig + 6) != seq)
            return Got::Nothing;
        // The status comes from the outer error's type and code, not from the quoted request.
        status = StatusOfIcmpError(icmp[0], icmp[1]);
        return Got::Error;
    }
    return Got::Nothing;
}

} // namespace

// Always allocates a handle, preferring a datagram socket; when both kinds fail the handle has no
// socket and echoes report IpIcmpNotPermitted.
IcmpHandle* IcmpCreateFile()
{
    auto* h = new IcmpHandle;
    if (!datagramRefusedForTest) {
        h->fd = OpenSocket(SOCK_DGRAM);
        if (h->fd >= 0) {
            h->kind = IcmpSocketKind::Datagram;
            // ICMP error messages about our requests come through the error queue.
            int on = 1;
            ::setsockopt(h->fd, SOL_IP, IP_RECVERR, &on, sizeof on);
            return h;
        }
    }
    if (!rawRefusedForTest) {
        h->fd = OpenSocket(SOCK_RAW);
        if (h->fd >= 0) {
            h->kind = IcmpSocketKind::Raw;
            // Worked example: pid 0x1234 gives 0x1234 for the first raw handle and 0x1234 ^ 0x0100
            // = 0x1334 for the second.
            h->id = static_cast<std::uint16_t>((::getpid() & 0xFFFF) ^ (nextRawId++ << 8));
            // Only echo replies and the error messages that may quote a request.
            icmp_filter filter{};
            // A set bit in ICMP_FILTER drops that type, so the complement lets through only these
            // five types.
            filter.data = ~((1u << kEchoReply) | (1u << kDestUnreachable) | (1u << kSourceQuench) |
                            (1u << kTimeExceeded) | (1u << kParameterProblem));
            ::setsockopt(h->fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
            return h;
        }
    }
    // Reached when both kinds were refused or failed to open.
    h->fd = -1;
    h->kind = IcmpSocketKind::None;
    return h;
}

void IcmpCloseHandle(IcmpHandle* handle)
{
    // A null handle is accepted and ignored.
    if (!handle)
        return;
    if (handle->fd >= 0)
        ::close(handle->fd);
    delete handle;
}

IcmpSocketKind IcmpHandleKind(const IcmpHandle* handle)
{
    return handle ? handle->kind : IcmpSocketKind::None;
}

// A non-blocking eventfd; if it cannot be created fd_ stays negative, Cancel does nothing and
// Cancelled stays false.
IcmpWaitCancel::IcmpWaitCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

IcmpWaitCancel::~IcmpWaitCancel()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void IcmpWaitCancel::Cancel()
{
    // Nothing ever reads the counter back, so once cancelled the eventfd stays readable for the
    // object's life and every later echo on that thread ends at once.
    const std::uint64_t one = 1;
    // An eventfd write of 1 fails only when the counter would overflow,
    // and then the waiter is woken already.
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0)
        return;
}

bool IcmpWaitCancel::Cancelled() const
{
    // A zero time-out poll only checks whether the eventfd is readable, without waiting.
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) > 0;
}

// The pointer is not owned; the object must outlive the echoes that use it, or be unset first.
void SetIcmpWaitCancelForThisThread(IcmpWaitCancel* cancel) { threadCancel = cancel; }

void SetIcmpEchoSeam(IcmpEchoSeam seam) { echoSeam = std::move(seam); }

void SetIcmpSocketsRefused(bool datagramRefused, bool rawRefused)
{
    datagramRefusedForTest = datagramRefused;
    rawRefusedForTest = rawRefused;
}

unsigned IcmpSendEcho(IcmpHandle* handle, std::uint32_t destination, const std::string& data,
                      IcmpEchoReply& reply, unsigned timeoutMs)
{
    // The seam is checked on every call, so installing or clearing it takes effect at the next
    // echo.
    if (echoSeam)
        return echoSeam(handle, destination, data, reply, timeoutMs);
    return IcmpSendEchoSystem(handle, destination, data, reply, timeoutMs);
}

unsigned IcmpSendEchoSystem(IcmpHandle* handle, std::uint32_t destination, const std::string& data,
                            IcmpEchoReply& reply, unsigned timeoutMs)
{
    // The reset makes every early return below leave a record whose only set field is Status.
    reply = IcmpEchoReply{};
    if (!handle || handle->kind == IcmpSocketKind::None) {
        reply.Status = IpIcmpNotPermitted;
        return 0;
    }
    // 0.0.0.0 would reach this very host on Linux and come back as a reply:
    // an unset or unresolved address must fail, as on the desktop.
    if (destination == 0) {
        reply.Status = IpBadDestination;
        return 0;
    }
    // The limit is 1528 - 28 - 8 = 1492 bytes; a request of 1493 bytes fails with IpBufTooSmall.
    if (data.size() > kIcmpMaxRequestData) {
        reply.Status = IpBufTooSmall;
        return 0;
    }

    const std::uint16_t seq = nextSequence++;
    // An 8-byte header: type, code 0, checksum, id, sequence. On datagram sockets the id stays 0
    // here.
    std::string packet(8 + data.size(), '\0');
    auto* pk = reinterpret_cast<unsigned char*>(packet.data());
    pk[0] = kEchoRequest;
    pk[4] = static_cast<unsigned char>(handle->id >> 8);
    pk[5] = static_cast<unsigned char>(handle->id);
    pk[6] = static_cast<unsigned char>(seq >> 8);
    pk[7] = static_cast<unsigned char>(seq);
    std::memcpy(pk + 8, data.data(), data.size());
    // The checksum is computed while its own two bytes are still zero, as the string started
    // zeroed.
    const std::uint16_t sum = Checksum(pk, packet.size());
    pk[2] = static_cast<unsigned char>(sum >> 8);
    pk[3] = static_cast<unsigned char>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = ToInAddr(destination);
    // The guard takes a host string, so the address is checked in its dotted form.
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &to.sin_addr, dotted, sizeof dotted);
    if (!DestinationAllowed(dotted)) {
        // A destination refused by the guard is reported as host unreachable, with nothing sent.
        reply.Status = IpDestHostUnreachable;
        return 0;
    }

    IcmpWaitCancel* const cancel = threadCancel;
    // A canceller that already fired ends the echo before anything is sent.
    if (cancel && cancel->Cancelled()) {
        reply.Status = IpReqTimedOut;
        return 0;
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    const auto stampRoundTrip = [&] {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        // At least 1 µs, so an answered echo never shows a zero time. The milliseconds are
        // truncated: 1499 µs gives 1 ms.
        reply.RoundTripMicros = static_cast<std::uint32_t>(std::max<long long>(us, 1));
        reply.RoundTripTime = reply.RoundTripMicros / 1000;
    };

    // A send failure maps errno to a status; no round-trip time is set.
    if (::sendto(handle->fd, pk, packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        reply.Status = StatusOfErrno(errno);
        return 0;
    }

    // 64 KiB holds the largest IPv4 datagram, so a read is never truncated.
    unsigned char buf[65536];
    for (;;) {
        // Recomputing the remaining time on each pass keeps stray packets from stretching the
        // total wait; a remainder of 0 still polls once without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            break;
        pollfd fds[2] = {{handle->fd, POLLIN, 0}, {cancel ? cancel->Fd() : -1, POLLIN, 0}};
        // The canceller's eventfd is polled only when one is set.
        const int ready = ::poll(fds, cancel ? 2 : 1, static_cast<int>(left));
        // An interrupted poll is retried with the time left recomputed.
        if (ready < 0 && errno == EINTR)
            continue;
        // Time-out, any other poll failure and cancellation all end the wait; a cancel wins even
        // if a reply arrived in the same poll.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            break;
        const pollfd& p = fds[0];
        // When the error queue holds nothing usable, the loop goes on to check for a readable
        // datagram.
        if (p.revents & POLLERR) {
            // Datagram sockets: an error message about our request.
            const std::uint32_t status = ReadErrorQueue(handle->fd, reply);
            if (status != 0) {
                reply.Status = status;
                stampRoundTrip();
                return 0;
            }
        }
        if (!(p.revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(handle->fd, buf, sizeof buf, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        // A failed read is ignored; the wait continues until the deadline.
        if (n < 0)
            continue;
        if (handle->kind == IcmpSocketKind::Datagram) {
            // The kernel hands a ping socket only replies to its own id.
            if (n < 8 || buf[0] != kEchoReply || (buf[6] << 8 | buf[7]) != seq)
                continue;
            CopyData(reply, buf + 8, static_cast<std::size_t>(n) - 8);
            reply.Address = FromInAddr(from.sin_addr);
            stampRoundTrip();
            reply.Status = IpSuccess;
            return 1;
        }
        std::uint32_t status = 0;
        const Got got = ParseRaw(buf, static_cast<std::size_t>(n), handle->id, seq, reply, status);
        if (got == Got::Nothing)
            continue;
        // A raw socket sees every echo reply on the host: ours comes from the
        // address we asked (RFC 792), with our id and sequence.
        if (got == Got::Reply && from.sin_addr.s_addr != to.sin_addr.s_addr)
            continue;
        // For an ICMP error, this is the address of the router that sent it.
        reply.Address = FromInAddr(from.sin_addr);
        stampRoundTrip();
        if (got == Got::Error) {
            reply.Status = status;
            // An error answer carries no echoed data.
            reply.Data.fill(0);
            reply.DataSize = 0;
            return 0;
        }
        reply.Status = IpSuccess;
        return 1;
    }
    // Time-out or cancellation resets the whole record, so only the status is left.
    reply = IcmpEchoReply{};
    reply.Status = IpReqTimedOut;
    return 0;
}

} // namespace platform
