// The control panel, help, disclaimer and debug windows as a technician meets them.
#include "app/DebugCenter.h"
#include "panel/Disclaimer.h"
#include "panel/Form2.h"
#include "panel/Form4.h"
#include "app/Module1.h"
#include "panel/QuickFrad.h"
#include "quick/Quick.h"
#include "diag/WinsockStartup.h"
#include "support/TestSupport.h"
#include "telnet/TelnetVars.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MsgBoxes;

namespace {

// Each test starts with ProgramEnding false, no message boxes recorded and `ended` at zero.
// TearDown unloads every loaded form, so the next test's TheForm builds its windows anew.
struct PanelFixture : ::testing::Test {
    // Counts how often the program asked to end; the closing tests expect exactly 1.
    int ended = 0;
    void SetUp() override
    {
        Module1::ProgramEnding = false;
        // Routes the end-program request into the counter, so a test sees the request instead of
        // the program ending.
        SetEndProgramHandler([this] { ++ended; });
        MsgBoxes().clear();
    }
    void TearDown() override
    {
        // Null entries are skipped. Unload is asked of every window still loaded, including those
        // a test opened only through another window.
        for (const auto& f : Form::LoadedForms())
            if (f)
                f->Unload();
        testing_support::RunEventsFor(10);  // let unloaded windows go
        // The handler captures this fixture, so it is removed before the fixture is destroyed.
        SetEndProgramHandler(nullptr);
        // Closing the panel sets this flag, so it is cleared again for the next test.
        Module1::ProgramEnding = false;
    }
};

} // namespace

// Checks the panel as designed: the exact caption and enabled state of each button, the default
// radio choice, the revision label and the frame titles.
TEST_F(PanelFixture, DesignCaptionsAndStates)
{
    Form4& p = TheForm<Form4>();
    EXPECT_EQ(p.windowTitle(), " Control Panel -  Configuration Tool");
    struct Row { const char* name; const char* caption; bool enabled; };
    // Each row gives the object name, the exact caption and whether the button starts enabled. In
    // the table, only Command7 starts disabled.
    const Row rows[] = {
        {"Command1", "Analizza Config.txt", true}, {"Command2", "Telnet", true},
        {"Command5", "TFTP", true},                {"Pinger", "PING", true},
        {"Command7", "Console", false},            {"Command3", "Configurazione Rapida", true},
        {"Command6", "Aggiorna Firmware", true},   {"PanelHelp", "Help", true},
        {"Command4", "Chiudi", true},
    };
    for (const Row& r : rows) {
        // Buttons are looked up by object name. ASSERT stops the test on a missing name before the
        // pointer is used.
        auto* b = p.findChild<QPushButton*>(r.name);
        ASSERT_NE(b, nullptr) << r.name;
        // Captions are compared as Unicode text built from UTF-8.
        EXPECT_EQ(b->text(), QString::fromUtf8(r.caption)) << r.name;
        EXPECT_EQ(b->isEnabled(), r.enabled) << r.name;
    }
    EXPECT_TRUE(p.QuickLan->isChecked());
    // The FRAD choice starts disabled while the LAN choice is ticked, so quick configuration
    // starts in the LAN layout.
    EXPECT_FALSE(p.QuickMfrad->isEnabled());
    EXPECT_EQ(p.Label1->text(), "Rev. 1.0 Beta 1");
    QStringList frames;
    // findChildren searches recursively by default, so frames nested inside frames are collected
    // too.
    for (auto* g : p.findChildren<QGroupBox*>())
        frames << g->title();
    // The titles carry a trailing space, and contains() needs the exact text.
    for (const char* f : {"Tool ", "Firmware ", "File Config ", "Accesso ", "Configurazione ", "Router "})
        EXPECT_TRUE(frames.contains(f)) << f;
}

