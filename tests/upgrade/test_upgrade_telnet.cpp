// The upgrade under telnet control against marbeck-sim on a loopback address:
// login and menu commands through the terminal's connection, the restart and
// the flash programming followed by pinging. On loopback the kernel always
// answers an echo, so the ping goes through a seam that asks the simulator
// whether the router would answer now (not while restarting or programming).
#include "upgrade/Upgrade.h"
#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Module1;
using testing_support::SimProcess;

namespace {

const char* kRouter = "127.0.7.3";

// The router answers unless its last load event says it is down.
bool SimReachable(SimProcess& sim)
{
    const QString out = sim.output();
    int down = std::max(out.lastIndexOf("load restart"), out.lastIndexOf("load programming"));
    int up = std::max(out.lastIndexOf("load mode"), out.lastIndexOf("load operational"));
    return down < 0 || up > down;
}

class UpgradeTelnet : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SimProcess sim;
    std::vector<std::string> statuses;
    std::vector<bool> pings;
    std::unique_ptr<testing_support::ScopedTempCwd> cwd;

    void SetUp() override
    {
        testing_support::MsgBoxes().clear();
        UpgradeSeams::Reset();
        cwd = std::make_unique<testing_support::ScopedTempCwd>();
        TelnetHidden = true;
        UpgradeSeams::ping = [this](const std::string& host) {
            EXPECT_EQ(host, kRouter);
            bool r = SimReachable(sim);
            pings.push_back(r);
            return r;
        };
    }
    void TearDown() override
    {
        UnloadForm<Upgrade>();
        UnloadForm<frmTelnet>();
        testing_support::RunEventsFor(20);
        UpgradeSeams::Reset();
        sim.stop();
        TelnetHidden = false;
        UpgXferBusy = false;
        UpgSel1 = UpgSel2 = UpgSel3 = false;
    }

    Upgrade& Window()
    {
        Upgrade& u = TheForm<Upgrade>();
        u.tbUpgIPQuick->setText(kRouter);
        u.OptTelnet->setChecked(true);
        QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged,
                         [this](const QString& t) { statuses.push_back(t.toStdString()); });
        return u;
    }
    void RunAvvia(Upgrade& u, int limitMs = 90000)
    {
        QPointer<Upgrade> p(&u);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [p] {
            if (p && p->IsLoaded()) {
                ADD_FAILURE() << "run did not end";
                p->UPGExit->click();
            }
        });
        watchdog.start(limitMs);
        u.StartUPG_Click();
    }
    bool Seen(const std::string& s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
};

} // namespace

TEST_F(UpgradeTelnet, OperatingCodeRunFollowedByPinging)
{
    const QString recv = dir.filePath("recv");
    QDir().mkpath(recv);
    ASSERT_TRUE(sim.start(kRouter, {"--load-dir", recv, "--load-restart-ms", "1500", "--load-step-ms", "400"}));
    QByteArray op(3000, '\0');
    for (int i = 0; i < op.size(); ++i)
        op[i] = char(i * 13);
    QFile f(dir.filePath("OPCODE.B"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(op);
    f.close();

    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(f.fileName());
    UpgFile3 = "OPCODE.B";
    RunAvvia(u);

    const QString out = sim.output();
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ") << out.toStdString();
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    QFile got(recv + "/OPCODE.B");
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), op);
    // The telnet session went at the restart; the pings saw the router down, then up.
    EXPECT_TRUE(out.contains("telnet close"));
    EXPECT_TRUE(Seen(" Router in fase di RESTART... "));
    EXPECT_TRUE(Seen(" Router attivo... "));
    EXPECT_TRUE(Seen(" Programmazione e Verifica Flash... "));
    ASSERT_FALSE(pings.empty());
    EXPECT_FALSE(pings.front()) << "first ping during the restart";
    EXPECT_TRUE(pings.back());
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr) << "the terminal was unloaded at the restart";
}

TEST_F(UpgradeTelnet, LoginTimeoutEndsWithItsTextOnly)
{
    // Nobody listens on this address: the terminal never connects.
    Upgrade& u = TheForm<Upgrade>();
    u.tbUpgIPQuick->setText("127.0.7.4");
    u.OptTelnet->setChecked(true);
    QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged,
                     [this](const QString& t) { statuses.push_back(t.toStdString()); });
    UpgradeSeams::ping = [this](const std::string&) { pings.push_back(true); return true; };
    u.BrowsedFileOpcode->setText(dir.filePath("OPCODE.B"));
    UpgFile3 = "OPCODE.B";
    RunAvvia(u, 30000);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Timeout! Accesso al router fallito");
    EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
    EXPECT_TRUE(pings.empty()) << "a router that answers pings does not turn a failed login into success";
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.Command2->isEnabled());
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr) << "the run's terminal went with the failed run";
}

TEST_F(UpgradeTelnet, AbortDuringLoginClosesTheConnection)
{
    ASSERT_TRUE(sim.start(kRouter, {}));
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(dir.filePath("OPCODE.B"));
    UpgFile3 = "OPCODE.B";
    QPointer<Upgrade> p(&u);
    QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged, [p](const QString& t) {
        if (t == " Avvio procedura...")
            QTimer::singleShot(0, [p] { if (p) p->StartUPG->click(); });
    });
    RunAvvia(u);
    EXPECT_EQ(FormIfLoaded<Upgrade>(), nullptr);
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_TRUE(testing_support::WaitFor([&] { return sim.output().contains("telnet close"); }, 5000));
    EXPECT_FALSE(sim.output().contains("load restart"));
}

TEST_F(UpgradeTelnet, ClosingTheWindowLeavesTheUsersOwnTerminal)
{
    TelnetHost = "127.0.7.4";
    TheForm<frmTelnet>();   // the user's terminal, not the upgrade's
    Upgrade& u = Window();
    u.UPGExit->click();
    EXPECT_EQ(FormIfLoaded<Upgrade>(), nullptr);
    EXPECT_NE(FormIfLoaded<frmTelnet>(), nullptr);
}
