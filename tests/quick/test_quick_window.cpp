// The Quick window on its own: design state, field rules, the hidden chord,
// "Modifica"/"Salva" and the ways out. No router is contacted.
#include "app/DebugCenter.h"
#include "panel/Form4.h"
#include "app/Module1.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Module1;

namespace {

// Each test starts with QuickPassword empty, ProgramEnding false and an empty end handler, and
// then gets the loaded Quick window from TheForm; q goes stale after UnloadForm<Quick>, so any
// test that reopens the window has to take it again.
struct QuickWindow : ::testing::Test {
    Quick* q = nullptr;
    void SetUp() override
    {
        QuickPassword.clear();
        ProgramEnding = false;
        // Replaces whatever handler an earlier test left, so ending the program here runs only
        // this empty lambda; the tests that check ending install their own.
        SetEndProgramHandler([] {});
        q = &TheForm<Quick>();
        q->tbIPQuick->setText("127.0.3.250"); // never used here, but never the design default
    }
    void TearDown() override
    {
        // A test's own end handler may capture its locals: it must not run
        // when the panel goes below.
        SetEndProgramHandler([] {});
        UnloadForm<Quick>();
        UnloadForm<Form4>();
        UnloadForm<DebugCenter>();
        // Lets the events left by the three unloads run before the shared globals are reset, so
        // nothing runs later against a window that is gone.
        testing_support::RunEventsFor(10);
        ProgramEnding = false;
        QuickPassword.clear();
        // The handler is dropped only after every form is down and the events have run.
        SetEndProgramHandler(nullptr);
    }
    void TypePassword(const QString& keys)
    {
        // keyClick takes a char, so each QChar is sent as Latin-1 and the keys reach the box one
        // at a time, the same way typed input does.
        for (QChar c : keys)
            QTest::keyClick(q->tbPasswordQuick, c.toLatin1());
    }
};

TEST_F(QuickWindow, DesignState)
{
    // Built directly rather than through TheForm, so it shows the design values before any load
    // step changes them; q is the loaded window alongside it.
    Quick fresh; // as built, before Form_Load
    EXPECT_EQ(fresh.windowTitle(), QString(" Configurazione Rapida"));
    EXPECT_EQ(fresh.tbIPQuick->text(), "192.168.1.1");
    EXPECT_FALSE(fresh.tbIPQuick->isEnabled());
    EXPECT_EQ(fresh.tbSubnetQuick->text(), "255.255.255.0");
    EXPECT_FALSE(fresh.tbSubnetQuick->isEnabled());
    // Only the length of the design ISDN number is checked here, 11 characters, not its digits.
    EXPECT_EQ(fresh.tbISDNNoQuick->text().size(), 11);
    EXPECT_EQ(fresh.tbPasswordQuick->echoMode(), QLineEdit::Password);
    EXPECT_EQ(fresh.lbStatISPQuick->text(), " Disconnesso");
    EXPECT_EQ(fresh.lbStatusISDNTest->text(), " Disconnesso");
    struct B { QPushButton* b; const char* caption; bool enabled; };
    for (const B& b : {B{fresh.QuickWrite, "Invia", false}, B{fresh.QuickReset, "Invia Default", true},
                       B{fresh.QuickChange, "Modifica", true}, B{fresh.QuickTestISP, "Prova ISP", false},
                       B{fresh.QuickCtrlPanel, "Apri Control Panel", true},
                       B{fresh.QuickQuit, "Chiudi", true}, B{fresh.QuickTest, "Connetti", true},
                       B{fresh.QuickDisc, "Disconnetti", false}}) {
        EXPECT_EQ(b.b->text(), QString(b.caption));
        // Streaming the caption tells which of the eight buttons failed, since the loop body is
        // the same for all of them.
        EXPECT_EQ(b.b->isEnabled(), b.enabled) << b.caption;
    }
    // Every control is found by its design name.
    for (const char* name : {"Frame1", "tbIPQuick", "lbIPQuick", "tbSubnetQuick", "lbSubnetQuick",
                             "tbUserIdQuick", "lbUseridQuick", "tbPasswordQuick", "lbPwdQuick",
                             "tbISDNNoQuick", "lbISDNQuick", "lbStatISPQuick", "lbISPStatQuick",
                             "QuickWrite", "QuickReset", "QuickChange", "QuickTestISP",
                             "QuickCtrlPanel", "QuickQuit", "Frame2", "tbRemoteISDN", "LbRemoteQuick",
                             "lbStatusISDNTest", "lbStatusISDNQuick", "QuickTest", "QuickDisc"})
        EXPECT_NE(fresh.findChild<QWidget*>(name), nullptr) << name;
    // Loading disables "Connetti".
    EXPECT_FALSE(q->QuickTest->isEnabled());
}

TEST_F(QuickWindow, UserNameAndIsdnLengthLimits)
{
    // A password is typed first so that, in each row, only the length of the box under test
    // decides whether Invia is on.
    TypePassword("pw");
    struct Row { QLineEdit* box; int okLen; const char* message; };
    for (const Row& r : {Row{q->tbUserIdQuick, 32, "User id troppo lunga, max 32 caratteri"},
                         Row{q->tbISDNNoQuick, 15, "Numero troppo lungo, max 15 cifre"}}) {
        // Both boxes go back to valid values on every pass; otherwise the message left in the
        // other box would keep Invia off.
        q->tbUserIdQuick->setText("mario");
        q->tbISDNNoQuick->setText("0212345678");
        // okLen is the longest accepted length. For the user id, 32 sevens are kept and 33 turn
        // the text into the message.
        r.box->setText(QString(r.okLen, '7'));
        EXPECT_EQ(r.box->text(), QString(r.okLen, '7'));
        EXPECT_TRUE(q->QuickWrite->isEnabled()) << r.message;
        r.box->setText(QString(r.okLen + 1, '7'));
        EXPECT_EQ(r.box->text(), QString(r.message));
        EXPECT_FALSE(q->QuickWrite->isEnabled()) << r.message;
        // Typing on after the message keeps "Invia" off.
        QTest::keyClick(r.box, Qt::Key_End);
        // End puts the cursor after the message, so x is appended to it; the box still holds no
        // valid entry and Invia stays off.
        QTest::keyClick(r.box, 'x');
        EXPECT_FALSE(q->QuickWrite->isEnabled()) << r.message;
        // A short value replaces the message, and Invia comes back on.
        r.box->setText("1");
        EXPECT_TRUE(q->QuickWrite->isEnabled()) << r.message;
    }
}

TEST_F(QuickWindow, PasswordIsTakenKeyByKeyAndBackspaceClearsIt)
{
    q->tbUserIdQuick->setText("mario");
    q->tbISDNNoQuick->setText("0212345678");
    // User id and number are valid, so the only thing keeping Invia off is that no password has
    // been typed yet.
    EXPECT_FALSE(q->QuickWrite->isEnabled());
    TypePassword("a");
    EXPECT_TRUE(q->QuickWrite->isEnabled());
    // The a above plus these 15 keys make 16, the longest password that still leaves Invia on.
    TypePassword("bcdefghijklmnop"); // 16 keys in all
    EXPECT_EQ(QuickPassword, "abcdefghijklmnop");
    EXPECT_EQ(q->tbPasswordQuick->text(), "abcdefghijklmnop");
    EXPECT_TRUE(q->QuickWrite->isEnabled());
    TypePassword("q"); // the 17th key
    EXPECT_EQ(q->tbPasswordQuick->text(), "Max 16 caratteri, premere BACKSPACE");
    EXPECT_EQ(q->tbPasswordQuick->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(q->QuickWrite->isEnabled());
    EXPECT_EQ(QuickPassword, ""); // the box holds no password while the message shows
    // One Backspace on the message empties the box and restores Password echo; Invia stays off
    // because the password is now empty.
    QTest::keyClick(q->tbPasswordQuick, Qt::Key_Backspace);
    EXPECT_EQ(QuickPassword, "");
    EXPECT_EQ(q->tbPasswordQuick->text(), "");
    EXPECT_EQ(q->tbPasswordQuick->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(q->QuickWrite->isEnabled());
    // Below the limit too, one Backspace clears everything.
    TypePassword("xyz");
    // Three keys and then one Backspace: the whole box is cleared, not only the last character.
    QTest::keyClick(q->tbPasswordQuick, Qt::Key_Backspace);
    EXPECT_EQ(QuickPassword, "");
    EXPECT_EQ(q->tbPasswordQuick->text(), "");
}

// What the router will receive is what the box holds, after every key.
TEST_F(QuickWindow, PasswordVariableIsAlwaysTheBoxContent)
{
    q->tbUserIdQuick->setText("mario");
    q->tbISDNNoQuick->setText("0212345678");
    QLineEdit* box = q->tbPasswordQuick;
    box->setFocus();
    // Runs after every key. In Password echo the variable must equal the box text; while the
    // message shows (Normal echo) it must be empty; and Invia is on exactly when the variable is
    // non-empty.
    auto same = [&](const char* after) {
        if (box->echoMode() == QLineEdit::Password)
            EXPECT_EQ(QuickPassword, box->text().toStdString()) << after;
        else
            EXPECT_EQ(QuickPassword, "") << after;
        EXPECT_EQ(q->QuickWrite->isEnabled(), !QuickPassword.empty()) << after;
    };
    auto key = [&](int k, Qt::KeyboardModifiers m, const char* what) {
        QTest::keyClick(box, Qt::Key(k), m);
        same(what);
    };
    // Checks after each character and labels a failure with the whole string being typed.
    auto type = [&](const char* keys) {
        for (const char* c = keys; *c; ++c) {
            QTest::keyClick(box, *c);
            same(keys);
        }
    };

    type("old1234");
    // Typing over the whole selection replaces it.
    key(Qt::Key_A, Qt::ControlModifier, "select all");
    type("new");
    EXPECT_EQ(QuickPassword, "new");
    // Typing over part of it: "n[ew]" -> "nX".
    key(Qt::Key_End, Qt::NoModifier, "end");
    // End and then two Shift+Left select ew in new; X then replaces both, giving nX.
    key(Qt::Key_Left, Qt::ShiftModifier, "select 1");
    key(Qt::Key_Left, Qt::ShiftModifier, "select 2");
    type("X");
    EXPECT_EQ(QuickPassword, "nX");
    // Delete takes the character after the cursor, in the box and in the variable.
    key(Qt::Key_Home, Qt::NoModifier, "home");
    // Home and then Delete remove the n, leaving X.
    key(Qt::Key_Delete, Qt::NoModifier, "delete");
    EXPECT_EQ(QuickPassword, "X");
    // Backspace clears it all.
    key(Qt::Key_Backspace, Qt::NoModifier, "backspace");
    EXPECT_EQ(QuickPassword, "");
    // A paste goes in as it is.
    QGuiApplication::clipboard()->setText("pasted");
    key(Qt::Key_V, Qt::ControlModifier, "paste");
    EXPECT_EQ(QuickPassword, "pasted");
    // 16 characters are a password; over a selection a 17th key is one too.
    type("0123456789");
    EXPECT_EQ(QuickPassword, "pasted0123456789");
    // With the last digit selected, Z replaces it; the length stays 16, so it counts as a password
    // and not as a 17th character.
    key(Qt::Key_Left, Qt::ShiftModifier, "select last");
    type("Z");
    EXPECT_EQ(QuickPassword, "pasted012345678Z");
    // The 17th character, typed or pasted, shows the message and leaves no password.
    type("!");
    EXPECT_EQ(box->text(), "Max 16 caratteri, premere BACKSPACE");
    // More keys, a paste and Delete on the message all leave it unchanged; only Backspace clears
    // it.
    type("more");
    key(Qt::Key_V, Qt::ControlModifier, "paste on the message");
    key(Qt::Key_Delete, Qt::NoModifier, "delete on the message");
    EXPECT_EQ(box->text(), "Max 16 caratteri, premere BACKSPACE");
    key(Qt::Key_Backspace, Qt::NoModifier, "backspace on the message");
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    type("abcdefghijkl");
    QGuiApplication::clipboard()->setText("12345");
    // Twelve letters plus a five-character paste make 17. The paste is turned away as a whole with
    // the message, and the box is not cut down to 16.
    key(Qt::Key_V, Qt::ControlModifier, "paste past the limit");
    EXPECT_EQ(box->text(), "Max 16 caratteri, premere BACKSPACE");
    EXPECT_EQ(QuickPassword, "");
    key(Qt::Key_Backspace, Qt::NoModifier, "backspace");

    // A reopened window starts with an empty box, and so does the password.
    type("first");
    UnloadForm<Quick>();
    // Lets the events from the unload run before TheForm builds a new window; q and box then point
    // into the new one.
    testing_support::RunEventsFor(10);
    q = &TheForm<Quick>();
    box = q->tbPasswordQuick;
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(QuickPassword, "");
    // The reopened window's fields start as loaded, so they are filled again for the Invia check
    // in same.
    q->tbUserIdQuick->setText("mario");
    q->tbISDNNoQuick->setText("0212345678");
    type("second");
    EXPECT_EQ(QuickPassword, "second");
}

TEST_F(QuickWindow, ModificaUnlocksAndSalvaLocksTheAddressFields)
{
    // The one button toggles: the first click unlocks IP and subnet and renames itself Salva, and
    // the second click locks them and brings back Modifica.
    q->QuickChange->click();
    EXPECT_TRUE(q->tbIPQuick->isEnabled());
    EXPECT_TRUE(q->tbSubnetQuick->isEnabled());
    EXPECT_EQ(q->QuickChange->text(), "Salva");
    q->QuickChange->click();
    EXPECT_FALSE(q->tbIPQuick->isEnabled());
    EXPECT_FALSE(q->tbSubnetQuick->isEnabled());
    EXPECT_EQ(q->QuickChange->text(), "Modifica");
}

TEST_F(QuickWindow, RemoteNumberEnablesConnetti)
{
    // Any non-empty remote number turns Connetti on, and clearing it returns the button to the off
    // state it has after loading.
    q->tbRemoteISDN->setText("021");
    EXPECT_TRUE(q->QuickTest->isEnabled());
    q->tbRemoteISDN->clear();
    EXPECT_FALSE(q->QuickTest->isEnabled());
}

TEST_F(QuickWindow, HiddenChordShowsDebugOptions)
{
    // DebugCenter is unloaded first, so the checks below see only what the chord itself opens.
    UnloadForm<DebugCenter>();
    testing_support::RunEventsFor(10);
    q->Show();
    const auto chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // Without Alt the chord must not open the debug window; it may be missing or merely hidden.
    QTest::keyClick(q->tbUserIdQuick, Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier);
    DebugCenter* d = FormIfLoaded<DebugCenter>();
    EXPECT_TRUE(!d || !d->isVisible());
    QTest::keyClick(q->tbUserIdQuick, Qt::Key_D, chord);
    d = FormIfLoaded<DebugCenter>();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
}

TEST_F(QuickWindow, ChiudiWithThePanelVisibleOnlyClosesTheWindow)
{
    bool ended = false;
    // The lambda captures ended by reference, which is why TearDown swaps the handler out before
    // this local is gone.
    SetEndProgramHandler([&] { ended = true; });
    TheForm<Form4>().Show();
    q->Show();
    q->QuickQuit->click();
    // With the panel shown, Chiudi only unloads Quick; the unload needs the event run before
    // FormIfLoaded can see it as gone.
    testing_support::RunEventsFor(10);
    EXPECT_EQ(FormIfLoaded<Quick>(), nullptr);
    EXPECT_FALSE(ended);
}

TEST_F(QuickWindow, ChiudiWithThePanelHiddenEndsTheProgram)
{
    bool ended = false;
    SetEndProgramHandler([&] { ended = true; });
    q->Show();
    // With no panel shown, the end handler runs within the click itself and ProgramEnding is set,
    // so no event run is needed before the checks.
    q->QuickQuit->click();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ProgramEnding);
}

TEST_F(QuickWindow, ControlPanelOpensQuickAndItsChiudiHidesThePanel)
{
    bool ended = false;
    SetEndProgramHandler([&] { ended = true; });
    // The window from SetUp is unloaded, so the window checked below is the one opened by
    // Command3.
    UnloadForm<Quick>();
    testing_support::RunEventsFor(10);
    Form4& panel = TheForm<Form4>();
    panel.Show();
    panel.Command3->click();
    Quick* opened = FormIfLoaded<Quick>();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    // This window did not come through SetUp, so its design address is replaced here as well.
    opened->tbIPQuick->setText("127.0.3.250");
    // With Quick open, Command4 hides the panel without ending the program.
    panel.Command4->click();
    EXPECT_FALSE(ended);
    EXPECT_FALSE(panel.isVisible());
    // "Apri Control Panel" brings the panel back and closes this window.
    opened->QuickCtrlPanel->click();
    // Apri Control Panel closes Quick only once events have run; the panel must then be loaded and
    // visible again.
    testing_support::RunEventsFor(10);
    EXPECT_EQ(FormIfLoaded<Quick>(), nullptr);
    ASSERT_NE(FormIfLoaded<Form4>(), nullptr);
    EXPECT_TRUE(FormIfLoaded<Form4>()->isVisible());
}

} // namespace
