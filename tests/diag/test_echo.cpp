// The echo functions and the ICMP layer: status texts, address rules, the
// data-size and round-trip rules, and real echoes on loopback.
#include "DiagTestSupport.h"
#include "diag/modWinsock.h"
#include "platform/Icmp.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <thread>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace modWinsock;
using diag_test::EchoRecorder;

namespace {
// Puts the first dotted number in the lowest byte, the order DottedToAddress uses. Because <<
// binds tighter than |, Addr(127,0,0,1) is 0x0100007F.
constexpr std::uint32_t Addr(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a | b << 8 | c << 16 | d << 24;
}
} // namespace

// Unlisted codes, including 11009 between two listed ones and the negated -11010, all give one
// text. A negative status must therefore be made positive before lookup, as later tests do with
// std::abs.
TEST(EchoStatusText, EveryCodeOfTheTableAndTheRest)
{
    const std::vector<std::pair<int, const char*>> table = {
        {-1, "Destination host unreachable."},
        {0, "Ping Ok"},
        {200, "Ping timeout"},
        {11001, "IP Buffer too small"},
        {11002, "IP Destination Net Unreachable"},
        {11003, "IP Destination Host Unreachable"},
        {11004, "IP Destination Protocol Unreachable"},
        {11005, "IP Destination Port Unreachable"},
        {11006, "IP No Resources"},
        {11007, "IP Bad Option"},
        {11008, "IP Hardware Error"},
        {11010, "IP Request timed out"},
        {11011, "IP Bad Request"},
        {11012, "IP Bad Route"},
        {11013, "IP TTL Expired Transit"},
        {11014, "IP TTL Expired Reassem"},
        {11015, "IP Parameter Problem"},
        {11016, "IP Source Quench"},
        {11017, "IP Option too big"},
        {11018, "IP Bad Destination"},
        {11019, "IP Address Deleted"},
        {11020, "IP Spec MTU Change"},
        {11021, "IP MTU Change"},
        {11022, "IP Unload"},
        {11023, "IP Address Added"},
        {11050, "IP General Failure"},
        {11255, "IP Pending"},
        // Not in the table: one unknown text for all of them.
        {1, "Unknown message returned"},
        {11009, "Unknown message returned"},
        {11024, "Unknown message returned"},
        {-11010, "Unknown message returned"},
        {99999, "Unknown message returned"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(EchoStatusText(code), text) << "code " << code;
}

// Checked by substrings only, so the wording around the permission name may change without
// breaking the test.
TEST(EchoStatusText, RefusedSocketsSaySo)
{
    const std::string text = EchoStatusText(platform::IpIcmpNotPermitted);
    EXPECT_NE(text, "Unknown message returned");
    EXPECT_NE(text.find("not permitted"), std::string::npos);
    EXPECT_NE(text.find("cap_net_raw"), std::string::npos);
}

TEST(DottedToAddress, GoodMalformedAndOutOfRange)
{
    const std::vector<std::pair<const char*, std::uint32_t>> table = {
        {"192.168.1.1", Addr(192, 168, 1, 1)},
        {"127.0.0.1", Addr(127, 0, 0, 1)},
        {"127.0.6.1", Addr(127, 0, 6, 1)},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.010", Addr(10, 0, 0, 10)},   // decimal, not octal
        {"0.0.0.0", 0},
        // not four parts
        {"", 0},
        {"1.2.3", 0},
        {"1.2.3.4.5", 0},
        {"localhost", 0},
        {"www.example.com", 0},
        // four parts, not numbers
        {"1.2.3.", 0},
        {"1..3.4", 0},
        {"a.b.c.d", 0},
        {"1.2.3.x", 0},
        {"1.2.3.-4", 0},
        {"1.2.3.+4", 0},
        {" 1.2.3.4", 0},
        {"1.2.3.4 ", 0},
        // out of range: must not wrap to another host (999 -> 231)
        {"1.2.3.256", 0},
        {"1.2.3.999", 0},
        {"300.1.1.1", 0},
        {"1.2.3.0004", 0},
    };
    for (const auto& [text, want] : table)
        EXPECT_EQ(DottedToAddress(text), want) << '"' << text << '"';
}

// Checks the byte order directly, then that AddressToDotted turns it back into the same text.
TEST(DottedToAddress, FirstNumberInTheLowestByte)
{
    const std::uint32_t a = DottedToAddress("1.2.3.4");
    EXPECT_EQ(a & 0xFF, 1u);
    EXPECT_EQ(a >> 24, 4u);
    EXPECT_EQ(AddressToDotted(a), "1.2.3.4");
}

TEST(LooksLikeDottedAddress, NumbersAreAddressesNamesAreNot)
{
    const std::vector<std::pair<const char*, bool>> table = {
        {"192.168.1.1", true},  {"1.2.3.999", true}, {"1.2.3.4.5", true}, {"1.2.3", true},
        {"10", true},           {"1.2.3.x", true},   {"router.10", true}, {"localhost", false},
        {"www.example.com", false}, {"3com.com", false}, {"a.b.c.d", false}, {"", false},
    };
    for (const auto& [text, want] : table)
        EXPECT_EQ(LooksLikeDottedAddress(text), want) << '"' << text << '"';
}

// Only values below one change, and there is no upper clamp. 1493 passes through here, and the
// limit is enforced later in PingOnce.
TEST(EchoDataSize, BelowOneBecomesTen)
{
    const std::vector<std::pair<std::int32_t, std::int32_t>> table = {
        {0, 10}, {-1, 10}, {-65535, 10}, {1, 1}, {10, 10}, {100, 100}, {1492, 1492}, {1493, 1493},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(EchoDataSize(in), out) << in;
}

// Only 0 gets its own text; every other value prints its number followed by ms.
TEST(RoundTripText, ZeroIsBelowOneMillisecond)
{
    const std::vector<std::pair<std::uint32_t, const char*>> table = {
        {0, "<1 ms"}, {1, "1 ms"}, {12, "12 ms"}, {200, "200 ms"}, {1000, "1000 ms"},
    };
    for (const auto& [ms, text] : table)
        EXPECT_EQ(RoundTripText(ms), text) << ms;
}

// After Start(10) and nine ticks, Over turns true with the counter still at 1. With the ping
// window's 100 ms timer that is the 0.9 s pause. Further ticks stop the counter at 0 instead of
// going negative.
TEST(PingCountdown, StartOfTenRunsOutAfterNineTicks)
{
    StartPingCountdown(10);
    for (int i = 1; i <= 8; ++i) {
        TickPingCountdown();
        EXPECT_FALSE(PingCountdownOver) << "tick " << i;
    }
    TickPingCountdown();
    EXPECT_TRUE(PingCountdownOver);
    EXPECT_EQ(PingCountdown, 1);
    TickPingCountdown();
    EXPECT_EQ(PingCountdown, 0);
    EXPECT_TRUE(PingCountdownOver);
    TickPingCountdown();
    EXPECT_EQ(PingCountdown, 0);

    // After Stop, ticks leave Over false, so a stopped countdown never ends a wait.
    StartPingCountdown(10);
    EXPECT_FALSE(PingCountdownOver);
    StopPingCountdown();
    for (int i = 0; i < 20; ++i)
        TickPingCountdown();
    EXPECT_FALSE(PingCountdownOver);
}

TEST(EchoStats, SummedUpAsTheSystemPingDoes)
{
    struct Case {
        int sent;
        std::vector<std::uint32_t> replies; // round trips in microseconds
        const char* summary;
    };
    // Replies are in microseconds and printed as milliseconds with three decimals. Trace for 3
    // sent with 1000 and 3000: loss is 1/3 = 33.3333%, min/avg/max are 1.000/2.000/3.000, and mdev
    // = sqrt((1+9)/2 − 2²) = 1.000. For 12, 12.5, 11.5 and 14 the mean is 12.5, the squared
    // deviations sum to 3.5, 3.5/4 = 0.875, and its root is 0.935. A count of 1 still prints
    // "packets".
    const std::vector<Case> cases = {
        {0, {}, "0 packets transmitted, 0 received, 0% packet loss"},
        {2, {}, "2 packets transmitted, 0 received, 100% packet loss"},
        {1, {31}, "1 packets transmitted, 1 received, 0% packet loss\n"
                  "rtt min/avg/max/mdev = 0.031/0.031/0.031/0.000 ms"},
        {3, {1000, 3000}, "3 packets transmitted, 2 received, 33.3333% packet loss\n"
                          "rtt min/avg/max/mdev = 1.000/2.000/3.000/1.000 ms"},
        {4, {12000, 12500, 11500, 14000}, "4 packets transmitted, 4 received, 0% packet loss\n"
                                          "rtt min/avg/max/mdev = 11.500/12.500/14.000/0.935 ms"},
    };
    for (const Case& c : cases) {
        EchoStats s;
        for (int i = 0; i < c.sent; ++i)
            s.Sent();
        for (std::uint32_t us : c.replies)
            s.Received(us);
        EXPECT_EQ(s.Summary(), c.summary);
    }
}

// Cancelled from another thread, a wait for a silent host ends at once.
TEST(EchoInBackground, DestroyingItEndsTheWaitAtOnce)
{
    // Silent namespace with ping groups opened, so an unprivileged datagram ICMP socket can send
    // but no reply ever comes. The thread running this test moves into it.
    diag_test::ScopedTestNetns ns(true, true);
    if (!ns.ok())
        GTEST_SKIP() << ns.why();
    std::atomic<bool> doneCalled{false};
    const auto start = std::chrono::steady_clock::now();
    {
        // The 5000 ms time-out is far longer than the 2000 ms allowed below. Leaving the block
        // destroys echo, which must end the wait early for the limit to hold.
        EchoInBackground echo("127.0.0.1", 56, 5000, [&] { doneCalled = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(echo.Done());
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), 2000) << "not the 5000 ms time-out";

    // Left to run, it reports the kernel's reply in the test's namespace.
    diag_test::ScopedTestNetns answering(false, true);
    ASSERT_TRUE(answering.ok()) << answering.why();
    EchoInBackground echo("127.0.0.1", 56, 2000, nullptr);
    // Polls at most 200 times 10 ms, which is 2 s and matches the echo's own time-out.
    for (int i = 0; i < 200 && !echo.Done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(echo.Done());
    EXPECT_EQ(echo.Outcome().result, 0);
    EXPECT_TRUE(echo.Outcome().dataMatches);
    EXPECT_GT(echo.Outcome().roundTripUs, 0u);
}

// ---- PingOnce through the ICMP seam ------------------------------------------

struct PingOnceSeam : ::testing::Test {
    EchoRecorder rec;
    std::string rt;
    bool same = false;
    std::int32_t size = 100;
    // The default answer copies the request's data back, reports 7 ms and counts one reply, so no
    // request reaches the system.
    void SetUp() override
    {
        rec.answer = [](const EchoRecorder::Request& r, platform::IcmpEchoReply& reply) {
            reply.Address = r.destination;
            reply.RoundTripTime = 7;
            std::copy(r.data.begin(), r.data.end(), reply.Data.begin());
            reply.DataSize = static_cast<std::uint16_t>(r.data.size());
            return 1u;
        };
    }
    // Some tests replace the socket start and stop seams, so both are reset here. The recorder's
    // destructor clears the echo seam.
    void TearDown() override { SetPingSocketsSeams(nullptr, nullptr); }
};

TEST_F(PingOnceSeam, ReplyGivesZeroRoundTripAndMatchingData)
{
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), 0);
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].destination, Addr(127, 0, 6, 1));
    EXPECT_EQ(rec.requests[0].data.size(), 100u);
    EXPECT_EQ(rec.requests[0].timeoutMs, 200u);
    // The payload has no zero bytes, so a dropped or truncated copy would show up as a mismatch.
    for (unsigned char c : rec.requests[0].data)
        EXPECT_NE(c, 0);
    EXPECT_EQ(rt, "7 ms");
    // The global LastRoundTrip gets the same text as rt.
    EXPECT_EQ(LastRoundTrip, "7 ms");
    EXPECT_TRUE(same);
}

TEST_F(PingOnceSeam, ChangedEchoIsNoMatch)
{
    rec.answer = [](const EchoRecorder::Request& r, platform::IcmpEchoReply& reply) {
        std::copy(r.data.begin(), r.data.end(), reply.Data.begin());
        // Writes a byte value that surely differs from the one sent: 1 becomes 2, anything else
        // becomes 1.
        reply.Data[3] = static_cast<unsigned char>(reply.Data[3] == 1 ? 2 : 1);
        return 1u;
    };
    same = true;
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), 0);
    EXPECT_FALSE(same);
}

