// The keyboard on every window: Tab in reading order without the read-only
// boxes, Enter and Escape in the dialogs, and no action that drops the focus
// into a text field with its text selected.
#include "DesktopSupport.h"
#include "platform/Settings.h"
#include "telnet/frmTCPIP.h"
#include "telnet/frmTelnet.h"

#include <QApplication>
#include <QTimer>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractButton>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The controls Tab visits, from the first one, as a user pressing Tab sees them.
QStringList TabChain(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QStringList names;
    QWidget* start = nullptr;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        if (!f || f == start)
            break;
        if (!start)
            start = f;
        names << f->objectName();
    }
    return names;
}

// The Tab ring read from `first` on.
QStringList RingFrom(QStringList ring, const QString& first)
{
    const qsizetype at = ring.indexOf(first);
    if (at > 0)
        ring = ring.mid(at) + ring.mid(0, at);
    return ring;
}

struct Chain {
    const char* window;
    std::function<QWidget*()> open;
    QStringList expected;
};

struct Keyboard : ::testing::Test {
    void SetUp() override
    {
        Module1::ProgramEnding = false;
        SetEndProgramHandler([] {});
    }
    void TearDown() override
    {
        UnloadEveryWindow();
        Module1::ProgramEnding = false;
        SetEndProgramHandler(nullptr);
    }
};

} // namespace

TEST_F(Keyboard, TabFollowsTheReadingOrderOfEachWindow)
{
    struct Case { Opener open; QStringList ring; };
    const Case cases[] = {
        // Frames row by row: Router, Configurazione, Accesso ("Console" is
        // disabled), File Config, Tool, Firmware; then Help and Chiudi.
        {[] { return &TheForm<Form4>(); },
         {"QuickLan", "Command3", "Command2", "Command1", "Pinger", "Command5", "Command6", "PanelHelp", "Command4"}},
        // The fields, the ISDN test's field, then the button column.
        {[] { return &TheForm<Quick>(); },
         {"tbUserIdQuick", "tbPasswordQuick", "tbISDNNoQuick", "tbRemoteISDN", "QuickReset", "QuickChange",
          "QuickCtrlPanel", "QuickQuit"}},
        {[] { return &TheForm<PingForm>(); },
         {"PingIPaddr", "Time", "dati", "repeater", "ContPING", "Ping_start", "PingExit"}},
        // Drive and folder lists down the left, then the file list beside them.
        {[] { Module1::TftpActive = true; return &TheForm<frmWinsock>(); },
         {"tftpabort", "optascii", "cmdGet", "cmdPut", "jpAddr", "tbFileloc", "Drive1", "Dir1", "File1", "cmdExit"}},
    };
    for (const Case& c : cases) {
        QWidget* w = c.open();
        EXPECT_EQ(RingFrom(TabChain(w), c.ring.front()), c.ring) << w->objectName().toStdString();
        w->hide();
    }
}

TEST_F(Keyboard, ReadOnlyBoxesAreNotInAnyTabChain)
{
    for (const auto& [name, open] : EveryWindow()) {
        QWidget* w = open();
        for (const QString& control : TabChain(w)) {
            auto* edit = w->findChild<QLineEdit*>(control);
            EXPECT_FALSE(edit && edit->isReadOnly()) << name << ": " << control.toStdString();
        }
        // The status lines are read-only, and a click still reaches them.
        for (auto* edit : w->findChildren<QLineEdit*>())
            if (edit->isReadOnly())
                EXPECT_EQ(edit->focusPolicy(), Qt::ClickFocus) << name << ": " << edit->objectName().toStdString();
        w->hide();
    }
}

TEST_F(Keyboard, EnterAndEscapeCloseTheNoticeAndHelp)
{
    struct Case { const char* window; Opener open; Qt::Key key; };
    const Case cases[] = {
        {"Disclaimer", [] { return &TheForm<Disclaimer>(); }, Qt::Key_Return},
        {"Disclaimer", [] { return &TheForm<Disclaimer>(); }, Qt::Key_Escape},
        {"Form2", [] { return &TheForm<Form2>(); }, Qt::Key_Enter},
        {"Form2", [] { return &TheForm<Form2>(); }, Qt::Key_Escape},
        {"DebugCenter", [] { return &TheForm<DebugCenter>(); }, Qt::Key_Escape},
        {"QuickFrad", [] { return &TheForm<QuickFrad>(); }, Qt::Key_Escape},
    };
    for (const Case& c : cases) {
        // A window that closes may unload itself (and be deleted) at once.
        QPointer<QWidget> w = c.open();
        w->show();
        QApplication::setActiveWindow(w);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.data(), c.key);
        testing_support::RunEventsFor(5);
        EXPECT_TRUE(!w || !w->isVisible()) << c.window << " key " << c.key;
    }
}

