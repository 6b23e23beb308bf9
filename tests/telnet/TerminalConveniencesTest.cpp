// What a technician does at the terminal beyond the router's own screen,
// driven with QTest the way a user does it: keys with and without a stuck
// Ctrl, colours after minimise and restore, select and copy, paste, looking
// back, saving the session, font size. Peers: marbeck-sim on 127.0.5.1 and a
// scripted router on 127.0.5.2.
#include "app/Form.h"
#include "app/Module1.h"
#include "support/TestSupport.h"
#include "TerminalTestSupport.h"
#include "telnet/TerminalSession.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
using terminal_test::CellHasPixel;
using V = frmTelnetVars;

namespace {

const char* kSimAddress = "127.0.5.1";
const char* kScriptedAddress = "127.0.5.2";

struct Conveniences : ::testing::Test {
    ScopedTempCwd cwd;
    SimProcess sim;
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray fromTerminal;

    void SetUp() override
    {
        Module1::TelnetHidden = false;
        Module1::TelnetInteractive = false;
        Module1::LogEnabled = false;
        Module1::RxBuffer.clear();
        V::CtrlDown = false;
        MsgBoxes().clear();
        frmTelnet::AskCaptureFile = nullptr;
    }
    void TearDown() override
    {
        frmTelnet::AskCaptureFile = nullptr;
        UnloadForm<frmTelnet>();
        RunEventsFor(20);
        sim.stop();
    }

    std::string SimReceived() { return terminal_test::SimReceived(sim); }

    frmTelnet& LoggedInToSim()
    {
        EXPECT_TRUE(sim.start(kSimAddress));
        Module1::TelnetHost = kSimAddress;
        frmTelnet& t = TheForm<frmTelnet>();
        EXPECT_TRUE(WaitFor([] { return Module1::RxBuffer.find("password:") != std::string::npos; }, 10000));
        frmTelnet::Send("VELMAR\r");
        EXPECT_TRUE(WaitFor(
            [] {
                const vt100::Screen& s = vt100::TheScreen();
                return s.RowText(0).find("MAIN") != std::string::npos && s.RowText(23).find('>') != std::string::npos;
            },
            10000));
        return t;
    }

    // The terminal connected to a router this test writes for.
    frmTelnet& ConnectedToScript()
    {
        EXPECT_TRUE(server.listen(QHostAddress(kScriptedAddress), 23)) << server.errorString().toStdString();
        Module1::TelnetHost = kScriptedAddress;
        frmTelnet& t = TheForm<frmTelnet>();
        EXPECT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
        EXPECT_TRUE(WaitFor([&] { return V::Connected; }));
        WaitFor([&] {
            fromTerminal += peer->readAll();
            return fromTerminal.size() >= 15; // the opening negotiation
        });
        fromTerminal.clear();
        return t;
    }
    void Say(const QByteArray& bytes)
    {
        const std::uint64_t before = telnet::TheSession().BytesReceived();
        peer->write(bytes);
        peer->flush();
        EXPECT_TRUE(WaitFor([&] { return telnet::TheSession().BytesReceived() >= before + std::uint64_t(bytes.size()); }));
    }
    QByteArray Heard(int atLeast)
    {
        WaitFor([&] {
            fromTerminal += peer->readAll();
            return fromTerminal.size() >= atLeast;
        });
        RunEventsFor(30);
        fromTerminal += peer->readAll();
        QByteArray out = fromTerminal;
        fromTerminal.clear();
        return out;
    }