TEST_F(PingOnceSeam, DataSizeBelowOneSendsTenAndWritesBack)
{
    // size is in/out: PingOnce writes back the size it actually used.
    for (std::int32_t asked : {0, -3}) {
        size = asked;
        rec.requests.clear();
        EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), 0);
        EXPECT_EQ(size, 10);
        ASSERT_EQ(rec.requests.size(), 1u);
        EXPECT_EQ(rec.requests[0].data.size(), 10u);
    }
}

// 1492 is the largest accepted size. Anything larger, even 2000000000, returns -11001 (the negated
// buffer-too-small code) before sending, so only the first call reaches the recorder.
TEST_F(PingOnceSeam, DataTooBigForTheReplyBufferIsRefusedUnsent)
{
    size = 1492;
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), 0);
    size = 1493;
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), -11001);
    size = 2000000000;
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), -11001);
    EXPECT_EQ(rec.requests.size(), 1u);
}

// On failure the result is the negated reply status. A zero status gives -1, whose text is the
// host-unreachable one. rt is still set and reads "0 ms", not "<1 ms".
TEST_F(PingOnceSeam, FailureGivesNegatedStatusOrMinusOne)
{
    rec.answer = [](const EchoRecorder::Request&, platform::IcmpEchoReply& reply) {
        reply.Status = platform::IpReqTimedOut;
        reply.RoundTripTime = 0;
        return 0u;
    };
    same = true;
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), -11010);
    EXPECT_EQ(rt, "0 ms");
    EXPECT_TRUE(same) << "no data came back: the flag is left alone";

    rec.answer = [](const EchoRecorder::Request&, platform::IcmpEchoReply& reply) {
        reply.Status = 0;
        return 0u;
    };
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), -1);
}