// Enter, pressed in a window just opened the way the panel opens it, does
// that window's default action and nothing else: the dialogs close (or
// connect) through their default button, which holds the focus from the
// start; the other windows have no default action, so no button is pressed
// and no window opens or closes.
TEST_F(Keyboard, EnterInAWindowJustOpenedDoesItsDefaultAction)
{
    struct Case {
        const char* window;
        Opener open;
        const char* startsOn; // the control the focus starts on
        const char* pressed;  // the button Enter presses, nullptr: none
        bool closes;
    };
    const Case cases[] = {
        {"Form2", [] { return &TheForm<Form2>(); }, "buttok", "buttok", true},
        // Help again, back from the notice its "Config Tools" opened with a click.
        {"Form2 after the notice",
         [] {
             Form2& help = TheForm<Form2>();
             QApplication::setActiveWindow(&help);
             QTest::mouseClick(help.Command1, Qt::LeftButton);
             Disclaimer* notice = FormIfLoaded<Disclaimer>();
             if (notice) {
                 QApplication::setActiveWindow(notice);
                 QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : notice, Qt::Key_Return);
             }
             testing_support::RunEventsFor(5);
             return FormIfLoaded<Disclaimer>() && FormIfLoaded<Disclaimer>()->isVisible() ? nullptr : &help;
         },
         "buttok", "buttok", true},
        {"Disclaimer", [] { TheForm<Disclaimer>().Show(); return &TheForm<Disclaimer>(); }, "Command1", "Command1", true},
        {"DebugCenter", [] { TheForm<DebugCenter>().Show(); return &TheForm<DebugCenter>(); }, "ButtChiudiDebug",
         "ButtChiudiDebug", true},
        {"frmTCPIP",
         [] {
             frmTelnetVars::HostAddress = "127.0.0.1";
             return &TheForm<frmTCPIP>();
         },
         // The address to type first; Enter connects from there.
         "txtRemoteAddress", "cmdOKCancel_0", true},
        {"Form4", [] { TheForm<Form4>().Show(); return &TheForm<Form4>(); }, nullptr, nullptr, false},
        {"Quick",
         [] {
             TheForm<Quick>().Show();
             TheForm<Quick>().tbIPQuick->setText("127.0.0.1");
             return &TheForm<Quick>();
         },
         nullptr, nullptr, false},
        {"QuickFrad", [] { TheForm<QuickFrad>().Show(); return &TheForm<QuickFrad>(); }, nullptr, nullptr, false},
        {"PingForm",
         [] {
             TheForm<PingForm>().Show();
             TheForm<PingForm>().PingIPaddr->setText("127.0.0.1");
             return &TheForm<PingForm>();
         },
         nullptr, nullptr, false},
        {"frmWinsock",
         [] {
             Module1::TftpActive = true;
             TheForm<frmWinsock>().Show();
             TheForm<frmWinsock>().jpAddr->setText("127.0.0.1");
             return &TheForm<frmWinsock>();
         },
         nullptr, nullptr, false},
        {"Upgrade", [] { TheForm<Upgrade>().Show(); return &TheForm<Upgrade>(); }, nullptr, nullptr, false},
        {"Form1", [] { TheForm<Form1>().Show(); return &TheForm<Form1>(); }, nullptr, nullptr, false},
        {"Seriale", [] { TheForm<Seriale>().Show(); return &TheForm<Seriale>(); }, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QPointer<QWidget> w = c.open();
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isVisible());
        QApplication::setActiveWindow(w);
        testing_support::RunEventsFor(5);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(focus->window(), w.data()) << focus->objectName().toStdString();
        if (c.startsOn)
            EXPECT_EQ(focus->objectName().toStdString(), c.startsOn);

        QStringList pressed;
        QObject listening; // the connections end with this pass
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* b : top->findChildren<QAbstractButton*>())
                QObject::connect(b, &QAbstractButton::clicked, &listening, [&pressed, b] { pressed << b->objectName(); });
        QStringList openBefore;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != w)
                openBefore << top->objectName();
        const std::size_t boxesBefore = testing_support::MsgBoxes().texts().size();

        QTest::keyClick(focus, Qt::Key_Return);
        testing_support::RunEventsFor(5);

        EXPECT_EQ(pressed, c.pressed ? QStringList{c.pressed} : QStringList{});
        EXPECT_EQ(!w || !w->isVisible(), c.closes);
        QStringList openAfter;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != w)
                openAfter << top->objectName();
        EXPECT_EQ(openAfter, openBefore) << "Enter opened or closed another window";
        EXPECT_EQ(testing_support::MsgBoxes().texts().size(), boxesBefore);
        UnloadEveryWindow();
    }
}

TEST_F(Keyboard, EnterInHelpPressesTheFocusedButtonOtherwiseOk)
{
    Form2& help = TheForm<Form2>();
    help.show();
    QApplication::setActiveWindow(&help);
    help.Command1->setFocus();
    QTest::keyClick(help.Command1, Qt::Key_Return); // "Config Tools": the notice
    testing_support::RunEventsFor(5);
    ASSERT_NE(FormIfLoaded<Disclaimer>(), nullptr);
    EXPECT_TRUE(FormIfLoaded<Disclaimer>()->isVisible());
    EXPECT_TRUE(help.isVisible());
}

