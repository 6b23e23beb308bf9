// The terminal session driven with no window at all, the way the command-line
// tool drives it: connect to marbeck-sim, log in, read the menu from the
// screen model and the received text, close.
#include "app/Form.h"
#include "app/Module1.h"
#include "support/TestSupport.h"
#include "telnet/TerminalSession.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <gtest/gtest.h>

using namespace testing_support;
using V = frmTelnetVars;

namespace {

const char* kSimAddress = "127.0.9.1";
const char* kNobodyAddress = "127.0.9.2";

struct Session : ::testing::Test {
    ScopedTempCwd cwd;
    SimProcess sim;
    telnet::TerminalSession& s = telnet::TheSession();

    void SetUp() override
    {
        Module1::RxBuffer.clear();
        Module1::LogEnabled = false;
        Module1::StepQuickConfig = 0;
    }
    void TearDown() override
    {
        s.Close();
        s.StopTicks();
        RunEventsFor(20);
        sim.stop();
    }
};

} // namespace

TEST_F(Session, ConnectsLogsInAndReadsTheMenuWithoutAnyWindow)
{
    ASSERT_TRUE(sim.start(kSimAddress));
    std::vector<int> panelsChanged;
    QObject watcher; // the connection goes with it
    QObject::connect(&s, &telnet::TerminalSession::StatusChanged, &watcher, [&](int p) { panelsChanged.push_back(p); });
    s.Open(kSimAddress, 23);
    EXPECT_EQ(Module1::StepQuickConfig, 1);
    EXPECT_EQ(s.Status(4), std::string("In connessione verso ") + kSimAddress + "...");
    ASSERT_TRUE(WaitFor([&] { return s.Connected(); }));
    EXPECT_EQ(Module1::StepQuickConfig, 2);
    EXPECT_EQ(s.Status(1), "Connesso");
    EXPECT_EQ(s.Status(2), kSimAddress);
    // Small writes go out at once: no waiting on the previous acknowledgement.
    EXPECT_TRUE(s.Socket().NoDelay());
    ASSERT_TRUE(WaitFor([] { return Module1::RxBuffer.find("password:") != std::string::npos; }));
    EXPECT_TRUE(s.Send("VELMAR\r"));
    ASSERT_TRUE(WaitFor([] { return vt100::TheScreen().RowText(0).find("MAIN") != std::string::npos; }));
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_FALSE(panelsChanged.empty());

    s.Close();
    EXPECT_FALSE(s.Connected());
    EXPECT_TRUE(s.Ended());
    EXPECT_EQ(s.Status(1), "Disconnesso");
    EXPECT_FALSE(s.Send("x")); // dropped once closed
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("telnet close"); }));
}

TEST_F(Session, RefusedConnectionEndsIt)
{
    s.Open(kNobodyAddress, 23);
    ASSERT_TRUE(WaitFor([&] { return s.Ended(); }));
    EXPECT_FALSE(s.Connected());
    EXPECT_FALSE(s.Connecting());
    EXPECT_EQ(s.Status(4).rfind("10061 - ", 0), 0u) << s.Status(4);
}

TEST_F(Session, TicksRunTheCountdownsOnlyWhenStarted)
{
    Module1::StartTimer2(2);
    RunEventsFor(350);
    EXPECT_FALSE(Module1::TimerExpired2);
    s.StartTicks();
    EXPECT_TRUE(WaitFor([] { return Module1::TimerExpired2; }, 3000));
}
