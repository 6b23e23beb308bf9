// The echo functions of modWinsock: one ICMP echo request (PingOnce), the
// address helpers, and the countdown that paces the ping window.
//
// For the firmware upgrade: call PingOnce once per check, e.g.
//
//     std::string rt; bool same = false; std::int32_t size = 100;
//     const bool alive = modWinsock::PingOnce(Module1::TelnetHost, rt, same, size, 200) == 0;
//
// It blocks the calling thread for at most the time-out given (the upgrade
// keeps its own 200 ms; only the ping window reads its "Timeout (ms)" field,
// and it waits through EchoInBackground so that its window never freezes). It
// never shows a message box. Result 0 = a reply came back; otherwise minus
// the IP status (take the absolute value and pass it to EchoStatusText).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform {
struct IcmpEchoReply;
class IcmpWaitCancel;
}

namespace modWinsock {

// ---- the ping countdown (ticks of the ping window's 100 ms timer) ---------
inline std::int16_t PingCountdown = 0;
inline bool PingCountdownOver = false;
void StartPingCountdown(std::int16_t ticks);
void StopPingCountdown();
// One tick: a positive count goes down by one; it has run out when the
// decreased value is 1, so a start of 10 runs out after 9 ticks (0.9 s).
void TickPingCountdown();

// The round-trip text of the last PingOnce ("12 ms").
inline std::string LastRoundTrip;
inline std::uint32_t LastRoundTripMs = 0;
// Why the last ResolveHost failed (formed for a caller; nobody shows it).
inline std::string LastResolveError;
// The last PingOnce's failed name lookup, as the user is told it ("" when
// the address needed none or it succeeded).
inline std::string LastLookupFailure;

// What the user is told about a failed name lookup: the name and the
// resolver's own reason ("Name or service not known").
std::string LookupFailureText(const std::string& name, const std::string& reason);

// The text of an IP status code (0 = "Ping Ok").
std::string EchoStatusText(std::int32_t code);

// "a.b.c.d" as a 32-bit address with the first number in the lowest byte;
// 0 unless the text is exactly four parts, each a decimal number 0..255.
std::uint32_t DottedToAddress(const std::string& text);
// The address as dotted text ("127.0.0.1").
std::string AddressToDotted(std::uint32_t address);
// True when the text is meant as a numeric address rather than a host name:
// only digits and dots, or a last part that is all digits (RFC 3696: no
// top-level domain is all-numeric), or four parts beginning with a number.
bool LooksLikeDottedAddress(const std::string& text);

// The first IPv4 address of a host as dotted text, "" on failure. An empty
// name means this host (gethostname).
std::string ResolveHost(const std::string& name);

// The socket library's start and release: nothing to do on this platform
// unless a test put a seam in. A failed release goes to the system log.
bool PingSocketsStart();
void PingSocketsStop();
void SetPingSocketsSeams(std::function<bool()> start, std::function<bool()> stop);

// A data size as a request uses it: below 1 becomes 10.
std::int32_t EchoDataSize(std::int32_t requested);

// The round trip as the ping window shows it: "<1 ms" for 0, else "N ms".
std::string RoundTripText(std::uint32_t ms);

// One echo request to `destination` (dotted) with `data`; 0 when a reply came
// back, else minus the status (-1 when the platform gave none).
std::int32_t SendEcho(const std::string& destination, const std::string& data,
                      platform::IcmpEchoReply& reply, std::int32_t timeoutMs);

// What one echo request came to.
struct EchoOutcome {
    std::int32_t result = 0;      // as PingOnce returns it
    std::uint32_t roundTripMs = 0;
    std::uint32_t roundTripUs = 0; // 0 when the reply told milliseconds only
    bool replyHadData = false;    // the reply's data area did not begin with 0
    bool dataMatches = false;     // meaningful when replyHadData
    std::int32_t dataSize = 0;    // as sent (below 1: 10)
    // A host name the resolver could not turn into an address: the name and
    // the resolver's reason (the result is then -11018, nothing was sent).
    std::string lookupFailure;
};

// PingOnce without its module globals: safe on any thread, one at a time per
// thread. An empty or blank address is refused (-11018, nothing sent) rather
// than resolved to this host.
EchoOutcome EchoOnce(const std::string& address, std::int32_t dataSize, std::int32_t timeoutMs);

// One EchoOnce on a thread of its own, so that the caller's event loop keeps
// running while the request waits for its reply. `onDone` runs on that thread
// when the outcome is there (e.g. to wake the caller's loop). Destroying the
// object ends the wait at once (nothing more is sent) and joins the thread.
// A host name is resolved on that thread too; a name lookup in progress is
// not interrupted.
class EchoInBackground {
public:
    EchoInBackground(std::string address, std::int32_t dataSize, std::int32_t timeoutMs,
                     std::function<void()> onDone);
    ~EchoInBackground();
    EchoInBackground(const EchoInBackground&) = delete;
    EchoInBackground& operator=(const EchoInBackground&) = delete;
    bool Done() const { return done_.load(std::memory_order_acquire); }
    // The outcome; valid once Done().
    const EchoOutcome& Outcome() const { return outcome_; }

private:
    std::unique_ptr<platform::IcmpWaitCancel> cancel_;
    EchoOutcome outcome_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The running figures of a ping sequence, summed up as the system's ping
// prints them when it ends:
//   5 packets transmitted, 4 received, 20% packet loss
//   rtt min/avg/max/mdev = 0.031/0.047/0.062/0.011 ms
class EchoStats {
public:
    void Sent() { ++transmitted_; }
    void Received(std::uint32_t roundTripUs);
    std::uint64_t Transmitted() const { return transmitted_; }
    std::uint64_t ReceivedCount() const { return received_; }
    // The two lines (the second only when a reply came).
    std::string Summary() const;

private:
    std::uint64_t transmitted_ = 0, received_ = 0;
    std::uint64_t minUs_ = 0, maxUs_ = 0;
    long double sumUs_ = 0, sumSquaresUs_ = 0;
};

// One echo request to `address` (dotted address or host name) carrying
// `dataSize` random bytes (below 1: 10, written back). `roundTrip` receives
// "N ms"; `dataMatches` is set when the reply carried data: whether it equals
// what was sent. Returns 0 on a reply, minus the status on failure, 11050
// when the socket library cannot start. A malformed numeric address (parts
// above 255, more or fewer than four parts) fails with -11018 and sends
// nothing; so do an empty address and a name that cannot be resolved.
std::int32_t PingOnce(std::string address, std::string& roundTrip, bool& dataMatches,
                      std::int32_t& dataSize, std::int32_t timeoutMs);

} // namespace modWinsock
