/*
 * Network helpers behind the ping window. They provide a countdown that the window's timer ticks,
 * conversion between dotted text and a packed 32-bit address, name lookup through getaddrinfo, a
 * single ICMP echo through platform::Icmp, a background-thread wrapper around it, and running
 * round-trip statistics. EchoOnce is the main path: it checks or resolves the destination, starts
 * the sockets, builds a random payload, calls SendEcho, fills the outcome and stops the sockets. A
 * result is 0 for a reply, a negated status code for a failure, and 11050 when the sockets would
 * not start. The start and stop go through seams that succeed while unset.
 */
#include "diag/modWinsock.h"

#include "platform/Icmp.h"
#include "platform/UiServices.h"

#include <QString>
#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace modWinsock {

namespace {
// Empty by default; PingSocketsStart and PingSocketsStop then report success without doing
// anything.
std::function<bool()> startSeam;
std::function<bool()> stopSeam;

// Always returns at least one part, and empty text between dots is kept. For example, "10.0.0."
// gives four parts with the last one empty.
std::vector<std::string> SplitDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text) {
        if (c == '.') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

// Empty text is rejected, so an empty part fails every caller's test.
bool AllDigits(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!std::isdigit(c))
            return false;
    return true;
}

// Strips spaces and tabs only; other whitespace stays.
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
} // namespace

void StartPingCountdown(std::int16_t ticks)
{
    // Cleared before the ticks are set, so a finished previous countdown cannot end the new one at
    // once.
    PingCountdownOver = false;
    PingCountdown = ticks;
}

void StopPingCountdown()
{
    PingCountdown = 0;
    PingCountdownOver = false;
}

// The countdown is over when it reaches 1, not 0, so 10 needs nine ticks. One more tick takes it
// to 0, where it stays with the flag still set until the next start.
void TickPingCountdown()
{
    if (PingCountdown > 0) {
        --PingCountdown;
        if (PingCountdown == 1)
            PingCountdownOver = true;
    }
}

std::string EchoStatusText(std::int32_t code)
{
    switch (code) {
    case -1: return "Destination host unreachable.";
    case 0: return "Ping Ok";
    case 200: return "Ping timeout";
    case 11001: return "IP Buffer too small";
    case 11002: return "IP Destination Net Unreachable";
    case 11003: return "IP Destination Host Unreachable";
    case 11004: return "IP Destination Protocol Unreachable";
    case 11005: return "IP Destination Port Unreachable";
    case 11006: return "IP No Resources";
    case 11007: return "IP Bad Option";
    case 11008: return "IP Hardware Error";
    case 11010: return "IP Request timed out";
    case 11011: return "IP Bad Request";
    case 11012: return "IP Bad Route";
    case 11013: return "IP TTL Expired Transit";
    case 11014: return "IP TTL Expired Reassem";
    case 11015: return "IP Parameter Problem";
    case 11016: return "IP Source Quench";
    case 11017: return "IP Option too big";
    case 11018: return "IP Bad Destination";
    case 11019: return "IP Address Deleted";
    case 11020: return "IP Spec MTU Change";
    case 11021: return "IP MTU Change";
    case 11022: return "IP Unload";
    case 11023: return "IP Address Added";
    case 11050: return "IP General Failure";
    case 11255: return "IP Pending";
    case platform::IpIcmpNotPermitted:
        return "IP ICMP not permitted (cap_net_raw or net.ipv4.ping_group_range)";
    default: return "Unknown message returned";
    }
}

std::uint32_t DottedToAddress(const std::string& text)
{
    const std::vector<std::string> parts = SplitDots(text);
    if (parts.size() != 4)
        return 0;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        // Each part a plain decimal number: no signs, blanks or letters, and
        // nothing above 255, which would otherwise wrap into another host.
        if (!AllDigits(parts[i]) || parts[i].size() > 3)
            return 0;
        const unsigned value = static_cast<unsigned>(std::stoul(parts[i]));
        if (value > 255)
            return 0;
        address |= value << (8 * i);
    }
    return address;
}

// Reverses DottedToAddress, reading the lowest byte first.
std::string AddressToDotted(std::uint32_t address)
{
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

bool LooksLikeDottedAddress(const std::string& text)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    bool onlyDigitsAndDots = true;
    for (unsigned char c : t)
        if (!std::isdigit(c) && c != '.')
            onlyDigitsAndDots = false;
    if (onlyDigitsAndDots)
        return true;
    const std::vector<std::string> parts = SplitDots(t);
    if (AllDigits(parts.back()))
        return true;
    return parts.size() == 4 && AllDigits(parts.front());
}

bool PingSocketsStart() { return startSeam ? startSeam() : true; }

void PingSocketsStop()
{
    const bool ok = stopSeam ? stopSeam() : true;
    if (!ok)
        platform::AppErrorLog(QStringLiteral("Socket error occurred in Cleanup."));
}

void SetPingSocketsSeams(std::function<bool()> start, std::function<bool()> stop)
{
    startSeam = std::move(start);
    stopSeam = std::move(stop);
}

