// The terminal window against real peers: marbeck-sim on 127.0.2.1 and
// Debian's telnetd on 127.0.2.2. Everything runs in-process on the
// offscreen platform; nothing leaves 127.0.2.0/24.
#include "app/DebugCenter.h"
#include "app/Form.h"
#include "app/Module1.h"
#include "support/TestSupport.h"
#include "TerminalTestSupport.h"
#include "telnet/TelnetVars.h"
#include "telnet/frmTCPIP.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace testing_support;
using terminal_test::CellHasPixel;
using V = frmTelnetVars;

namespace {

// Each peer gets its own loopback address so several can listen on port 23 at once. Nothing
// listens on kNobodyAddress, so a connect there is refused.
const char* kSimAddress = "127.0.2.1";
const char* kTelnetdAddress = "127.0.2.2";
const char* kNobodyAddress = "127.0.2.3";
const char* kScriptedAddress = "127.0.2.4";

// The form, the screen model and the Module1 and frmTelnetVars values are static and outlive a
// test. SetUp puts back every value the tests read. TearDown unloads every form a test can open
// before the simulator stops, so no socket is left talking to a dead peer.
struct Terminal : ::testing::Test {
    ScopedTempCwd cwd;
    SimProcess sim;

    void SetUp() override
    {
        Module1::TelnetHost.clear();
        Module1::TelnetHidden = false;
        Module1::TelnetInteractive = false;
        Module1::RxBuffer.clear();
        Module1::LogEnabled = false;
        // All four step counters start at zero, so a check such as StepQuickConfig == 2 or
        // StepUpgrade == 1 sees only this test's progress.
        Module1::StepQuickTest = Module1::StepQuickConfig = Module1::StepIspTest = Module1::StepUpgrade = 0;
        V::HostAddress = kSimAddress; // never the design's default router address
        V::CtrlDown = false;
        // Message boxes are captured, not shown. Clearing them lets a test count only its own, as
        // the bad-port test does when it expects exactly one.
        MsgBoxes().clear();
    }
    void TearDown() override
    {
        // The dialog is unloaded first, then the terminal, then the debug center. The 20 ms of
        // events let queued closes and deletions run before the simulator process is stopped.
        UnloadForm<frmTCPIP>();
        UnloadForm<frmTelnet>();
        UnloadForm<DebugCenter>();
        RunEventsFor(20);
        sim.stop();
    }

    // Turns the simulator's hex log of received data back into the raw bytes the terminal sent.
    // Negotiation replies are not part of it.
    std::string SimReceived() { return terminal_test::SimReceived(sim); }

    // The simulator must be up before TheForm is called, because loading the form with TelnetHost
    // set starts the connect at once. The function waits for StepQuickConfig to reach 2, which is
    // set on connection, and then for the password prompt, so a caller can log in right away. It
    // uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    frmTelnet& ConnectToSim(const QStringList& simArgs = {})
    {
        EXPECT_TRUE(sim.start(kSimAddress, simArgs));
        Module1::TelnetHost = kSimAddress;
        frmTelnet& t = TheForm<frmTelnet>();
        EXPECT_TRUE(WaitFor([] { return Module1::StepQuickConfig == 2; }, 10000));
        EXPECT_TRUE(WaitFor([] { return Module1::RxBuffer.find("password:") != std::string::npos; }, 10000));
        return t;
    }

    void LogIn()
    {
        // The simulator's password. It waits up to 10 s, and a failure prints row 0 so the screen
        // that was reached shows in the log.
        frmTelnet::Send("VELMAR\r");
        // The menu is drawn once the prompt stands on its last line.
        ASSERT_TRUE(WaitFor(
            [] {
                const vt100::Screen& s = vt100::TheScreen();
                return s.RowText(0).find("MAIN") != std::string::npos &&
                       s.RowText(23).find('>') != std::string::npos;
            },
            10000))
            << vt100::TheScreen().RowText(0);
    }
};

} // namespace