TEST_F(PingOnceSeam, MalformedAddressesFailWithoutSending)
{
    // An empty address is not this host: it is no address at all.
    for (const char* bad : {"1.2.3.999", "127.0.6.256", "127.0.6.1.5", "127.0.6", "127.0.6.x", "0.0.0.0", "", "  "}) {
        const std::int32_t r = PingOnce(bad, rt, same, size, 200);
        EXPECT_EQ(r, -11018) << bad;
        EXPECT_NE(EchoStatusText(std::abs(r)), "Ping Ok") << bad;
    }
    EXPECT_TRUE(rec.requests.empty());
}

TEST_F(PingOnceSeam, HostNameIsResolved)
{
    // The name goes through the system resolver to 127.0.0.1. ResolveHost also trims the spaces
    // around the name.
    EXPECT_EQ(PingOnce("localhost", rt, same, size, 200), 0);
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].destination, Addr(127, 0, 0, 1));
    EXPECT_EQ(ResolveHost("  localhost "), "127.0.0.1");
}

// A start seam returning false makes PingOnce return +11050, which is not negated, unlike the
// failures above. ResolveHost then returns an empty string.
TEST_F(PingOnceSeam, SocketLibraryThatWillNotStartGivesGeneralFailure)
{
    SetPingSocketsSeams([] { return false; }, nullptr);
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), 11050);
    EXPECT_EQ(EchoStatusText(11050), "IP General Failure");
    EXPECT_EQ(ResolveHost("localhost"), "");
    EXPECT_TRUE(rec.requests.empty());
}