TEST_F(Keyboard, AButtonThatDisablesItselfLeavesNoFieldWithItsTextSelected)
{
    Quick& q = TheForm<Quick>();
    q.tbIPQuick->setText("127.0.3.250");
    q.tbUserIdQuick->setText("utente");
    q.tbRemoteISDN->setText("0212345678"); // enables "Connetti"
    q.show();
    QApplication::setActiveWindow(&q);
    q.QuickTest->setFocus();
    ASSERT_TRUE(q.QuickTest->hasFocus());
    // What the ISDN test's "Connetti" does to its buttons.
    q.QuickTest->setEnabled(false);
    q.QuickDisc->setEnabled(true);
    testing_support::RunEventsFor(20);
    EXPECT_TRUE(q.QuickDisc->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    for (auto* edit : q.findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->hasFocus() || edit->hasSelectedText()) << edit->objectName().toStdString();
    // With no other button of its group to take it, the focus stays in the window.
    q.QuickDisc->setEnabled(false);
    testing_support::RunEventsFor(20);
    EXPECT_EQ(QApplication::focusWidget(), &q);
    EXPECT_EQ(q.tbUserIdQuick->text(), "utente");
}

TEST_F(Keyboard, CtrlTabLeavesTheSerialConsoleWhichKeepsTabForTheRouter)
{
    auto& console = TheForm<Seriale>();
    console.show();
    QApplication::setActiveWindow(&console);
    console.Text1->setFocus();
    QTest::keyClick(console.Text1, Qt::Key_Tab); // the port is closed: nothing is sent
    EXPECT_TRUE(console.Text1->hasFocus());
    QTest::keyClick(console.Text1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(console.Comports->hasFocus());
    QTest::keyClick(console.Comports, Qt::Key_Tab);
    EXPECT_TRUE(console.COMswitch->hasFocus());
    QTest::keyClick(console.COMswitch, Qt::Key_Tab);
    EXPECT_TRUE(console.Close->hasFocus());
    console.Text1->setFocus();
    QTest::keyClick(console.Text1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(console.Close->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
}

// The real "Connetti" of the ISDN test, pressed from the keyboard, against the
// simulator: while the call runs and after it, no field holds the focus with
// its text selected.
TEST_F(Keyboard, IsdnConnettiFromTheKeyboardLeavesTheFieldsAlone)
{
    testing_support::ScopedTempCwd cwd;
    testing_support::SimProcess sim;
    ASSERT_TRUE(sim.start("127.0.21.1", {"--call-step-ms", "200"}));
    Settings::OverrideRouterLoginPassword("VELMAR");
    testing_support::MsgBoxes().defaultAnswer = platform::MsgNo;
    Module1::TelnetHidden = true;
    Module1::LogEnabled = false;
    Quick& q = TheForm<Quick>();
    q.tbIPQuick->setText("127.0.21.1");
    q.tbUserIdQuick->setText("mario.rossi");
    q.tbRemoteISDN->setText("0212345678");
    q.show();
    QApplication::setActiveWindow(&q);
    q.QuickTest->setFocus();

    auto fieldSelected = [&q] {
        for (auto* edit : q.findChildren<QLineEdit*>())
            if (edit->hasFocus() && edit->hasSelectedText())
                return edit->objectName().toStdString();
        return std::string();
    };
    std::string duringCall = "(call never answered)";
    QString focusDuringCall;
    bool connected = false;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++ticks > 600 || q.lbStatusISDNTest->text() == " Connesso") {
            poll.stop();
            connected = q.lbStatusISDNTest->text() == " Connesso";
            duringCall = fieldSelected();
            focusDuringCall = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "";
            QTest::keyClick(q.QuickDisc, Qt::Key_Space);
        }
    });
    poll.start(50);
    QTest::keyClick(q.QuickTest, Qt::Key_Space); // the call runs inside the click
    testing_support::RunEventsFor(20);
    // The checks below are about a call that ran: it must have connected.
    EXPECT_TRUE(connected) << q.lbStatusISDNTest->text().toStdString() << "\n" << sim.output().toStdString();
    EXPECT_TRUE(sim.output().contains("menu call dial 0212345678")) << sim.output().toStdString();
    EXPECT_EQ(duringCall, "");
    // Not another action either ("Invia Default" would go on the next Space):
    // the window itself, or the call's own "Disconnetti".
    EXPECT_TRUE(focusDuringCall == "Quick" || focusDuringCall == "QuickDisc") << focusDuringCall.toStdString();
    EXPECT_EQ(fieldSelected(), "");
    EXPECT_EQ(q.tbUserIdQuick->text(), "mario.rossi");
    UnloadForm<frmTelnet>();
    sim.stop();
    Settings::OverrideRouterLoginPassword("");
    testing_support::MsgBoxes().clear();
    testing_support::MsgBoxes().defaultAnswer = platform::MsgOk;
}