    static void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
    {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    static QPoint CellCentre(const frmTelnet& t, int col, int row)
    {
        return {col * t.Surface().CharW() + t.Surface().CharW() / 2, row * t.Surface().CharH() + t.Surface().CharH() / 2};
    }
};

} // namespace

// Ctrl pressed here and released while another window had the keyboard: the
// next plain letter is that letter, not a control character.
TEST_F(Conveniences, CtrlReleasedElsewhereDoesNotStick)
{
    frmTelnet& t = LoggedInToSim();
    const std::size_t before = SimReceived().size();
    QTest::keyPress(&t, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(V::CtrlDown);
    // (the release went to another window)
    QTest::keyClick(&t, Qt::Key_A);
    ASSERT_TRUE(WaitFor([&] { return SimReceived().size() > before; }));
    RunEventsFor(50);
    EXPECT_EQ(SimReceived().substr(before), "a");
    // Leaving the window forgets a held Ctrl as well.
    QTest::keyPress(&t, Qt::Key_Control, Qt::ControlModifier);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&t, &out);
    EXPECT_FALSE(V::CtrlDown);
    // A real Ctrl+A is still 1.
    const std::size_t before2 = SimReceived().size();
    QTest::keyClick(&t, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return SimReceived().size() > before2; }));
    RunEventsFor(50);
    EXPECT_EQ(SimReceived().substr(before2), "\x01");
}

// " MLAN " is bold white on blue, and stays so when the window comes back
// from the task bar, also when the router redrew the menu meanwhile.
TEST_F(Conveniences, ColoursSurviveMinimiseAndRestore)
{
    frmTelnet& t = LoggedInToSim();
    const vt100::Screen& s = vt100::TheScreen();
    const std::size_t name = s.RowText(0).find("MLAN");
    ASSERT_NE(name, std::string::npos);
    ASSERT_TRUE(CellHasPixel(t, int(name), 0, vt100::White));
    t.showMinimized();
    RunEventsFor(50);
    frmTelnet::Send("\r"); // the router draws its menu again
    RunEventsFor(300);
    t.showNormal();
    RunEventsFor(50);
    t.repaint();
    EXPECT_TRUE(CellHasPixel(t, int(name), 0, vt100::White));
    EXPECT_FALSE(CellHasPixel(t, int(name), 0, vt100::Yellow));
    EXPECT_EQ(s.CellStyleAt(int(name), 0).flags & vt100::CellStyle::Bold, vt100::CellStyle::Bold);
    // And after a repaint from the buffers, the way a restore does it.
    vt100::TheScreen().ScreenRepaint();
    EXPECT_TRUE(CellHasPixel(t, int(name), 0, vt100::White));
}

TEST_F(Conveniences, SelectWithTheMouseAndCopy)
{
    frmTelnet& t = LoggedInToSim();
    const std::size_t name = vt100::TheScreen().RowText(0).find("MLAN");
    ASSERT_NE(name, std::string::npos);
    QGuiApplication::clipboard()->clear();
    QWidget* view = t.ScreenView;
    Mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, CellCentre(t, int(name), 0));
    Mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, CellCentre(t, int(name) + 3, 0));
    Mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, CellCentre(t, int(name) + 3, 0));
    // Shown inverted.
    EXPECT_TRUE(CellHasPixel(t, int(name) + 1, 0, vt100::White ^ 0xFFFFFF));
    const std::size_t sent = SimReceived().size();
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "MLAN");
    RunEventsFor(50);
    EXPECT_EQ(SimReceived().size(), sent) << "Ctrl+Shift+C is not Ctrl+C";

    // Across rows: blanks at the row ends are not copied.
    Mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, CellCentre(t, 0, 0));
    Mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, CellCentre(t, 79, 2));
    Mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, CellCentre(t, 79, 2));
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("MLAN"));
    EXPECT_FALSE(lines[0].endsWith(' '));
}