// The test runs twice. The first pass has each simulator message written whole. The second uses
// --split-writes with seed 7, so messages can arrive cut across several reads; negotiation and
// drawing must come out the same.
TEST_F(Terminal, ConnectsToTheSimulatorNegotiatesAndShowsTheMenu)
{
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "split writes" : "whole writes");
        Module1::RxBuffer.clear();
        // Each pass has a simulator of its own: what it logged is this pass's.
        frmTelnet& t = ConnectToSim(split ? QStringList{"--split-writes", "--seed", "7"} : QStringList{});
        // Exactly one connect per pass shows that this pass's simulator is new and that the form
        // connected only once.
        ASSERT_EQ(sim.output().count("telnet connect"), 1) << sim.output().toStdString();
        EXPECT_TRUE(V::Connected);
        EXPECT_EQ(t.Panel(1), QString::fromUtf8("Connesso"));
        EXPECT_EQ(t.Panel(2), QString::fromLatin1(kSimAddress));
        EXPECT_EQ(t.Panel(4), QString::fromUtf8("Connessione accettata dall'Host remoto 127.0.2.1"));
        EXPECT_TRUE(t.isVisible());
        // The router asked for the type and the size and got them.
        EXPECT_TRUE(WaitFor([&] { return sim.output().contains("telnet ttype DEC-VT100"); }));
        EXPECT_TRUE(WaitFor([&] { return sim.output().contains("telnet naws 80x24"); }));
        // No telnet command leaked into the text.
        EXPECT_EQ(Module1::RxBuffer.find('\xff'), std::string::npos);
        LogIn();
        // Drawn where the router put it: the title on the first row, the
        // device name in its colours (white on blue), the prompt on row 24.
        const vt100::Screen& s = vt100::TheScreen();
        const std::size_t name = s.RowText(0).find("MLAN");
        ASSERT_NE(name, std::string::npos) << s.RowText(0);
        // A cell no SGR ever touched reads '0'. Any other value shows the device name was drawn
        // with attributes.
        EXPECT_NE(s.CellAttr(int(name), 0), '0');
        EXPECT_TRUE(CellHasPixel(t, int(name), 0, vt100::White));
        // Row 2, under the name, must have no white pixel. This shows the white found on row 0
        // belongs to the name and not to every row.
        EXPECT_FALSE(CellHasPixel(t, int(name), 2, vt100::White));
        // Row index 23 is the 24th row, where the prompt stands. CurCol above 0 puts the cursor
        // after the prompt text.
        EXPECT_EQ(s.CurRow, 23);
        EXPECT_GT(s.CurCol, 0);
        // The password is the only data the simulator got, so the negotiation replies did not leak
        // into the data stream.
        EXPECT_EQ(SimReceived(), "VELMAR\r");
        // Unloading the form closes the connection. A count of exactly one close confirms it
        // closed once before the next pass starts a fresh simulator.
        UnloadForm<frmTelnet>();
        EXPECT_TRUE(WaitFor([&] { return sim.output().count("telnet close") == 1; }));
        sim.stop();
    }
}

TEST_F(Terminal, KeysReachTheRouterWithTheirMapping)
{
    frmTelnet& t = ConnectToSim();
    LogIn();
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string bytes;
    };
    // Ctrl+F1 is listed so the test shows the Control modifier leaves a function key's bytes
    // unchanged.
    const Key keys[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, "\r\n"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01"},
        {"letter", Qt::Key_X, Qt::NoModifier, "x"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t"},
        {"Left", Qt::Key_Left, Qt::NoModifier, "\x1b[D"},
        {"Up", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"Right", Qt::Key_Right, Qt::NoModifier, "\x1b[C"},
        {"Down", Qt::Key_Down, Qt::NoModifier, "\x1b[B"},
        {"Home", Qt::Key_Home, Qt::NoModifier, "\x1b[H"},
        {"End", Qt::Key_End, Qt::NoModifier, "\x1b[K"},
        {"F1", Qt::Key_F1, Qt::NoModifier, "\x1bOP"},
        {"F2", Qt::Key_F2, Qt::NoModifier, "\x1bOQ"},
        {"F3", Qt::Key_F3, Qt::NoModifier, "\x1bOR"},
        {"F4", Qt::Key_F4, Qt::NoModifier, "\x1bOS"},
        {"Ctrl+F1", Qt::Key_F1, Qt::ControlModifier, "\x1bOP"},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        // Only bytes that arrive after this point are compared, so each key is checked alone even
        // though the log keeps growing.
        const std::size_t before = SimReceived().size();
        QTest::keyClick(&t, k.key, k.mods);
        ASSERT_TRUE(WaitFor([&] { return SimReceived().size() >= before + k.bytes.size(); }));
        // A little longer: nothing more may come (a key sent twice).
        RunEventsFor(50);
        EXPECT_EQ(SimReceived().substr(before), k.bytes);
        EXPECT_FALSE(V::CtrlDown);
    }
}

