// The tool as a technician uses it, in-process from StartUp() with the
// offscreen platform, against marbeck-sim on 127.0.8.1: the control panel
// opens every tool; "Invia" writes and verifies remote site 1; the TFTP window
// reads the router's config.txt; the analyzer shows what was just written.
#include "analyzer/Form1.h"
#include "panel/Form2.h"
#include "panel/Form4.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "panel/StartUp.h"
#include "diag/PingForm.h"
#include "diag/Seriale.h"
#include "quick/Quick.h"
#include "SystemSupport.h"
#include "support/TestSupport.h"
#include "telnet/frmTCPIP.h"
#include "telnet/frmTelnet.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Module1;
using testing_support::MsgBoxes;
using testing_support::WaitFor;

namespace {

const QString kRouter = "127.0.8.1";

struct SystemFixture : ::testing::Test {
    testing_support::ScopedTempCwd cwd;
    testing_support::SimProcess sim;
    int ended = 0;

    void SetUp() override
    {
        ProgramEnding = false;
        SetEndProgramHandler([this] { ++ended; });
        Settings::OverrideRouterLoginPassword("VELMAR");
        MsgBoxes().clear();
        MsgBoxes().defaultAnswer = platform::MsgOk;
    }
    void TearDown() override
    {
        CloseEverythingAsAtTheEnd();
        sim.stop();
        TelnetInteractive = false;
    }

    // Runs `act` from inside whatever loop is running once `when` holds
    // (checked every 20 ms, for at most 30 s).
    void When(std::function<bool()> when, std::function<void()> act)
    {
        auto* t = new QTimer;
        auto fires = std::make_shared<int>(0);
        QObject::connect(t, &QTimer::timeout, [t, fires, when, act] {
            if (++*fires > 1500 || when()) {
                t->stop();
                t->deleteLater();
                if (*fires <= 1500)
                    act();
            }
        });
        t->start(20);
    }
};

template <class T> bool Shown() { return FormIfLoaded<T>() && FormIfLoaded<T>()->isVisible(); }

} // namespace

TEST_F(SystemFixture, ThePanelOpensEveryToolAndAnOpenToolComesBackTheSame)
{
    StartUp();
    Form4* panel = FormIfLoaded<Form4>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());

    struct Tool { QPushButton* button; std::function<QWidget*()> window; };
    const Tool tools[] = {
        {panel->Command1, [] { return FormIfLoaded<Form1>(); }},
        {panel->Command3, [] { return FormIfLoaded<Quick>(); }},
        {panel->Command5, [] { return FormIfLoaded<frmWinsock>(); }},
        {panel->Pinger, [] { return FormIfLoaded<PingForm>(); }},
        {panel->Command6, [] { return FormIfLoaded<Upgrade>(); }},
        {panel->PanelHelp, [] { return FormIfLoaded<Form2>(); }},
    };
    for (const Tool& t : tools) {
        QTest::mouseClick(t.button, Qt::LeftButton);
        QWidget* first = t.window();
        ASSERT_NE(first, nullptr) << t.button->text().toStdString();
        EXPECT_TRUE(first->isVisible()) << t.button->text().toStdString();
        QTest::mouseClick(t.button, Qt::LeftButton);
        EXPECT_EQ(t.window(), first) << t.button->text().toStdString();
    }
    // "Console" is disabled by design: the serial console is not reachable.
    QTest::mouseClick(panel->Command7, Qt::LeftButton);
    EXPECT_EQ(FormIfLoaded<Seriale>(), nullptr);

    // "Telnet" asks for the address; "Cancel" leaves the terminal loaded and
    // unconnected, and the click returns.
    bool dialogSeen = false;
    When([] { return Shown<frmTCPIP>(); }, [&] {
        dialogSeen = true;
        frmTCPIP* d = FormIfLoaded<frmTCPIP>();
        d->txtRemoteAddress->setText(kRouter);
        d->cmdOKCancel[1]->click();
    });
    QTest::mouseClick(panel->Command2, Qt::LeftButton);
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(TelnetInteractive);
    EXPECT_FALSE(LogEnabled);
    ASSERT_NE(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_TRUE(FormIfLoaded<frmTelnet>()->isVisible());
}

