// The upgrade under telnet control against marbeck-sim on a loopback address:
// login and menu commands through the terminal's connection, the restart and
// the flash programming followed by pinging. On loopback the kernel answers
// every ICMP echo, whatever the simulator does, so the ping goes to the
// simulator's UDP echo port (port 7, --echo-port): a real datagram that comes
// back while the router would answer pings and is lost while it is down.
#include "upgrade/Upgrade.h"
#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace Module1;
using testing_support::SimProcess;

namespace {

const char* kRouter = "127.0.7.3";

const quint16 kEchoPort = 7;

// One echo of 100 bytes with 200 ms to answer, as the tool's ping.
bool EchoPing(const std::string& host)
{
    QUdpSocket s;
    if (!s.bind(QHostAddress::AnyIPv4, 0))
        return false;
    const QByteArray probe(100, 'p');
    s.writeDatagram(probe, QHostAddress(QString::fromStdString(host)), kEchoPort);
    if (!s.waitForReadyRead(200))
        return false;
    QByteArray back(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(back.data(), back.size());
    return back == probe;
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
            bool r = EchoPing(host);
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
    bool StartSim(const QStringList& extra)
    {
        return sim.start(kRouter, QStringList{"--echo-port", QString::number(kEchoPort)} + extra);
    }
    QString WriteFile(const QString& name, int size)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return f.fileName();
    }
};

} // namespace

TEST_F(UpgradeTelnet, OperatingCodeRunFollowedByPinging)
{
    const QString recv = dir.filePath("recv");
    QDir().mkpath(recv);
    ASSERT_TRUE(StartSim({"--load-dir", recv, "--load-restart-ms", "1500", "--load-step-ms", "400"}));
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

// The router reads single bytes: an accented file name goes as one Latin-1
// byte a character (the simulator reads the request as Latin-1).
TEST_F(UpgradeTelnet, FileNameGoesAsLatin1)
{
    const QString recv = dir.filePath("recv");
    QDir().mkpath(recv);
    ASSERT_TRUE(StartSim({"--load-dir", recv, "--load-restart-ms", "1500", "--load-step-ms", "400"}));
    const QString name = QString::fromUtf8("CITTÀ.B");
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(700, 'x'));
    f.close();

    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(f.fileName());
    UpgFile3 = name.toStdString();
    RunAvvia(u);

    const QString out = sim.output();
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ") << out.toStdString();
    // The simulator prints the request's bytes as they came, read here as Latin-1.
    EXPECT_TRUE(out.contains(QString::fromUtf8("load tftp wrq CITTÀ.B octet"))) << out.toStdString();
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
    u.BrowsedFileOpcode->setText(WriteFile("OPCODE.B", 100));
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
    ASSERT_TRUE(StartSim({}));
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(WriteFile("OPCODE.B", 100));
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

// A router that keeps answering pings while it restarts and while it
// programs its flash: the file goes only once the router was seen gone and
// back in load mode, and the end is told only once it is operational again.
TEST_F(UpgradeTelnet, RouterAnsweringPingsWhileRestartingIsWaitedFor)
{
    const QString recv = dir.filePath("recv");
    QDir().mkpath(recv);
    // Gone for 2.5 s before load mode and at the reset: more than the 1.1 s
    // between two pings, so a slow machine still sees it gone.
    ASSERT_TRUE(StartSim({"--load-dir", recv, "--load-keep-answering", "--load-restart-ms", "5000",
                          "--load-down-ms", "2500", "--load-step-ms", "400"}));
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(WriteFile("OPCODE.B", 2000));
    bool operationalAtEnd = false, warningAtRestart = false;
    QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged, [&](const QString& t) {
        if (t == " Aggiornamento concluso. ")
            operationalAtEnd = sim.output().contains("load operational");
        if (t == " Router attivo... ")
            warningAtRestart = !u.lbNoPowerOff->isHidden();
    });
    RunAvvia(u);

    const QString out = sim.output();
    ASSERT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ") << out.toStdString();
    EXPECT_TRUE(operationalAtEnd) << "the end was told before the router was operational";
    EXPECT_LT(out.indexOf("load mode"), out.indexOf("load tftp wrq OPCODE.B")) << "file sent before load mode";
    EXPECT_EQ(QFile(recv + "/OPCODE.B").size(), 2000);
    // The router answered at first, was then seen gone, and answered again.
    ASSERT_GE(pings.size(), 3u);
    EXPECT_TRUE(pings.front()) << "the router kept answering during the restart";
    EXPECT_TRUE(warningAtRestart);
    EXPECT_TRUE(u.lbNoPowerOff->isHidden()) << "the warning goes once the router is operational";
}