// WinsockClient_Close drops the link but keeps the form loaded. Keys pressed after that must reach
// neither the simulator nor the screen lines, so nothing is echoed locally either.
TEST_F(Terminal, KeysWhileDisconnectedAreDropped)
{
    frmTelnet& t = ConnectToSim();
    LogIn();
    const auto before = vt100::TheScreen().ScreenLines;
    const std::size_t sent = SimReceived().size();
    t.WinsockClient_Close();
    EXPECT_FALSE(V::Connected);
    QTest::keyClick(&t, Qt::Key_Up);
    QTest::keyClick(&t, Qt::Key_Q);
    RunEventsFor(100);
    EXPECT_EQ(vt100::TheScreen().ScreenLines, before);
    EXPECT_EQ(SimReceived().size(), sent);
}

// The two static mappers are tested without a window. KeyPressBytes takes a character code and a
// Ctrl flag; KeyDownBytes takes a key code and a Ctrl flag. For example, Ctrl with 99 gives 99 -
// 64 = 35, which is '#'. 67 is 'C', which gives 0x03 on the key-down with Ctrl and nothing without
// it. 112 with Ctrl gives the same bytes as F1 in the key table above.
TEST(TerminalKeys, MappingTable)
{
    EXPECT_EQ(frmTelnet::KeyPressBytes(13, false), "\r\n");
    EXPECT_EQ(frmTelnet::KeyPressBytes(3, true), "");   // Ctrl+C comes from the key-down
    EXPECT_EQ(frmTelnet::KeyPressBytes(99, true), "#"); // a - 64 for codes of 64 and more
    EXPECT_EQ(frmTelnet::KeyPressBytes(64, true), "");  // a result of 0 is never sent
    EXPECT_EQ(frmTelnet::KeyPressBytes(0, false), "");
    EXPECT_EQ(frmTelnet::KeyDownBytes(67, true), "\x03");
    EXPECT_EQ(frmTelnet::KeyDownBytes(67, false), "");
    EXPECT_EQ(frmTelnet::KeyDownBytes(112, true), "\x1bOP");
    EXPECT_EQ(frmTelnet::KeyDownBytes(13, true), "");
}

// TelnetHidden loads the form without showing it. The refused connect must end the wait through
// ConnectionEnded and leave StepUpgrade at the 1 set on load. The status panel must begin with an
// error number and " - ", and no message box may be raised.
TEST_F(Terminal, RefusedConnectionIsReportedAndEndsTheWait)
{
    Module1::TelnetHost = kNobodyAddress;
    Module1::TelnetHidden = true;
    frmTelnet& t = TheForm<frmTelnet>();
    EXPECT_FALSE(t.isVisible());
    EXPECT_EQ(Module1::StepUpgrade, 1);
    ASSERT_TRUE(WaitFor([] { return V::ConnectionEnded; }));
    EXPECT_FALSE(V::Connected);
    EXPECT_FALSE(V::Connecting);
    EXPECT_TRUE(t.Panel(4).startsWith("10061 - ")) << t.Panel(4).toStdString();
    EXPECT_EQ(Module1::StepUpgrade, 1);
    EXPECT_TRUE(MsgBoxes().boxes.empty());
}

TEST_F(Terminal, RouterClosingTheConnectionIsSeen)
{
    frmTelnet& t = ConnectToSim();
    // Three wrong passwords are sent. The simulator then ends the session itself, so the
    // ConnectionEnded awaited here comes from the remote side.
    for (int i = 0; i < 3; ++i)
        frmTelnet::Send("wrong\r");
    ASSERT_TRUE(WaitFor([] { return V::ConnectionEnded; }, 10000));
    EXPECT_FALSE(V::Connected);
    EXPECT_EQ(t.Panel(1), QString::fromUtf8("Disconnesso"));
    EXPECT_EQ(t.Panel(4), QString::fromUtf8("Connessione terminata"));
    // The address panel is emptied when the peer closes.
    EXPECT_EQ(t.Panel(2), QString());
    // Everything the router said before closing was read.
    EXPECT_NE(Module1::RxBuffer.find("Accesso negato"), std::string::npos);
    // A new connection from the menu works again.
    t.mOpen_Click();
    EXPECT_TRUE(WaitFor([] { return V::Connected; }));
}