namespace {
// ResolveHost without its module global: the error text goes to `error`,
// the resolver's reason to `reason`.
std::string Resolve(const std::string& given, std::string& error, std::string* reason = nullptr)
{
    error.clear();
    if (!PingSocketsStart())
        return {};
    std::string name = Trim(given);
    int failure = 0;
    // Empty input falls back to this machine's own host name.
    if (name.empty()) {
        char host[256] = {};
        // The buffer is zero-filled and one byte is held back, so the name stays terminated even
        // if it is cut short.
        if (::gethostname(host, sizeof host - 1) != 0)
            failure = errno;
        else
            name = host;
    }
    std::string result;
    if (failure == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        failure = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
        if (failure == 0 && found) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            // s_addr holds the address bytes in network order, so reading them in memory order
            // gives the dotted parts in the usual order.
            const auto* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr.s_addr);
            result = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                     "." + std::to_string(b[3]);
        } else if (failure == 0) {
            // A success with no result list is treated as a name that does not exist.
            failure = EAI_NONAME;
        }
        if (found)
            ::freeaddrinfo(found);
    }
    if (result.empty()) {
        error = "Windows Sockets error " + std::to_string(failure) +
                " has occurred. Unable to successfully get Host Name.\r\n";
        if (reason)
            *reason = failure == EAI_SYSTEM ? std::string(std::strerror(errno))
                      : failure > 0         ? std::string(std::strerror(failure)) // gethostname's errno
                                            : std::string(::gai_strerror(failure));
    }
    PingSocketsStop();
    return result;
}
} // namespace

std::string ResolveHost(const std::string& given) { return Resolve(given, LastResolveError); }

std::string LookupFailureText(const std::string& name, const std::string& reason)
{
    return "Nome non risolto: " + name + " (" + reason + ")";
}

// A size of 0 or below becomes 10 bytes.
std::int32_t EchoDataSize(std::int32_t requested) { return requested < 1 ? 10 : requested; }

std::string RoundTripText(std::uint32_t ms)
{
    // A round trip under one millisecond reads "<1 ms", not "0 ms".
    return ms == 0 ? std::string("<1 ms") : std::to_string(ms) + " ms";
}

std::int32_t SendEcho(const std::string& destination, const std::string& data,
                      platform::IcmpEchoReply& reply, std::int32_t timeoutMs)
{
    const std::uint32_t to = DottedToAddress(destination);
    if (to == 0) {
        // Nothing sensible to send to: an unresolved name or a malformed address.
        reply = platform::IcmpEchoReply{};
        reply.Status = platform::IpBadDestination;
        return -static_cast<std::int32_t>(platform::IpBadDestination);
    }
    platform::IcmpHandle* handle = platform::IcmpCreateFile();
    const unsigned replies = platform::IcmpSendEcho(handle, to, data, reply,
                                                    static_cast<unsigned>(timeoutMs < 0 ? 0 : timeoutMs));
    platform::IcmpCloseHandle(handle);
    if (replies != 0)
        return 0;
    // When no reply arrives and no status is set, the result is -1; otherwise it is the negated
    // status.
    return reply.Status == 0 ? -1 : -static_cast<std::int32_t>(reply.Status);
}

EchoOutcome EchoOnce(const std::string& given, std::int32_t dataSize, std::int32_t timeoutMs)
{
    EchoOutcome out;
    out.dataSize = EchoDataSize(dataSize);
    // Nothing to ping: never this host by default.
    std::string address = Trim(given);
    // Empty input fails here without any lookup, so the host-name fallback in Resolve is never
    // reached from this path.
    if (address.empty()) {
        out.result = -static_cast<std::int32_t>(platform::IpBadDestination);
        return out;
    }
    // A numeric address is used as it is (and fails if malformed); anything
    // else is a host name.
    if (DottedToAddress(address) == 0 && !LooksLikeDottedAddress(address)) {
        std::string error, reason;
        const std::string name = address;
        address = Resolve(name, error, &reason);
        if (address.empty()) {
            // Said as the resolver says it, not as a bad destination.
            out.lookupFailure = LookupFailureText(name, reason.empty() ? "?" : reason);
            out.result = -static_cast<std::int32_t>(platform::IpBadDestination);
            return out;
        }
    }

    if (!PingSocketsStart()) {
        out.result = 11050;
        return out;
    }

    platform::IcmpEchoReply reply;
    std::string data;
    // Refused before the payload is built, so a huge field value allocates nothing.
    if (static_cast<std::size_t>(out.dataSize) > platform::kIcmpMaxRequestData) {
        // The echo could not fit the reply buffer; refuse before building a
        // request of whatever size the field asked for.
        reply.Status = platform::IpBufTooSmall;
        out.result = -static_cast<std::int32_t>(platform::IpBufTooSmall);
    } else {
        // Each thread has its own generator, since EchoOnce runs on background threads. Bytes
        // range from 1 to 255, never 0, so the strnlen below reads the echoed payload whole and
        // can compare it with data.
        thread_local std::mt19937 rng{std::random_device{}()};
        std::uniform_int_distribution<int> code(1, 255);
        data.resize(static_cast<std::size_t>(out.dataSize));
        for (char& c : data)
            c = static_cast<char>(code(rng));
        out.result = SendEcho(address, data, reply, timeoutMs);
    }

    out.roundTripMs = reply.RoundTripTime;
    out.roundTripUs = reply.RoundTripMicros;
    // A zero first byte means the reply carried no data, and the match flags stay at their
    // defaults.
    if (reply.Data[0] != 0) {
        const auto* area = reinterpret_cast<const char*>(reply.Data.data());
        const std::size_t len = ::strnlen(area, reply.Data.size());
        out.replyHadData = true;
        out.dataMatches = std::string(area, len) == data;
    }

    PingSocketsStop();
    return out;
}