TEST_F(PanelFixture, ChiudiEndsTheProgramWhenNoQuickWindowIsVisible)
{
    // TelnetInteractive is set beforehand so that its clearing by Chiudi can be seen.
    Module1::TelnetInteractive = true;
    Form4& p = TheForm<Form4>();
    p.Show();
    // Command4 is the "Chiudi" button of the table above. No quick window is open, so it ends the
    // program.
    QTest::mouseClick(p.Command4, Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(Module1::TelnetInteractive);
}

TEST_F(PanelFixture, ClosingThePanelEndsTheProgram)
{
    Form4& p = TheForm<Form4>();
    p.Show();
    // Closing the window through its frame, not through Chiudi.
    p.close();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(Module1::ProgramEnding);
    // FormIfLoaded only looks and never creates, unlike TheForm. Null here means the panel
    // unloaded itself on close.
    EXPECT_EQ(FormIfLoaded<Form4>(), nullptr);
}

TEST_F(PanelFixture, OpeningAnOpenWindowBringsUpTheSameOne)
{
    Form2* first = &TheForm<Form2>();
    // A second TheForm call returns the instance already loaded instead of building another.
    Form2* second = &TheForm<Form2>();
    EXPECT_EQ(first, second);
    first->Unload();
    // The unload only takes effect once pending events have run, hence the event loop before the
    // check.
    testing_support::RunEventsFor(10);
    EXPECT_EQ(FormIfLoaded<Form2>(), nullptr);
}

TEST_F(PanelFixture, HelpShowsItselfAndCreditsOnlyWhileTheMouseIsHeld)
{
    Form4& p = TheForm<Form4>();
    // The Help button loads the help window and shows it.
    QTest::mouseClick(p.PanelHelp, Qt::LeftButton);
    Form2* help = FormIfLoaded<Form2>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->crLabel1->text(), "Marbeck LAN/FRAD Config Tool, Rev 1.0b1");
    EXPECT_FALSE(help->Command2->isEnabled());
    EXPECT_FALSE(help->Command3->isEnabled());

    EXPECT_FALSE(help->Label2->isVisible());
    // Pressing on the credits button hides it and shows Label2 and Label3 in its place.
    QTest::mousePress(help->cred, Qt::LeftButton);
    EXPECT_TRUE(help->Label2->isVisible());
    EXPECT_TRUE(help->Label3->isVisible());
    EXPECT_FALSE(help->cred->isVisible());
    // The release goes to the help window itself, because cred is hidden by then. It restores the
    // button and hides the credits.
    QTest::mouseRelease(help, Qt::LeftButton);
    EXPECT_FALSE(help->Label2->isVisible());
    EXPECT_TRUE(help->cred->isVisible());

    // Command1 of the help window opens the disclaimer window.
    QTest::mouseClick(help->Command1, Qt::LeftButton);
    Disclaimer* d = FormIfLoaded<Disclaimer>();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Label2->text().contains(QString::fromUtf8("è da considerarsi una beta version")));
    EXPECT_TRUE(d->Label2->text().contains(".example"));
    // The disclaimer's Command1 unloads it at once. No event loop is needed before FormIfLoaded
    // turns null.
    QTest::mouseClick(d->Command1, Qt::LeftButton);
    EXPECT_EQ(FormIfLoaded<Disclaimer>(), nullptr);

    // buttok closes and unloads the help window.
    QTest::mouseClick(help->buttok, Qt::LeftButton);
    EXPECT_EQ(FormIfLoaded<Form2>(), nullptr);
}

TEST_F(PanelFixture, FradIsDisabledSoQuickConfigurationIsNeverTheFradLayout)
{
    Form4& p = TheForm<Form4>();
    // A disabled radio button ignores the click, so LAN stays selected.
    QTest::mouseClick(p.QuickMfrad, Qt::LeftButton);  // disabled: no effect
    QTest::mouseClick(p.Command3, Qt::LeftButton);
    // Only the FRAD window is checked for. With LAN selected, Command3 does not load it.
    EXPECT_EQ(FormIfLoaded<QuickFrad>(), nullptr);
}