// The stop seam runs once per PingOnce. Its failure leaves the result at 0 and shows no message
// box.
TEST_F(PingOnceSeam, FailedReleaseIsLoggedAndThePingStands)
{
    int stops = 0;
    SetPingSocketsSeams(nullptr, [&] { ++stops; return false; });
    EXPECT_EQ(PingOnce("127.0.6.1", rt, same, size, 200), 0);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(testing_support::MsgBoxes().boxes.empty());
}

// ---- the ICMP layer against the kernel, loopback only --------------------------

struct RealEcho : ::testing::Test {
    // Resets the socket refusals after every test, so none carries into the next.
    void TearDown() override { platform::SetIcmpSocketsRefused(false, false); }

    // Opens a handle, optionally reports which socket kind it got, sends one echo and closes the
    // handle. It returns the reply count, which is 1 or 0 here.
    static unsigned Echo(std::uint32_t dest, const std::string& data, platform::IcmpEchoReply& reply,
                         unsigned timeoutMs, platform::IcmpSocketKind* kind = nullptr)
    {
        platform::IcmpHandle* h = platform::IcmpCreateFile();
        if (kind)
            *kind = platform::IcmpHandleKind(h);
        const unsigned n = platform::IcmpSendEcho(h, dest, data, reply, timeoutMs);
        platform::IcmpCloseHandle(h);
        return n;
    }
};