TEST_F(Conveniences, PasteIsTypedWithCrLineEnds)
{
    frmTelnet& t = ConnectedToScript();
    struct Way {
        const char* name;
        std::function<void()> paste;
    };
    const Way ways[] = {
        {"Shift+Insert", [&] { QTest::keyClick(&t, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"Ctrl+Shift+V", [&] { QTest::keyClick(&t, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"middle button",
         [&] {
             Mouse(t.ScreenView, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, CellCentre(t, 3, 3));
             Mouse(t.ScreenView, QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, CellCentre(t, 3, 3));
         }},
    };
    QGuiApplication::clipboard()->setText(QString::fromUtf8("Configuration\nRemote_site 1\r\nIP\t1.2.3.4 \x1b[2J€"));
    if (QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(QGuiApplication::clipboard()->text(), QClipboard::Selection);
    const QByteArray typed("Configuration\rRemote_site 1\rIP\t1.2.3.4 [2J?");
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        w.paste();
        EXPECT_EQ(Heard(typed.size()), typed);
    }
    EXPECT_EQ(frmTelnet::PasteBytes(QStringLiteral("a\r\rb\n\nc")), "a\r\rb\r\rc");
}

TEST_F(Conveniences, LookBackWithShiftPageUpAndTheWheelThenLiveOnTheNextKey)
{
    frmTelnet& t = ConnectedToScript();
    QByteArray lines;
    for (int i = 0; i < 2100; ++i)
        lines += "listing line " + QByteArray::number(i) + "\r\n";
    Say(lines);
    vt100::Screen& s = vt100::TheScreen();
    ASSERT_GE(s.ScrollbackSize(), 2000u);
    EXPECT_EQ(s.ViewRowText(0).rfind("listing line 2076", 0), 0u) << s.ViewRowText(0);

    // The pixels of a screen row, and whether a cell of it holds anything
    // but its background.
    auto rowPixels = [&t](int row) {
        const platform::QImageSurface& surface = t.Surface();
        return surface.Image().copy(0, row * surface.CharH(), surface.CharW() * 80, surface.CharH());
    };
    auto cellInked = [&t](int col, int row) {
        const platform::QImageSurface& surface = t.Surface();
        const QImage& img = surface.Image();
        const QRgb bg = QRgb(surface.CellBackground(col, row));
        for (int y = row * surface.CharH(); y < (row + 1) * surface.CharH(); ++y)
            for (int x = col * surface.CharW(); x < (col + 1) * surface.CharW(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) != (bg & 0xFFFFFF))
                    return true;
        return false;
    };

    QTest::keyClick(&t, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(s.ViewOffset(), 24);
    EXPECT_EQ(s.ViewRowText(0).rfind("listing line 2052", 0), 0u) << s.ViewRowText(0);
    const QImage firstRowAt24 = rowPixels(0);
    QWheelEvent up(QPointF(10, 10), t.ScreenView->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(t.ScreenView, &up);
    EXPECT_EQ(s.ViewOffset(), 27);
    // What is shown is drawn: the first row's text is on the pixels (a
    // character cell of the row is not all background, the blank end of the
    // row is), and they are other pixels than those of the row shown before
    // ("listing line 2049" in place of "listing line 2052").
    EXPECT_EQ(s.ViewRowText(0).rfind("listing line 2049", 0), 0u) << s.ViewRowText(0);
    EXPECT_TRUE(cellInked(0, 0));
    EXPECT_TRUE(cellInked(15, 0));
    EXPECT_FALSE(cellInked(40, 0));
    EXPECT_NE(rowPixels(0), firstRowAt24);
    EXPECT_FALSE(s.FrameDue());
    QTest::keyClick(&t, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(s.ViewOffset(), 3);
    for (int i = 0; i < 200; ++i)
        QTest::keyClick(&t, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(std::size_t(s.ViewOffset()), s.ScrollbackSize()); // no further than the oldest line
    EXPECT_TRUE(Heard(0).isEmpty()) << "looking back sends nothing";

    // The next key goes to the router and brings the live screen back.
    QTest::keyClick(&t, Qt::Key_X);
    EXPECT_EQ(s.ViewOffset(), 0);
    EXPECT_EQ(Heard(1), "x");
}

TEST_F(Conveniences, SaveSessionCapturesTheReceivedTextUntilStopped)
{
    frmTelnet& t = ConnectedToScript();
    const QString path = QDir::current().filePath("sessione.txt");
    frmTelnet::AskCaptureFile = [&](QWidget*) { return path; };
    Say("before\r\n");
    t.mSaveSession->trigger();
    EXPECT_TRUE(t.mSaveSession->isChecked());
    Say("\x1b[1;32mMain\x1b[0m menu\r\n\xff\xfb\x01ok\r\n");
    t.mSaveSession->trigger();
    EXPECT_FALSE(t.mSaveSession->isChecked());
    Say("after\r\n");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Main menu\r\nok\r\n")); // text and line ends, no escapes or commands

    // A file that cannot be written is said in a box; nothing is captured.
    frmTelnet::AskCaptureFile = [](QWidget*) { return QStringLiteral("/nonexistent-dir/sessione.txt"); };
    t.mSaveSession->trigger();
    EXPECT_FALSE(t.mSaveSession->isChecked());
    EXPECT_FALSE(telnet::TheSession().Capturing());
    ASSERT_EQ(MsgBoxes().texts().size(), 1);
    EXPECT_TRUE(MsgBoxes().texts()[0].startsWith("Impossibile scrivere il file"));
    // Cancelled: nothing happens.
    frmTelnet::AskCaptureFile = [](QWidget*) { return QString(); };
    t.mSaveSession->trigger();
    EXPECT_FALSE(telnet::TheSession().Capturing());
}

// A capture whose file stops taking the text (here a file system that is
// full: /dev/full behind the name chosen) ends, and says so once in the
// status bar and on stderr.
TEST_F(Conveniences, ACaptureFileThatCannotBeWrittenIsSaidOnce)
{
    frmTelnet& t = ConnectedToScript();
    const QString path = QDir::current().filePath("sessione.txt");
    ASSERT_TRUE(QFile::link("/dev/full", path));
    frmTelnet::AskCaptureFile = [&](QWidget*) { return path; };
    t.mSaveSession->trigger();
    ASSERT_TRUE(t.mSaveSession->isChecked());
    QStringList said;
    QObject listening; // the connection ends with the test
    QObject::connect(&telnet::TheSession(), &telnet::TerminalSession::StatusChanged, &listening, [&](int panel) {
        if (panel == 4)
            said << t.Panel(4);
    });
    ::testing::internal::CaptureStderr();
    Say("first line\r\n");
    Say("second line\r\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const QString expected = "Salvataggio della sessione interrotto: impossibile scrivere " + path;
    ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
    EXPECT_TRUE(said[0].startsWith(expected)) << said[0].toStdString();
    EXPECT_EQ(t.Panel(4), said[0]);
    std::size_t times = 0;
    for (std::size_t at = err.find(expected.toStdString()); at != std::string::npos;
         at = err.find(expected.toStdString(), at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << err;
    EXPECT_FALSE(telnet::TheSession().Capturing());
    EXPECT_FALSE(t.mSaveSession->isChecked());
}

// The session's file holds a menu the router drew by cursor positioning as
// the screen showed it.
TEST_F(Conveniences, ACapturedMenuKeepsItsRowsApart)
{
    frmTelnet& t = ConnectedToScript();
    const QString path = QDir::current().filePath("menu.txt");
    frmTelnet::AskCaptureFile = [&](QWidget*) { return path; };
    t.mSaveSession->trigger();
    Say("\x1b[2J\x1b[1;1HMenu A\x1b[3;5HItem B\x1b[4;5HItem C");
    t.mSaveSession->trigger();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Menu A\r\n\r\n    Item B\r\n    Item C"));
}

// A data byte 255, however it is sent, reaches the router as IAC IAC; what
// the terminal sends as telnet commands keeps its single IAC.
TEST_F(Conveniences, AByte255GoesDoubledWhateverSendsIt)
{
    frmTelnet& t = ConnectedToScript();
    struct Case {
        const char* how;
        std::function<void()> send;
        QByteArray heard;
    };
    const Case cases[] = {
        {"pasted", [&] {
             QGuiApplication::clipboard()->setText(QString::fromUtf8("\u00ff"), QClipboard::Clipboard);
             QTest::keyClick(&t, Qt::Key_Insert, Qt::ShiftModifier);
         }, QByteArray("\xff\xff", 2)},
        {"typed", [&] { QTest::keyClicks(&t, QString::fromUtf8("\u00ff")); }, QByteArray("\xff\xff", 2)},
        {"sent by a dialogue", [] { frmTelnet::Send("a\xff" "b\xff"); }, QByteArray("a\xff\xff" "b\xff\xff", 6)},
        {"the answer to the router's DO TERMINAL-TYPE",
         [&] { Say(QByteArray("\xff\xfd\x18", 3)); },
         QByteArray("\xff\xfb\x18\xff\xfa\x18\x00VT100\xff\xf0", 14)},
    };
    for (const Case& c : cases) {
        c.send();
        EXPECT_EQ(Heard(int(c.heard.size())), c.heard) << c.how;
    }
}

// Ctrl+Plus grows the window only while it still fits the screen it is on;
// at every size the drawing fills the window's width, with no strip of the
// window's own grey beside it.
TEST_F(Conveniences, ZoomStopsAtTheScreenAndLeavesNoStrip)
{
    frmTelnet& t = ConnectedToScript();
    t.show();
    const QRect room = t.screen()->availableGeometry();
    ASSERT_FALSE(room.isEmpty());
    const QColor background = QColor::fromRgb(QRgb(vt100::TheScreen().DefaultBg));
    auto noStrip = [&](const char* when) {
        RunEventsFor(5);
        EXPECT_EQ(t.ScreenView->width(), t.width()) << when << " at " << t.Surface().PixelSize();
        const QImage shown = t.ScreenView->grab().toImage();
        for (int y = 0; y < shown.height(); y += 7) // the right edge, top to bottom
            ASSERT_EQ(shown.pixelColor(shown.width() - 1, y), background) << when << " y " << y;
        for (int x = 0; x < shown.width(); x += 7) // the bottom edge
            ASSERT_EQ(shown.pixelColor(x, shown.height() - 1), background) << when << " x " << x;
    };
    for (int i = 0; i < 15; ++i) {
        QTest::keyClick(&t, Qt::Key_Minus, Qt::ControlModifier);
        noStrip("shrinking");
    }
    EXPECT_EQ(t.Surface().PixelSize(), 9);
    int grew = 0;
    for (int i = 0; i < 15; ++i) {
        const int before = t.Surface().PixelSize();
        QTest::keyClick(&t, Qt::Key_Plus, Qt::ControlModifier);
        RunEventsFor(5);
        grew += t.Surface().PixelSize() > before;
        EXPECT_LE(t.frameGeometry().width(), room.width()) << "at " << t.Surface().PixelSize();
        EXPECT_LE(t.frameGeometry().height(), room.height()) << "at " << t.Surface().PixelSize();
        EXPECT_TRUE(room.contains(t.frameGeometry())) << "at " << t.Surface().PixelSize();
        noStrip("growing");
    }
    EXPECT_GT(grew, 0) << "the screen leaves room for a larger font";
    EXPECT_LT(t.Surface().PixelSize(), 31) << "the screen (" << room.width() << "x" << room.height()
                                           << ") stops the zoom before its largest step";
}

TEST_F(Conveniences, FontZoomWithCtrlPlusAndMinus)
{
    frmTelnet& t = ConnectedToScript();
    Say("\x1b[1;1H\x1b[42mZ\x1b[0m");
    // A step down first, so that the screen has room for the step up.
    QTest::keyClick(&t, Qt::Key_Minus, Qt::ControlModifier);
    const int w0 = t.Surface().CharW();
    const QSize view0 = t.ScreenView->size();
    QTest::keyClick(&t, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(t.Surface().CharW(), w0);
    EXPECT_GT(t.ScreenView->width(), view0.width());
    EXPECT_EQ(t.Surface().Image().height(), t.ScreenView->height());
    EXPECT_EQ(t.Surface().CellBackground(0, 0), vt100::DarkGreen); // drawn again at the new size
    QTest::keyClick(&t, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(t.Surface().CharW(), w0);
    EXPECT_EQ(t.ScreenView->size(), view0);
    EXPECT_TRUE(Heard(0).isEmpty()) << "zooming sends nothing";
}