// Closing the window takes the same path as an unload. Afterwards the form is gone,
// TelnetInteractive is reset, both connection flags are off and the simulator logs the close.
TEST_F(Terminal, ClosingTheWindowClosesTheConnectionAndClearsInteractive)
{
    ConnectToSim();
    Module1::TelnetInteractive = true;
    FormIfLoaded<frmTelnet>()->close();
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_FALSE(Module1::TelnetInteractive);
    EXPECT_FALSE(V::Connected);
    EXPECT_FALSE(V::Connecting);
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("telnet close"); }));
}

TEST_F(Terminal, MenuDisconnectUnloadsAndConnectIsIgnoredWhileConnecting)
{
    frmTelnet& t = ConnectToSim();
    // Connects are counted before the extra click so the count can be compared after 100 ms of
    // events.
    const int connects = sim.output().count("telnet connect");
    t.mOpen_Click(); // Connecting is set: nothing happens
    RunEventsFor(100);
    EXPECT_EQ(sim.output().count("telnet connect"), connects);
    // The disconnect action unloads the whole form at once, not only the socket.
    t.mClose->trigger();
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("telnet close"); }));
}

// Timer2's countdown moves only while something ticks it. A loaded, hidden terminal does, so 3
// ticks expire within 5 s. After unload, a 1-tick countdown must still be running 300 ms later.
TEST_F(Terminal, Timer1DrivesTheCountdownsWhileLoaded)
{
    Module1::TelnetHidden = true; // loaded, hidden, not connected
    TheForm<frmTelnet>();
    Module1::StartTimer2(3);
    EXPECT_TRUE(WaitFor([] { return Module1::TimerExpired2; }, 5000));
    UnloadForm<frmTelnet>();
    Module1::StartTimer2(1);
    RunEventsFor(300);
    EXPECT_FALSE(Module1::TimerExpired2); // no terminal, no ticks
}

// TheForm does not return until the connection dialog is dismissed. The dialog is therefore driven
// from a 20 ms QTimer that fires while it is open, and seen makes the lambda act only once.
TEST_F(Terminal, CancelInTheConnectionDialogLeavesTheTerminalUnconnected)
{
    Module1::TelnetInteractive = true;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        frmTCPIP* d = FormIfLoaded<frmTCPIP>();
        if (d && !seen) {
            seen = true;
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(d->windowTitle(), QString::fromUtf8(" TCPIP"));
            EXPECT_EQ(d->txtPort->text(), "23");
            // Cancel is cmdOKCancel[1]. Afterwards the terminal stays loaded but unconnected, and
            // TcpipDone stays false.
            d->cmdOKCancel[1]->click();
        }
    });
    poll.start();
    frmTelnet& t = TheForm<frmTelnet>();
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(t.IsLoaded());
    EXPECT_FALSE(V::Connecting);
    EXPECT_FALSE(V::Connected);
    EXPECT_EQ(t.Panel(1), QString::fromUtf8("Disconnesso"));
    EXPECT_FALSE(Module1::TcpipDone);
}

// A step counter drives the dialog across timer firings. First comes a port that is not a number,
// which must raise one message box and keep the dialog open. Then comes 23, which closes the
// dialog and connects to the simulator.
TEST_F(Terminal, ConnectionDialogRefusesABadPortThenConnects)
{
    ASSERT_TRUE(sim.start(kSimAddress));
    Module1::TelnetInteractive = true;
    int step = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        frmTCPIP* d = FormIfLoaded<frmTCPIP>();
        if (!d)
            return;
        if (step == 0) {
            step = 1;
            d->txtRemoteAddress->setText(kSimAddress);
            d->txtPort->setText("ventitre");
            d->cmdOKCancel[0]->click();
        } else if (step == 1) {
            step = 2;
            // An ASSERT failing here returns only from the lambda. step is already 2, so the timer
            // does not repeat this branch.
            ASSERT_EQ(MsgBoxes().texts().size(), 1);
            EXPECT_TRUE(MsgBoxes().texts()[0].startsWith("Tipo non corrispondente")) << MsgBoxes().texts()[0].toStdString();
            d->txtPort->setText("23");
            d->cmdOKCancel[0]->click();
        }
    });
    poll.start();
    frmTelnet& t = TheForm<frmTelnet>();
    poll.stop();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(V::HostAddress, kSimAddress);
    EXPECT_EQ(V::HostPort, 23);
    EXPECT_TRUE(WaitFor([] { return V::Connected; }));
    EXPECT_TRUE(WaitFor([] { return Module1::RxBuffer.find("password:") != std::string::npos; }));
    EXPECT_TRUE(t.isVisible());
}