TEST_F(RealEcho, LoopbackAnswersWithTheSameData)
{
    platform::IcmpEchoReply reply;
    // Includes bytes 0x01 and 0xff to check that the payload comes back byte for byte.
    const std::string data = "abcdefghij\x01\xff";
    ASSERT_EQ(Echo(Addr(127, 0, 0, 1), data, reply, 2000), 1u) << "status " << reply.Status;
    EXPECT_EQ(reply.Status, 0u);
    EXPECT_EQ(reply.Address, Addr(127, 0, 0, 1));
    EXPECT_EQ(reply.DataSize, data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.Data.data()), reply.DataSize), data);
    // The byte after the data is zero, so the reply data can be read as a C string, as a later
    // test does.
    EXPECT_EQ(reply.Data[data.size()], 0);
    EXPECT_LT(reply.RoundTripTime, 2000u);
}

TEST_F(RealEcho, RawSocketWhenDatagramSocketsAreRefused)
{
    // Refusing datagram sockets forces the raw socket. Without CAP_NET_RAW the kind is None and
    // the test skips.
    platform::SetIcmpSocketsRefused(true, false);
    platform::IcmpEchoReply reply;
    platform::IcmpSocketKind kind;
    const unsigned n = Echo(Addr(127, 0, 6, 1), std::string(56, 'x'), reply, 2000, &kind);
    if (kind == platform::IcmpSocketKind::None)
        GTEST_SKIP() << "raw ICMP sockets need CAP_NET_RAW";
    EXPECT_EQ(kind, platform::IcmpSocketKind::Raw);
    EXPECT_EQ(n, 1u) << "status " << reply.Status;
    EXPECT_EQ(reply.Address, Addr(127, 0, 6, 1));
    EXPECT_EQ(reply.DataSize, 56);
}

// Runs fn on a thread moved into a namespace of the test's own; "" or why not.
template <class Fn> std::string InOwnNamespace(bool silent, bool pingGroups, Fn fn)
{
    std::string skip;
    // The namespace move stays on a new thread, joined before returning, so the test thread's
    // namespace never changes. Results come back through references captured by fn.
    std::thread t([&] {
        diag_test::ScopedTestNetns ns(silent, pingGroups);
        if (!ns.ok()) {
            skip = ns.why();
            return;
        }
        fn();
    });
    t.join();
    return skip;
}

TEST_F(RealEcho, DatagramSocketWhereTheGroupRangeAllowsIt)
{
    // The group range is opened only inside a namespace this test creates.
    platform::SetIcmpSocketsRefused(false, true);
    platform::IcmpEchoReply reply, unroutable;
    platform::IcmpSocketKind kind = platform::IcmpSocketKind::None;
    unsigned n = 99, m = 99;
    const std::string skip = InOwnNamespace(false, true, [&] {
        n = Echo(Addr(127, 0, 0, 1), "0123456789", reply, 2000, &kind);
        // No route out of a namespace that has only loopback: refused locally.
        const testing_support::OwnNamespaceDestination inside("10.1.2.3");
        // 300 ms time-out. The request fails with 0 replies, and its status says the net is
        // unreachable.
        m = Echo(Addr(10, 1, 2, 3), "0123456789", unroutable, 300);
    });
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(kind, platform::IcmpSocketKind::Datagram);
    EXPECT_EQ(n, 1u) << "status " << reply.Status;
    EXPECT_EQ(reply.DataSize, 10);
    // Relies on the zero byte the layer writes after the data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.Data.data())), "0123456789");
    EXPECT_EQ(m, 0u);
    EXPECT_EQ(unroutable.Status, platform::IpDestNetUnreachable);
}