std::int32_t PingOnce(std::string address, std::string& roundTrip, bool& dataMatches,
                      std::int32_t& dataSize, std::int32_t timeoutMs)
{
    const EchoOutcome o = EchoOnce(address, dataSize, timeoutMs);
    dataSize = o.dataSize;
    LastLookupFailure = o.lookupFailure;
    // Only a request that was made has a round trip to report.
    if (o.result == 11050)
        return o.result;
    roundTrip = std::to_string(o.roundTripMs) + " ms";
    LastRoundTrip = roundTrip;
    LastRoundTripMs = o.roundTripMs;
    // dataMatches is written only when the reply had data; otherwise the caller's value stands.
    if (o.replyHadData)
        dataMatches = o.dataMatches;
    return o.result;
}

EchoInBackground::EchoInBackground(std::string address, std::int32_t dataSize, std::int32_t timeoutMs,
                                   std::function<void()> onDone)
    : cancel_(std::make_unique<platform::IcmpWaitCancel>())
{
    // A new thread shares the network namespace of the thread that starts it.
    thread_ = std::thread([this, address = std::move(address), dataSize, timeoutMs, onDone = std::move(onDone)] {
        platform::SetIcmpWaitCancelForThisThread(cancel_.get());
        outcome_ = EchoOnce(address, dataSize, timeoutMs);
        platform::SetIcmpWaitCancelForThisThread(nullptr);
        // outcome_ is fully written before done_ becomes true. onDone then runs on the worker
        // thread, not the caller's.
        done_.store(true, std::memory_order_release);
        if (onDone)
            onDone();
    });
}

EchoInBackground::~EchoInBackground()
{
    // Cancel comes before join, so dropping a request in flight asks its wait to end instead of
    // joining blindly.
    cancel_->Cancel();
    if (thread_.joinable())
        thread_.join();
}

void EchoStats::Received(std::uint32_t roundTripUs)
{
    ++received_;
    const std::uint64_t us = roundTripUs;
    // The first reply sets the minimum outright. Sums are kept in microseconds, and the sum of
    // squares in long double.
    minUs_ = received_ == 1 ? us : std::min(minUs_, us);
    maxUs_ = std::max(maxUs_, us);
    sumUs_ += us;
    sumSquaresUs_ += static_cast<long double>(us) * us;
}

std::string EchoStats::Summary() const
{
    // The wording and the number forms of iputils' ping.
    char line[160];
    // Guards against division by zero: nothing sent means 0% loss. For example, 5 sent and 4
    // received gives "20%".
    const float loss = transmitted_ ? float((transmitted_ - received_) * 100.0 / transmitted_) : 0.0f;
    std::snprintf(line, sizeof line, "%llu packets transmitted, %llu received, %g%% packet loss",
                  static_cast<unsigned long long>(transmitted_), static_cast<unsigned long long>(received_),
                  loss);
    std::string out = line;
    if (received_ == 0)
        return out;
    const long double avg = sumUs_ / received_;
    // mdev is the square root of the mean of squares minus the squared mean. For example, round
    // trips of 1000 and 3000 µs give an average of 2000, a variance of 1000000 and a deviation of
    // 1000, printed as "1.000/2.000/3.000/1.000 ms".
    const long double var = sumSquaresUs_ / received_ - avg * avg;
    // Values are rounded to the nearest microsecond. Rounding error can leave the variance
    // slightly negative, so it is clamped to 0.
    const auto us = [](long double v) { return static_cast<unsigned long long>(v < 0 ? 0 : v + 0.5L); };
    const unsigned long long a = us(avg), d = us(std::sqrt(static_cast<double>(var < 0 ? 0 : var)));
    std::snprintf(line, sizeof line, "rtt min/avg/max/mdev = %llu.%03llu/%llu.%03llu/%llu.%03llu/%llu.%03llu ms",
                  static_cast<unsigned long long>(minUs_ / 1000), static_cast<unsigned long long>(minUs_ % 1000),
                  a / 1000, a % 1000, static_cast<unsigned long long>(maxUs_ / 1000),
                  static_cast<unsigned long long>(maxUs_ % 1000), d / 1000, d % 1000);
    return out + "\n" + line;
}

} // namespace modWinsock