TEST_F(Terminal, ShowsTheLoginPromptOfDebiansTelnetd)
{
    const QString telnetd = "/usr/sbin/telnetd";
    // The test is skipped, not failed, when telnetd or socat is absent or never listens. socat
    // listens on port 23 of the telnetd address and runs telnetd -h for each connection it
    // accepts.
    if (!QFile::exists(telnetd) || !QFile::exists("/usr/bin/socat"))
        GTEST_SKIP() << "needs inetutils-telnetd (/usr/sbin/telnetd) and socat";
    QProcess server;
    server.start("/usr/bin/socat",
                 {QString("TCP-LISTEN:23,bind=%1,reuseaddr,fork").arg(kTelnetdAddress),
                  QString("EXEC:%1 -h").arg(telnetd)});
    if (!server.waitForStarted(5000))
        GTEST_SKIP() << "socat did not start";
    // Wait until it listens (connecting too early is refused).
    bool up = false;
    // There are up to 50 probes, each a 200 ms connect attempt followed by 50 ms of events, so
    // about 12.5 s at most before giving up.
    for (int i = 0; i < 50 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(kTelnetdAddress, 23);
        up = probe.waitForConnected(200);
        probe.abort();
        if (!up)
            RunEventsFor(50);
    }
    if (!up) {
        server.kill();
        server.waitForFinished(2000);
        GTEST_SKIP() << "socat/telnetd did not listen on " << kTelnetdAddress << ":23";
    }
    Module1::TelnetHost = kTelnetdAddress;
    frmTelnet& t = TheForm<frmTelnet>();
    // telnetd gets 15 s to show its prompt. The screen rows are collected before the checks so a
    // failure reports both what arrived and what was drawn.
    const bool prompt = WaitFor([] { return Module1::RxBuffer.find("login:") != std::string::npos; }, 15000);
    std::string screen;
    for (int r = 0; r < vt100::Rows; ++r)
        screen += vt100::TheScreen().RowText(r) + "\n";
    EXPECT_TRUE(prompt) << "received: " << Module1::RxBuffer;
    EXPECT_NE(screen.find("login:"), std::string::npos) << screen;
    EXPECT_TRUE(V::Connected);
    t.Unload();
    server.terminate();
    // terminate is tried first. If the process has not ended within 3 s, it is killed.
    if (!server.waitForFinished(3000)) {
        server.kill();
        server.waitForFinished(3000);
    }
}

// mSettings opens the dialog and returns with it visible. Pressing Connetti in it while connected
// closes the current link instead of opening a new one. The menu's mOpen then connects to the
// address the dialog holds.
TEST_F(Terminal, SettingsConnectWhileConnectedDisconnectsAndConnectConnectsAgain)
{
    frmTelnet& t = ConnectToSim();
    t.mSettings->trigger();
    frmTCPIP* d = FormIfLoaded<frmTCPIP>();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->txtRemoteAddress->text(), QString::fromLatin1(kSimAddress));
    d->cmdOKCancel[0]->click();
    EXPECT_EQ(FormIfLoaded<frmTCPIP>(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("telnet close"); }));
    // The status bar tells the truth and nothing is left half open.
    EXPECT_EQ(t.Panel(1), QString::fromUtf8("Disconnesso"));
    EXPECT_FALSE(V::Connected);
    EXPECT_FALSE(V::Connecting);
    // Keys go nowhere and nothing fails.
    QTest::keyClick(&t, Qt::Key_A);
    // "Connetti" connects again, to the address the dialog set.
    const int connects = sim.output().count("telnet connect");
    // RxBuffer is cleared so the password prompt awaited below must come from the new session.
    Module1::RxBuffer.clear();
    t.mOpen->trigger();
    EXPECT_TRUE(WaitFor([&] { return sim.output().count("telnet connect") > connects; }));
    EXPECT_TRUE(WaitFor([] { return V::Connected; }));
    EXPECT_EQ(t.Panel(1), QString::fromUtf8("Connesso"));
    EXPECT_TRUE(WaitFor([] { return Module1::RxBuffer.find("password:") != std::string::npos; }));
}