TEST_F(SystemFixture, InviaThenTftpReadThenTheAnalyzerShowsWhatWasWritten)
{
    const QString tftpRoot = cwd.path() + "/router";
    QDir().mkpath(tftpRoot);
    ASSERT_TRUE(sim.start(kRouter, {"--tftp-root", tftpRoot, "--call-step-ms", "100"}));
    StartUp();
    Form4& panel = *FormIfLoaded<Form4>();

    // 1. Quick configuration: write and verify remote site 1.
    QTest::mouseClick(panel.Command3, Qt::LeftButton);
    Quick& q = *FormIfLoaded<Quick>();
    q.tbIPQuick->setText(kRouter);  // never the design default
    q.tbUserIdQuick->setText("tecnico01");
    QTest::keyClicks(q.tbPasswordQuick, "papsegreto");
    q.tbISDNNoQuick->setText("0212345678");
    ASSERT_TRUE(q.QuickWrite->isEnabled());
    QTest::mouseClick(q.QuickWrite, Qt::LeftButton);
    EXPECT_EQ(q.lbStatISPQuick->text(), " Verifica parametri corretta");
    EXPECT_TRUE(q.QuickTestISP->isEnabled());

    // 2. TFTP: read the router's config.txt.
    QTest::mouseClick(panel.Command5, Qt::LeftButton);
    frmWinsock& t = *FormIfLoaded<frmWinsock>();
    const QString local = cwd.path() + "/config.txt";
    t.jpAddr->setText(kRouter);
    t.tbFileloc->setText(local);
    QTest::mouseClick(t.cmdGet, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return t.ws1stat->text() == " File ricevuto."; }, 20000))
        << t.ws1stat->text().toStdString();
    ASSERT_TRUE(QFile::exists(local));

    // 3. The analyzer reads the file just received.
    QTest::mouseClick(panel.Command1, Qt::LeftButton);
    Form1& a = *FormIfLoaded<Form1>();
    a.BrowsedFile->setText(local);
    QTest::mouseClick(a.ReadFile, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !a.IsAnalysing(); }, 10000));
    EXPECT_EQ(a.tbUserId->text(), "tecnico01");
    EXPECT_EQ(a.tbISDN1->text(), "0212345678");
    // The other credentials as the file holds them: the password just
    // written went in as both the PAP password and the CHAP secret.
    EXPECT_EQ(a.tbPAPout->text().toStdString(), "papsegreto");
    EXPECT_EQ(a.tbCHAPout->text().toStdString(), "papsegreto");
    EXPECT_TRUE(MsgBoxes().texts().filter("Unknown State").isEmpty()) << MsgBoxes().texts().join("|").toStdString();
}

TEST_F(SystemFixture, PanelChiudiWithQuickOpenHidesThePanelThenQuickChiudiEnds)
{
    StartUp();
    Form4& panel = *FormIfLoaded<Form4>();
    QTest::mouseClick(panel.Command3, Qt::LeftButton);
    Quick& q = *FormIfLoaded<Quick>();
    ASSERT_TRUE(q.isVisible());
    QTest::mouseClick(panel.Command4, Qt::LeftButton);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(panel.isVisible());
    QTest::mouseClick(q.QuickQuit, Qt::LeftButton);
    EXPECT_EQ(ended, 1);
}

TEST_F(SystemFixture, QuickChiudiWithThePanelVisibleOnlyClosesQuick)
{
    StartUp();
    Form4& panel = *FormIfLoaded<Form4>();
    QTest::mouseClick(panel.Command3, Qt::LeftButton);
    QTest::mouseClick(FormIfLoaded<Quick>()->QuickQuit, Qt::LeftButton);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(FormIfLoaded<Quick>(), nullptr);
    EXPECT_TRUE(panel.isVisible());
    // Then closing the panel ends the program.
    panel.close();
    EXPECT_EQ(ended, 1);
}

TEST_F(SystemFixture, ApriControlPanelBringsThePanelBack)
{
    StartUp();
    Form4& panel = *FormIfLoaded<Form4>();
    QTest::mouseClick(panel.Command3, Qt::LeftButton);
    QTest::mouseClick(panel.Command4, Qt::LeftButton);  // hides the panel
    ASSERT_FALSE(panel.isVisible());
    QTest::mouseClick(FormIfLoaded<Quick>()->QuickCtrlPanel, Qt::LeftButton);
    EXPECT_EQ(FormIfLoaded<Quick>(), nullptr);
    ASSERT_NE(FormIfLoaded<Form4>(), nullptr);
    EXPECT_TRUE(FormIfLoaded<Form4>()->isVisible());
    EXPECT_EQ(ended, 0);
}
