// ICMP echo, with the shape the tool's ping expects: open a handle, send one
// echo request and wait for its answer with a time-out, close the handle.
//
// On Linux the handle holds an ICMP datagram socket (SOCK_DGRAM, IPPROTO_ICMP)
// when net.ipv4.ping_group_range admits the user's group, else a raw ICMP
// socket (needs CAP_NET_RAW, e.g. `setcap cap_net_raw+ep marbeck-config`).
// When neither is permitted the handle still opens, and every echo through it
// fails with the status IpIcmpNotPermitted, which says so.
//
// Everything here blocks the calling thread for at most the time-out given; a
// caller that must not wait runs the echo on a thread of its own and may end
// the wait from outside with an IcmpWaitCancel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The IP status values an echo reports (the desktop's IP_* codes).
enum IcmpStatus : std::uint32_t {
    IpSuccess = 0,
    IpBufTooSmall = 11001,
    IpDestNetUnreachable = 11002,
    IpDestHostUnreachable = 11003,
    IpDestProtUnreachable = 11004,
    IpDestPortUnreachable = 11005,
    IpNoResources = 11006,
    IpBadOption = 11007,
    IpHwError = 11008,
    IpPacketTooBig = 11009,
    IpReqTimedOut = 11010,
    IpBadReq = 11011,
    IpBadRoute = 11012,
    IpTtlExpiredTransit = 11013,
    IpTtlExpiredReassem = 11014,
    IpParamProblem = 11015,
    IpSourceQuench = 11016,
    IpBadDestination = 11018,
    IpGeneralFailure = 11050,
    // Not one of the desktop's codes: this system permits neither an ICMP
    // datagram socket nor a raw socket to this user.
    IpIcmpNotPermitted = 11090,
};

// The area behind the reply record that receives the echoed data: the reply
// buffer is 1528 bytes, 28 of them the record itself.
constexpr std::size_t kIcmpReplyBufferSize = 1528;
constexpr std::size_t kIcmpReplyDataArea = 1500;
// The largest request whose echo fits the reply buffer: the buffer must hold
// the record, the data and the 8 bytes of an ICMP error header.
constexpr std::size_t kIcmpMaxRequestData = kIcmpReplyBufferSize - 28 - 8;

// One echo reply record.
struct IcmpEchoReply {
    std::uint32_t Address = 0;       // who answered; first number in the lowest byte
    std::uint32_t Status = 0;        // IcmpStatus
    std::uint32_t RoundTripTime = 0; // milliseconds
    std::uint32_t RoundTripMicros = 0; // the same in microseconds (0 when only milliseconds are known)
    std::uint16_t DataSize = 0;      // bytes of echoed data
    // The echoed data, zero bytes behind it.
    std::array<unsigned char, kIcmpReplyDataArea> Data{};
};

enum class IcmpSocketKind { None, Datagram, Raw };

struct IcmpHandle;

// Opens a handle. Never null; a handle without a socket remembers why.
IcmpHandle* IcmpCreateFile();
// Sends one echo request carrying `data` to `destination` (first number in
// the lowest byte, as DottedToAddress gives it) and waits up to timeoutMs for
// its answer. Returns the number of echo replies (1 or 0); `reply` is filled
// in both cases: on 0 its Status tells why (IpReqTimedOut, an unreachable
// code from an ICMP error message, IpBadDestination, ...). An ICMP error
// message is never counted as a reply.
unsigned IcmpSendEcho(IcmpHandle* handle, std::uint32_t destination, const std::string& data,
                      IcmpEchoReply& reply, unsigned timeoutMs);
void IcmpCloseHandle(IcmpHandle* handle);

// Ends the wait of an echo running on another thread. That thread names the
// canceller with SetIcmpWaitCancelForThisThread before its echo; Cancel()
// (from any thread, also before the echo began) makes the echo return at once
// with IpReqTimedOut and nothing sent when it had not been sent yet.
class IcmpWaitCancel {
public:
    IcmpWaitCancel();
    ~IcmpWaitCancel();
    IcmpWaitCancel(const IcmpWaitCancel&) = delete;
    IcmpWaitCancel& operator=(const IcmpWaitCancel&) = delete;
    void Cancel();
    bool Cancelled() const;
    int Fd() const { return fd_; } // readable once cancelled

private:
    int fd_ = -1;
};
// The canceller of the calling thread's echoes (nullptr: none).
void SetIcmpWaitCancelForThisThread(IcmpWaitCancel* cancel);

// Which kind of socket a handle got.
IcmpSocketKind IcmpHandleKind(const IcmpHandle* handle);

// ---- seams for tests -------------------------------------------------------
// Replaces what IcmpSendEcho does (empty = the system's echo). A test's seam
// may record and then forward to IcmpSendEchoSystem, or answer by itself.
using IcmpEchoSeam = std::function<unsigned(IcmpHandle* handle, std::uint32_t destination,
                                            const std::string& data, IcmpEchoReply& reply,
                                            unsigned timeoutMs)>;
void SetIcmpEchoSeam(IcmpEchoSeam seam);
// The system's echo, bypassing the seam.
unsigned IcmpSendEchoSystem(IcmpHandle* handle, std::uint32_t destination, const std::string& data,
                            IcmpEchoReply& reply, unsigned timeoutMs);
// Makes IcmpCreateFile act as if the system refused these socket kinds.
void SetIcmpSocketsRefused(bool datagramRefused, bool rawRefused);

} // namespace platform