TEST_F(RealEcho, RawSocketUnroutableIsNetUnreachable)
{
    platform::SetIcmpSocketsRefused(true, false);
    platform::IcmpEchoReply reply;
    platform::IcmpSocketKind kind = platform::IcmpSocketKind::None;
    unsigned n = 99;
    const std::string skip = InOwnNamespace(false, false, [&] {
        const testing_support::OwnNamespaceDestination inside("10.1.2.3");
        n = Echo(Addr(10, 1, 2, 3), "x", reply, 300, &kind);
    });
    if (!skip.empty())
        GTEST_SKIP() << skip;
    if (kind == platform::IcmpSocketKind::None)
        GTEST_SKIP() << "raw ICMP sockets need CAP_NET_RAW";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(reply.Status, platform::IpDestNetUnreachable);
}

TEST_F(RealEcho, NeitherSocketPermittedSaysSo)
{
    // Both kinds are refused, so the handle has kind None and the status is IpIcmpNotPermitted.
    // PingOnce returns that status negated, and its text names the missing permission.
    platform::SetIcmpSocketsRefused(true, true);
    platform::IcmpEchoReply reply;
    platform::IcmpSocketKind kind;
    EXPECT_EQ(Echo(Addr(127, 0, 6, 1), "x", reply, 200, &kind), 0u);
    EXPECT_EQ(kind, platform::IcmpSocketKind::None);
    EXPECT_EQ(reply.Status, platform::IpIcmpNotPermitted);

    std::string rt;
    bool same = false;
    std::int32_t size = 10;
    const std::int32_t r = PingOnce("127.0.6.1", rt, same, size, 200);
    EXPECT_EQ(r, -static_cast<std::int32_t>(platform::IpIcmpNotPermitted));
    EXPECT_NE(EchoStatusText(std::abs(r)).find("not permitted"), std::string::npos);
}

TEST_F(RealEcho, AddressZeroIsABadDestinationNotThisHost)
{
    platform::IcmpEchoReply reply;
    // Address 0 is refused with a bad-destination status instead of being sent to this host.
    EXPECT_EQ(Echo(0, "x", reply, 200), 0u);
    EXPECT_EQ(reply.Status, platform::IpBadDestination);
}

TEST_F(RealEcho, NoReplyInASilentNamespaceTimesOut)
{
    // Traffic stays in a network namespace this test creates, where the
    // kernel ignores echo requests; run on a thread of its own, which alone
    // moves into it.
    unsigned n = 99;
    platform::IcmpEchoReply reply;
    std::chrono::milliseconds waited{};
    const std::string skip = InOwnNamespace(true, false, [&] {
        const auto start = std::chrono::steady_clock::now();
        // 300 ms time-out. The wait must be at least 290 ms, which allows for clock rounding, and
        // under 5000 ms.
        n = Echo(Addr(127, 0, 0, 1), std::string(32, 'z'), reply, 300);
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    });
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(reply.Status, platform::IpReqTimedOut);
    EXPECT_GE(waited.count(), 290);
    EXPECT_LT(waited.count(), 5000);
}

// ---- ICMP error messages, from a peer in the test's own namespace -------------