// The waits that end a telnet run, each with its own status; the bounds come
// from the settings file, short here, with the simulator timed to miss them.
TEST_F(UpgradeTelnet, RouterThatNeverRestartsOrNeverComesBack)
{
    struct Case {
        const char* name;
        QStringList sim;
        const char* status;
        bool fileSent;
    };
    const Case cases[] = {
        {"never goes down", {"--load-keep-answering"}, upgrade::texts::NeverWentDown, false},
        {"never restarts", {"--load-never-restart"}, upgrade::texts::NeverWentDown, false},
        {"never back from the restart", {"--load-restart-ms", "600000"}, upgrade::texts::NeverCameBack, false},
        {"never back from programming", {"--load-step-ms", "600000"}, upgrade::texts::FlashNeverCameBack, true},
        {"never stops answering after the transfer", {"--load-keep-answering", "--load-down-ms", "1800",
                                                      "--load-restart-ms", "2500", "--load-step-ms", "600000"},
         upgrade::texts::FlashNeverWentDown, true},
    };
    testing_support::ScopedHome home;
    home.writeSettings("[upgrade]\nrestartSeconds=2.5\nflashSeconds=2.5\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        pings.clear();
        ASSERT_TRUE(StartSim(c.sim));
        Upgrade& u = Window();
        u.BrowsedFileOpcode->setText(WriteFile("OPCODE.B", 700));
        QElapsedTimer t;
        t.start();
        RunAvvia(u, 40000);
        EXPECT_EQ(u.lbStatUPGQuick->text().toStdString(), c.status) << sim.output().toStdString();
        EXPECT_LT(t.elapsed(), 20000);
        EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
        EXPECT_FALSE(Seen(" Router attivo... ") && !c.fileSent);
        // This case's own simulator says whether the file went in.
        EXPECT_EQ(sim.output().contains("load tftp wrq"), c.fileSent) << sim.output().toStdString();
        EXPECT_EQ(sim.output().contains("load received OPCODE.B 700"), c.fileSent) << sim.output().toStdString();
        EXPECT_FALSE(u.lbNoPowerOff->isHidden()) << "the router's state is unknown: the warning stays";
        EXPECT_EQ(u.StartUPG->text(), "Avvia");
        EXPECT_TRUE(u.Command2->isEnabled());
        EXPECT_TRUE(u.IPChange->isEnabled());
        EXPECT_FALSE(UpgSel2);
        UnloadForm<Upgrade>();
        testing_support::RunEventsFor(20);
        sim.stop();
    }
}

TEST_F(UpgradeTelnet, WrongPasswordEndsAtOnce)
{
    ASSERT_TRUE(StartSim({"--password", "ALTRA"}));
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(WriteFile("OPCODE.B", 700));
    QElapsedTimer t;
    t.start();
    RunAvvia(u, 30000);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Password di accesso errata (impostazione loginPassword)");
    EXPECT_LT(t.elapsed(), 5000) << "at once, not after a time-out";
    EXPECT_EQ(sim.output().count("telnet login failed"), 1) << sim.output().toStdString();
    EXPECT_FALSE(sim.output().contains("load restart"));
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.Command2->isEnabled());
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
}

// The window's own echo (no test seam): with [upgrade] echoPort in the
// settings file it pings the simulator's UDP echo, so a loopback router is
// seen going and coming back.
TEST_F(UpgradeTelnet, EchoPortSettingIsTheWindowsPing)
{
    testing_support::ScopedHome home;
    home.writeSettings("[upgrade]\nechoPort=7\nrestartSeconds=8\nflashSeconds=8\n");
    UpgradeSeams::Reset();
    const QString recv = dir.filePath("recv");
    QDir().mkpath(recv);
    ASSERT_TRUE(StartSim({"--load-dir", recv, "--load-restart-ms", "1500", "--load-step-ms", "300"}));
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(WriteFile("OPCODE.B", 2000));
    RunAvvia(u);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ") << sim.output().toStdString();
    EXPECT_TRUE(Seen(" Programmazione e Verifica Flash... "));
    EXPECT_EQ(QFileInfo(recv + "/OPCODE.B").size(), 2000);
}
