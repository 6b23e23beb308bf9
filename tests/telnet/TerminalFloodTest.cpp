// The terminal window against routers that flood: random bytes, menu screens
// without end, a subnegotiation that never ends, and negotiation requests
// from a router that never reads the answers. A 20 ms heartbeat timer runs
// all along and the process's peak memory is measured; the checks are about
// what must hold (the flood is taken, timers keep running between slices,
// memory stays bounded, the terminal stays usable), the speed goes to
// bench_vt100 --flood.
#include "app/Form.h"
#include "app/Module1.h"
#include "support/FloodPeer.h"
#include "support/TestSupport.h"
#include "telnet/TerminalSession.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testing_support;
using V = frmTelnetVars;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

const char* kFloodAddress = "127.0.12.3";

struct Flood : ::testing::Test {
    ScopedTempCwd cwd;

    void SetUp() override
    {
        Module1::TelnetHost = kFloodAddress;
        Module1::TelnetHidden = false;
        Module1::TelnetInteractive = false;
        Module1::LogEnabled = false;
        Module1::RxBuffer.clear();
        MsgBoxes().clear();
    }
    void TearDown() override
    {
        UnloadForm<frmTelnet>();
        RunEventsFor(20);
    }
};

struct Case {
    const char* name;
    FloodPeer::Kind kind;
    std::uint64_t bytes;
};

} // namespace

TEST_F(Flood, TheWindowTakesEveryFloodWithTimersRunningAndMemoryBounded)
{
    const Case cases[] = {
        {"random bytes", FloodPeer::Random, 8'000'000},
        // Whole rounds of screens, so the last screen is complete.
        {"escape sequences", FloodPeer::Escapes, 8'000'000 / FloodPeer::MenuScreens().size() * FloodPeer::MenuScreens().size()},
        {"endless subnegotiation", FloodPeer::Subnegotiation, 8'000'000},
        {"negotiation requests, never reading", FloodPeer::NegotiationNoRead, 16'000'000},
    };
    telnet::TerminalSession& session = telnet::TheSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module1::RxBuffer.clear();
        FloodPeer peer(kFloodAddress, c.kind, c.bytes);
        ASSERT_TRUE(peer.Listening());
        const std::uint64_t received0 = session.BytesReceived();
        int beats = 0, turnsWhileFlooding = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceBeat;
        QTimer heartbeat;
        heartbeat.setInterval(20);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceBeat.restart());
            ++beats;
        });
        // A timer of 0 ms runs at every turn of the event loop: it counts
        // the turns taken while the bytes were still coming.
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const std::uint64_t got = session.BytesReceived() - received0;
            if (got > 0 && got < c.bytes && !session.Ended())
                ++turnsWhileFlooding;
        });
        const long rss0 = ResidentKiB();
        ResetPeakMemory();
        QElapsedTimer floodClock;
        floodClock.start();
        sinceBeat.start();
        heartbeat.start();
        turns.start();
        frmTelnet& t = TheForm<frmTelnet>();
        const bool taken = WaitFor(
            [&] { return session.BytesReceived() - received0 >= c.bytes || session.Ended(); }, 120000);
        const qint64 floodMs = floodClock.elapsed();
        heartbeat.stop();
        turns.stop();
        const double growthMiB = double(PeakResidentKiB() - rss0) / 1024.0;
        RecordProperty(std::string(c.name) + " longest heartbeat gap ms", int(longestGap));
        RecordProperty(std::string(c.name) + " peak memory growth KiB", int(PeakResidentKiB() - rss0));
        std::printf("[ flood    ] %s: %.1f MB taken, longest heartbeat gap %lld ms, peak memory growth %.1f MiB\n",
                    c.name, double(session.BytesReceived() - received0) / 1e6, (long long)longestGap, growthMiB);
        ASSERT_TRUE(taken);
        // The program ran between slices: the event loop turned while bytes
        // were still coming (taking everything in one go would leave it at 0).
        EXPECT_GT(turnsWhileFlooding, 1);
        // The window's timers ran all along: at least a beat for every ten
        // intervals (a loaded or instrumented machine delays timers; a window
        // held for the whole flood gives none; a flood taken within a few
        // intervals leaves room for none).
        EXPECT_GE(beats, floodMs / heartbeat.interval() / 10) << floodMs << " ms";
        // AddressSanitizer's shadow memory and quarantine grow with every
        // allocation: the memory bound holds for the built program only.
        if (!kUnderAddressSanitizer)
            EXPECT_LT(growthMiB, 64.0);
        EXPECT_LE(Module1::RxBuffer.size(), Module1::RxBufferLimit);
        EXPECT_TRUE(MsgBoxes().boxes.empty());

        if (c.kind == FloodPeer::NegotiationNoRead) {
            // The answers it never took end the connection, said in the status bar.
            EXPECT_TRUE(session.Ended());
            EXPECT_FALSE(V::Connected);
            EXPECT_EQ(t.Panel(1), QString::fromUtf8("Disconnesso"));
            EXPECT_EQ(t.Panel(4).toStdString(), telnet::TerminalSession::QueueFullText);
            EXPECT_LT(peer.Written(), c.bytes); // it was stopped, not served to the end
            // The terminal stays usable: "Connetti" connects again.
            FloodPeer next("127.0.12.4", FloodPeer::Escapes, 100'000);
            V::HostAddress = "127.0.12.4";
            t.mOpen->trigger();
            EXPECT_TRUE(WaitFor([&] { return next.Written() >= 100'000 && V::Connected; }, 20000));
        } else {
            EXPECT_TRUE(V::Connected) << t.Panel(4).toStdString();
        }
        if (c.kind == FloodPeer::Escapes) {
            // What was drawn last is what the model holds: the last screen's listing.
            EXPECT_NE(vt100::TheScreen().RowText(22).find("Link"), std::string::npos)
                << vt100::TheScreen().RowText(22);
        }
        UnloadForm<frmTelnet>();
        RunEventsFor(20);
    }
}