TEST_F(PanelFixture, FradLayoutDefaults)
{
    // Loaded directly, because the panel cannot reach this window.
    QuickFrad& f = TheForm<QuickFrad>();
    EXPECT_EQ(f.windowTitle(), " Configurazione rapida MFRAD");
    EXPECT_FALSE(f.QuickWrite->isEnabled());
    EXPECT_FALSE(f.Command1->isEnabled());
    EXPECT_TRUE(f.Check2->isChecked());
    EXPECT_EQ(f.Text1->text(), "192");
    // Text8 starts with the same text as Text6.
    EXPECT_EQ(f.Text8->text(), f.Text6->text());
    EXPECT_EQ(f.lbStatISPQuick->text(), " Disconnesso");
}

// Debugp copies the debug window's boxes into the globals: chklogmode to LogEnabled, chkViewTelnet
// inverted to TelnetHidden, and chkTelnetNego to TraceNego.
TEST_F(PanelFixture, DebugSwitchesFollowTheBoxes)
{
    DebugCenter& d = TheForm<DebugCenter>();
    d.chklogmode->setChecked(true);
    d.chkViewTelnet->setChecked(false);
    d.chkTelnetNego->setChecked(false);
    // setChecked emits no click, so Debugp is run by hand to copy the boxes.
    Debugp();
    EXPECT_TRUE(Module1::LogEnabled);
    EXPECT_TRUE(Module1::TelnetHidden);
    EXPECT_FALSE(frmTelnetVars::TraceNego);

    QTest::mouseClick(d.chkTelnetNego, Qt::LeftButton);  // the click handler runs Debugp
    EXPECT_TRUE(frmTelnetVars::TraceNego);
    // The box goes from clear to ticked, so the telnet window is no longer hidden.
    QTest::mouseClick(d.chkViewTelnet, Qt::LeftButton);
    EXPECT_FALSE(Module1::TelnetHidden);
    // A grey box does not count as ticked.
    d.chklogmode->setTristate(true);
    // Only a fully ticked box counts: PartiallyChecked gives LogEnabled false.
    d.chklogmode->setCheckState(Qt::PartiallyChecked);
    Debugp();
    EXPECT_FALSE(Module1::LogEnabled);

    // Hidden by its "Chiudi", the window keeps its ticks.
    QTest::mouseClick(d.ButtChiudiDebug, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    // The window is hidden but still loaded; FormIfLoaded returns the same object with its ticks.
    EXPECT_EQ(FormIfLoaded<DebugCenter>(), &d);
    EXPECT_TRUE(d.chkTelnetNego->isChecked());
}

TEST_F(PanelFixture, ResetConfigRestoresTheDefaults)
{
    using namespace Module1;
    CfgRs1UserName = "user";
    CfgLanAddress = "10.1.1.1";
    SeenDhcp = Link2Disabled = TelnetInteractive = true;
    CfgSection = 4;
    // Arms countdown 2 with 7 ticks, so a TimerCount2 of 0 afterwards shows that the reset cleared
    // it.
    StartTimer2(7);
    StepQuickTest = 5;
    TftpActive = UpgXferBusy = true;
    // After the reset, LogEnabled follows this tick of the debug window rather than a fixed value.
    TheForm<DebugCenter>().chklogmode->setChecked(true);
    ResetConfig();
    // Unset credentials become the "<Not set>" text. The LAN address and mask become letter
    // placeholders.
    EXPECT_EQ(CfgRs1UserName, "<Not set>");
    EXPECT_EQ(CfgRs1PapIn, "<Not set>");
    EXPECT_EQ(CfgRs1ChapOut, "<Not set>");
    EXPECT_EQ(CfgLanAddress, "a.b.c.d");
    EXPECT_EQ(CfgLanMask, "e.f.g.h");
    EXPECT_FALSE(SeenDhcp);
    EXPECT_FALSE(Link2Disabled);
    EXPECT_FALSE(TelnetInteractive);
    EXPECT_EQ(CfgSection, 0);
    EXPECT_EQ(TimerCount2, 0);
    EXPECT_EQ(StepQuickTest, 0);
    EXPECT_FALSE(TftpActive);
    EXPECT_FALSE(UpgXferBusy);
    EXPECT_TRUE(LogEnabled);  // the debug window's tick
}

TEST_F(PanelFixture, ResetConfigLeavesAloneWhatRunningWorkNeeds)
{
    using namespace Module1;
    TheForm<DebugCenter>().chklogmode->setChecked(true);
    // arm dirties everything a reset might clear. It is rerun before each of the three resets
    // below, so each case starts from the same values.
    auto arm = [] {
        StartTimer3(5);
        StepQuickTest = 11;
        StepIspTest = 14;
        SendDefaults = true;
        Link2TempOn = true;
        // Stands for a dialogue that muted the log while a secret is echoed.
        LogEnabled = false; // a dialogue's mute
        CfgLanAddress = "10.1.1.1";
    };
    // A quick dialogue runs: its countdowns, step words and muted log stay.
    arm();
    // The flag is raised only around this one reset, so the later cases see no dialogue running.
    QuickDialogueRunning = true;
    ResetConfig();
    QuickDialogueRunning = false;
    EXPECT_EQ(TimerCount3, 5);
    EXPECT_EQ(StepQuickTest, 11);
    EXPECT_EQ(StepIspTest, 14);
    EXPECT_TRUE(SendDefaults);
    EXPECT_TRUE(Link2TempOn);
    EXPECT_FALSE(LogEnabled);
    EXPECT_EQ(CfgLanAddress, "a.b.c.d") << "the parsed record is reset all the same";
    // Nothing runs, but the quick configuration is open: only Link2TempOn stays.
    arm();
    // Opening the quick window, with no dialogue running: the countdowns, step words, SendDefaults
    // and the muted log are reset, and only Link2TempOn is kept.
    TheForm<Quick>();
    ResetConfig();
    EXPECT_EQ(TimerCount3, 0);
    EXPECT_EQ(StepQuickTest, 0);
    EXPECT_FALSE(SendDefaults);
    EXPECT_TRUE(Link2TempOn);
    EXPECT_TRUE(LogEnabled);
    // The window is unloaded and events are run, so the third case finds no quick window open.
    UnloadForm<Quick>();
    testing_support::RunEventsFor(10);
    // Nothing open: all of it as the design resets it.
    arm();
    ResetConfig();
    // With nothing open, Link2TempOn is cleared as well.
    EXPECT_FALSE(Link2TempOn);
}

TEST(WinsockStartupCheck, MessagesForEachStartupResult)
{
    struct Row { int result; const char* text; };
    // Each startup result is paired with the exact text of the single critical message box it must
    // raise.
    const Row rows[] = {
        {10022, "The Windows Sockets version specified by the application is not supported by this DLL."},
        {10091, "The underlying network subsystem is not ready for network communication."},
        {10092, "The version of Windows Sockets API support requested is not provided by this "
                "particular Windows Sockets implementation."},
        {10107, ""},
    };
    for (const Row& r : rows) {
        MsgBoxes().clear();
        // Replaces the socket library startup with a lambda that returns the row's result. It
        // captures r by reference, which stays valid for the call.
        SetSocketLibraryStartup([&] { return r.result; });
        WinsockStartup();
        // Exactly one box per result; ASSERT stops before boxes[0] is read on an empty list.
        ASSERT_EQ(MsgBoxes().boxes.size(), 1u) << r.result;
        EXPECT_EQ(MsgBoxes().boxes[0].text, QString(r.text)) << r.result;
        EXPECT_EQ(MsgBoxes().boxes[0].icon, platform::MsgCritical);
    }
    MsgBoxes().clear();
    // With no override installed, two calls in a row raise no box at all.
    SetSocketLibraryStartup(nullptr);
    WinsockStartup();
    WinsockStartup();
    EXPECT_TRUE(MsgBoxes().boxes.empty());
}