namespace {

// Ones'-complement sum of big-endian 16-bit words, with an odd last byte padded with zero, then
// inverted; this is the checksum ICMP carries. Example: bytes 08 00 00 00 sum to 0x0800, and the
// function returns 0xF7FF.
std::uint16_t Sum16(const unsigned char* p, std::size_t n)
{
    std::uint32_t s = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        s += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    if (n & 1)
        s += static_cast<std::uint32_t>(p[n - 1] << 8);
    // Folding repeats because adding a carry can carry again. For example, 0x1FFFF becomes 0xFFFF
    // + 1 = 0x10000, and then 0x0001.
    while (s >> 16)
        s = (s & 0xFFFF) + (s >> 16);
    return static_cast<std::uint16_t>(~s);
}

// Plays a router that answers the first echo request it sees with an ICMP
// error message of this type and code, quoting the request (RFC 792).
void AnswerWithError(int type, int code, std::atomic<bool>& ready, std::atomic<bool>& sent)
{
    // A raw ICMP socket receives copies of the namespace's ICMP packets. ready is set even when
    // the socket failed, so the sender stops waiting; sent then stays false.
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ready = true;
    if (fd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    unsigned char buf[2048];
    while (std::chrono::steady_clock::now() < deadline && !sent) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // 28 bytes is the smallest IPv4 header (20) plus the ICMP header (8). Shorter packets
        // cannot hold an echo request.
        if (n < 28)
            continue;
        // The header length comes from the low nibble of the first byte, in 32-bit words; for
        // example 5 gives 20 bytes.
        const std::size_t ihl = (buf[0] & 0x0F) * 4u;
        if (buf[ihl] != 8)
            continue;   // not an echo request
        // Room for the 8-byte error header, the largest IPv4 header of 60 bytes, and the 8 quoted
        // bytes of the request.
        unsigned char msg[8 + 60 + 8] = {};
        msg[0] = static_cast<unsigned char>(type);
        msg[1] = static_cast<unsigned char>(code);
        // Quotes the request's IP header and the first 8 bytes of its ICMP message, which carry
        // its identifier and sequence. The sender matches the error to its request by these.
        std::memcpy(msg + 8, buf, ihl + 8);
        const std::size_t total = 8 + ihl + 8;
        // The checksum is computed while its field is still zero, then stored high byte first.
        const std::uint16_t sum = Sum16(msg, total);
        msg[2] = static_cast<unsigned char>(sum >> 8);
        msg[3] = static_cast<unsigned char>(sum);
        ::sendto(fd, msg, total, 0, reinterpret_cast<sockaddr*>(&from), len);
        // Ends the loop, so only the first echo request gets an error message.
        sent = true;
    }
    ::close(fd);
}

} // namespace

TEST_F(RealEcho, ErrorMessagesMapToTheirStatuses)
{
    struct Row {
        int type, code;
        std::uint32_t status;
    };
    // Each ICMP type and code is paired with the status it must map to: type 3 is destination
    // unreachable, 11 is time exceeded, 12 is parameter problem.
    const std::vector<Row> table = {
        {3, 0, platform::IpDestNetUnreachable},  {3, 1, platform::IpDestHostUnreachable},
        {3, 2, platform::IpDestProtUnreachable}, {3, 3, platform::IpDestPortUnreachable},
        {11, 0, platform::IpTtlExpiredTransit},  {11, 1, platform::IpTtlExpiredReassem},
        {12, 0, platform::IpParamProblem},
    };
    for (const bool datagram : {true, false}) {
        // Refuses the other kind of socket, so only the kind under test can be opened: for
        // datagram it refuses raw, and for raw it refuses datagram.
        platform::SetIcmpSocketsRefused(!datagram, datagram);
        for (const Row& row : table) {
            // Linux hands "fragment reassembly time exceeded" to no socket's
            // error handler, only to raw sockets as a packet.
            if (datagram && row.type == 11 && row.code == 1)
                continue;
            platform::IcmpEchoReply reply;
            platform::IcmpSocketKind kind = platform::IcmpSocketKind::None;
            unsigned n = 99;
            std::atomic<bool> ready{false}, sent{false};
            // Silent namespace, so the kernel sends no echo reply that could arrive before the
            // error. Ping groups are opened so the datagram socket is permitted.
            const std::string skip = InOwnNamespace(true, true, [&] {
                std::thread peer(AnswerWithError, row.type, row.code, std::ref(ready), std::ref(sent));
                // The peer's socket must exist before the request goes out.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // Busy-waits at most 5 s for the peer's socket. A request sent earlier would go
                // unseen and the peer would answer nothing.
                while (!ready && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
                // 3000 ms time-out, inside the peer's 5 s deadline, so the error arrives before
                // the wait ends.
                n = Echo(Addr(127, 0, 0, 1), "probe", reply, 3000, &kind);
                peer.join();
            });
            if (!skip.empty())
                GTEST_SKIP() << skip;
            // Only this row is skipped, so the other kind of socket still runs its rows.
            if (kind == platform::IcmpSocketKind::None)
                continue;   // this kind is not permitted here
            SCOPED_TRACE(std::string(datagram ? "datagram" : "raw") + " type " + std::to_string(row.type) +
                         " code " + std::to_string(row.code));
            EXPECT_TRUE(sent);
            EXPECT_EQ(n, 0u) << "an error message is never counted as a reply";
            EXPECT_EQ(reply.Status, row.status);
            EXPECT_EQ(reply.Address, Addr(127, 0, 0, 1));
        }
    }
}
