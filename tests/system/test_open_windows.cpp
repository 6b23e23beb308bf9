// Windows opened side by side, as a technician does in the field: opening the
// analyzer or the quick configuration, or pressing the analyzer's "Cancella",
// resets the parsed configuration - never the work of another window. An
// upgrade under way still ends, and an open TFTP window still reads.
#include "analyzer/Form1.h"
#include "app/DebugCenter.h"
#include "panel/Form4.h"
#include "app/Module1.h"
#include "panel/StartUp.h"
#include "platform/Settings.h"
#include "quick/Quick.h"
#include "SystemSupport.h"
#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Module1;
using testing_support::WaitFor;

namespace {

const QString kRouter = "127.0.8.2";

struct OpenWindows : ::testing::Test {
    testing_support::ScopedTempCwd cwd;
    testing_support::SimProcess sim;
    QObject checks; // owns the When() checks

    void SetUp() override
    {
        ProgramEnding = false;
        SetEndProgramHandler([] {});
        Settings::OverrideRouterLoginPassword("VELMAR");
        testing_support::MsgBoxes().clear();
        UpgradeSeams::Reset();
        TelnetHidden = true;
    }
    void TearDown() override
    {
        CloseEverythingAsAtTheEnd();
        UpgradeSeams::Reset();
        sim.stop();
        UpgXferBusy = false;
        UpgSel1 = UpgSel2 = UpgSel3 = false;
        TelnetHidden = false;
    }

    // Runs `act` once, from inside whatever loop runs, when `when` holds
    // (checked every 5 ms, for at most 60 s).
    void When(std::function<bool()> when, std::function<void()> act)
    {
        testing_support::WhenThen(&checks, std::move(when), std::move(act), 5, 60000);
    }

    // What a technician does meanwhile: opens the analyzer, opens the quick
    // configuration, presses "Cancella" in the analyzer.
    static void OpenTheOthers()
    {
        Form1& analyzer = TheForm<Form1>();
        analyzer.Show();
        TheForm<Quick>().Show();
        QTest::mouseClick(analyzer.buttReset, Qt::LeftButton);
    }
};

bool SimReachable(testing_support::SimProcess& sim)
{
    const QString out = sim.output();
    const int down = std::max(out.lastIndexOf("load restart"), out.lastIndexOf("load programming"));
    const int up = std::max(out.lastIndexOf("load mode"), out.lastIndexOf("load operational"));
    return down < 0 || up > down;
}

} // namespace

TEST_F(OpenWindows, AnalyzerAndQuickOpenedDuringAnUpgradeLeaveItRunning)
{
    const QString recv = cwd.path() + "/recv";
    QDir().mkpath(recv);
    ASSERT_TRUE(sim.start(kRouter, {"--load-dir", recv, "--load-restart-ms", "1000", "--load-step-ms", "300"}));
    UpgradeSeams::ping = [this](const std::string&) { return SimReachable(sim); };
    // Large enough that the transfer lasts a while.
    QByteArray op(256 * 1024, '\0');
    for (int i = 0; i < op.size(); ++i)
        op[i] = char(i * 7);
    QFile f(cwd.path() + "/OPCODE.B");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(op);
    f.close();

    Upgrade& u = TheForm<Upgrade>();
    u.tbUpgIPQuick->setText(kRouter); // never the design default
    u.OptTelnet->setChecked(true);
    u.BrowsedFileOpcode->setText(f.fileName());
    UpgFile3 = "OPCODE.B";
    u.Show();

    // Once while the router is being driven through its menus, and again
    // while the file is on its way.
    int opened = 0;
    When([] { return StepUpgrade > 2 && StepUpgrade < 1000 && !UpgXferBusy; }, [&] {
        OpenTheOthers();
        ++opened;
        When([] { return UpgXferBusy; }, [&] {
            OpenTheOthers();
            ++opened;
        });
    });
    QPointer<Upgrade> p(&u);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [p] {
        if (p && p->IsLoaded()) {
            ADD_FAILURE() << "the upgrade did not end";
            p->UPGExit->click();
        }
    });
    watchdog.start(60000);
    u.StartUPG_Click();

    EXPECT_EQ(opened, 2);
    ASSERT_TRUE(p);
    EXPECT_EQ(u.lbStatUPGQuick->text().toStdString(), " Aggiornamento concluso. ") << sim.output().toStdString();
    QFile got(recv + "/OPCODE.B");
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), op);
    // The other windows did their own resets meanwhile.
    EXPECT_NE(FormIfLoaded<Form1>(), nullptr);
    EXPECT_NE(FormIfLoaded<Quick>(), nullptr);
    EXPECT_EQ(CfgLanAddress, "a.b.c.d");
}

TEST_F(OpenWindows, TftpWindowStillReadsAfterTheOthersReset)
{
    const QString tftpRoot = cwd.path() + "/router";
    QDir().mkpath(tftpRoot);
    ASSERT_TRUE(sim.start(kRouter, {"--tftp-root", tftpRoot}));
    StartUp();
    Form4& panel = *FormIfLoaded<Form4>();
    QTest::mouseClick(panel.Command5, Qt::LeftButton);
    frmWinsock& t = *FormIfLoaded<frmWinsock>();
    t.jpAddr->setText(kRouter); // never the design default
    const QString local = cwd.path() + "/config.txt";
    t.tbFileloc->setText(local);

    QTest::mouseClick(panel.Command1, Qt::LeftButton); // analyzer
    QTest::mouseClick(panel.Command3, Qt::LeftButton); // quick configuration
    QTest::mouseClick(FormIfLoaded<Form1>()->buttReset, Qt::LeftButton); // "Cancella"
    ASSERT_NE(FormIfLoaded<frmWinsock>(), nullptr);

    QTest::mouseClick(t.cmdGet, Qt::LeftButton); // "Leggi"
    ASSERT_TRUE(WaitFor([&] { return t.ws1stat->text() == " File ricevuto."; }, 20000))
        << t.ws1stat->text().toStdString();
    QFile got(local);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll().contains("MLAN"));
}