// Opened again after a session, the terminal shows the kept screen but says
// it is not connected.
TEST_F(Terminal, ReopenedUnconnectedTerminalSaysSo)
{
    // After a logged-in session the form is unloaded and loaded again, hidden and with no host, so
    // it does not connect. The screen model survives the reload, so row 0 still shows MAIN.
    ConnectToSim();
    LogIn();
    UnloadForm<frmTelnet>();
    Module1::TelnetHost.clear();
    Module1::TelnetHidden = true; // loaded, not connecting
    frmTelnet& t = TheForm<frmTelnet>();
    EXPECT_FALSE(V::Connected);
    EXPECT_EQ(t.Panel(1), QString::fromUtf8("Disconnesso"));
    EXPECT_NE(vt100::TheScreen().RowText(0).find("MAIN"), std::string::npos);
}

// The connection dialog takes the keyboard: the address is focused and
// selected, Enter is "Connetti", Escape is "Cancel".
TEST_F(Terminal, ConnectionDialogEnterConnectsEscapeCancels)
{
    ASSERT_TRUE(sim.start(kSimAddress));
    Module1::TelnetInteractive = true;
    // Escape is tried first. It leaves the form loaded and unconnected, so the form is unloaded
    // and TelnetInteractive set again, letting the Enter pass open a fresh dialog.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Enter");
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            frmTCPIP* d = FormIfLoaded<frmTCPIP>();
            if (!d || seen)
                return;
            seen = true;
            // The address field has focus with all its text selected, so typing replaces the old
            // address.
            EXPECT_EQ(d->focusWidget(), d->txtRemoteAddress);
            EXPECT_EQ(d->txtRemoteAddress->selectedText(), d->txtRemoteAddress->text());
            d->txtRemoteAddress->setText(kSimAddress);
            QTest::keyClick(d->txtRemoteAddress, key);
        });
        poll.start();
        frmTelnet& t = TheForm<frmTelnet>();
        poll.stop();
        EXPECT_TRUE(seen);
        EXPECT_EQ(FormIfLoaded<frmTCPIP>(), nullptr);
        if (key == Qt::Key_Escape) {
            EXPECT_FALSE(Module1::TcpipDone);
            EXPECT_EQ(t.Panel(1), QString::fromUtf8("Disconnesso"));
            UnloadForm<frmTelnet>();
            Module1::TelnetInteractive = true;
        } else {
            EXPECT_TRUE(Module1::TcpipDone);
            EXPECT_TRUE(WaitFor([] { return V::Connected; }));
        }
    }
}

// A peer that says nothing at first, then sends a command cut in two writes
// that arrive as two DataArrival events.
TEST_F(Terminal, OpeningBytesToASilentPeerAndACommandSplitAcrossArrivals)
{
    // A bare QTcpServer plays the peer, so the test controls every byte in both directions and
    // their timing.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(kScriptedAddress), 23)) << server.errorString().toStdString();
    Module1::TelnetHost = kScriptedAddress;
    frmTelnet& t = TheForm<frmTelnet>();
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray got;
    // These are the 15 bytes the terminal sends unprompted on connecting, before the peer has said
    // anything.
    const QByteArray opening("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfb\x18\xff\xfb\x20", 15);
    ASSERT_TRUE(WaitFor([&] {
        got += peer->readAll();
        return got.size() >= 15;
    }));
    EXPECT_EQ(got, opening);
    EXPECT_TRUE(V::Connected);

    // IAC | DO NAWS, with the terminal reading in between.
    peer->write("ab\xff", 3);
    peer->flush();
    // The first write ends on a lone 0xFF. The text before it must reach RxBuffer now, while the
    // unfinished command waits for more bytes.
    ASSERT_TRUE(WaitFor([] { return Module1::RxBuffer == "ab"; }));
    // The negotiation state carried into the next read must be 6.
    EXPECT_EQ(V::Nego.TelnetState, 6);
    // The rest of the command comes first, then 'c', a doubled 0xFF and 'd'. RxBuffer ends as
    // "abcd", so the doubled 0xFF adds no text.
    peer->write("\xfd\x1f" "c\xff\xff" "d", 6);
    peer->flush();
    got.clear();
    // These are the nine bytes the terminal must answer with once the split command is whole.
    const QByteArray naws("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
    ASSERT_TRUE(WaitFor([&] {
        got += peer->readAll();
        return got.size() >= naws.size();
    }));
    EXPECT_EQ(got, naws);
    ASSERT_TRUE(WaitFor([] { return Module1::RxBuffer == "abcd"; }));
    // The text starts at row 0, column 0, with a blank after it, so the split did not shift where
    // it was drawn.
    EXPECT_EQ(vt100::TheScreen().RowText(0).substr(0, 5), "abcd ");
    t.Unload();
}
