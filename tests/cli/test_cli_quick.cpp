// marbeck-cli quick / isdn-test / isp-test against marbeck-sim's menus: the
// Quick window's dialogues on the terminal session, without any window.
#include "CliRun.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace cli_test;
using testing_support::SimProcess;

namespace {

// Each test uses its own address in the 127.0.15.x loopback range, so simulators listening on the
// same port in different tests do not collide.
QString Addr(int n) { return QString("127.0.15.%1").arg(n); }

// The PAP password goes in through the environment, because --password on the command line is
// rejected with exit 2.
QProcessEnvironment WithPassword(const QString& password)
{
    QProcessEnvironment env = NoDisplayEnvironment();
    env.insert("MARBECK_PASSWORD", password);
    return env;
}

} // namespace

TEST(CliQuick, SendsThenVerifies)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(100)));
    // The timeout and empty cwd are only the defaults spelled out, needed to reach the environment
    // argument.
    const CliResult r = RunCli({"quick", "--router", Addr(100), "--user", "mario@isp", "--isdn", "0287654321", "--json"},
                               60000, QString(), WithPassword("pap-segreto"));
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject o = r.Object();
    // Status strings are compared exactly, including their leading space.
    EXPECT_EQ(o["status"].toString(), " Verifica parametri corretta");
    const QStringList statuses = o["statuses"].toVariant().toStringList();
    // Seeing the send status among the statuses shows that quick writes the values first and only
    // then verifies them.
    EXPECT_TRUE(statuses.contains(" Invio parametri...")); // the send pass ran first
    // The password never shows in what the tool prints.
    EXPECT_FALSE(r.out.contains("pap-segreto"));
    EXPECT_FALSE(r.err.contains("pap-segreto"));

    // The router now holds the values: a config.txt read back shows them.
    QTemporaryDir dir;
    // Round trip: config get saves the router's configuration and analyze parses it, which shows
    // the values reached the router and not only the session.
    ASSERT_EQ(RunCli({"config", "get", "--router", Addr(100), "-o", dir.filePath("c.txt")}).exit, 0);
    const QJsonObject fields = RunCli({"analyze", dir.filePath("c.txt"), "--json"}).Object()["fields"].toObject();
    EXPECT_EQ(fields["User ID inviata"].toString(), "mario@isp");
    EXPECT_EQ(fields["Pwd PAP inviata"].toString(), "pap-segreto");
}

TEST(CliQuick, PasswordFromAFileAndDefaults)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(101)));
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("pw"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dal-file\nsecond line ignored\n");
    }
    const CliResult r = RunCli({"quick", "--router", Addr(101), "--user", "u", "--isdn", "02", "--password-file",
                                dir.filePath("pw")});
    EXPECT_EQ(r.exit, 0) << r.out.toStdString();
    // Without --json, the output is one line: the address, a colon, then the status, whose own
    // leading space supplies the gap.
    EXPECT_EQ(r.out, Addr(101) + ": Verifica parametri corretta\n");

    // --default needs no --user, --isdn or password.
    const CliResult d = RunCli({"quick", "--router", Addr(101), "--default", "--json"});
    EXPECT_EQ(d.exit, 0) << d.out.toStdString();

    // Never on the command line; a file that cannot be read is a local failure.
    EXPECT_EQ(RunCli({"quick", "--router", Addr(101), "--user", "u", "--isdn", "02", "--password", "x"}).exit, 2);
    EXPECT_EQ(RunCli({"quick", "--router", Addr(101), "--user", "u", "--isdn", "02", "--password-file",
                      dir.filePath("none")})
                  .exit,
              3);
    EXPECT_EQ(RunCli({"quick", "--router", Addr(101), "--user", "u"}).exit, 2);
}

TEST(CliQuick, FailuresHaveTheirStatus)
{
    testing_support::ScopedHome home; // the login password is the default, VELMAR
    SimProcess wrong, otherPassword;
    // --store-wrong makes the simulator store a different value, so the verify pass fails with
    // exit 7.
    ASSERT_TRUE(wrong.start(Addr(102), {"--store-wrong"}));
    ASSERT_TRUE(otherPassword.start(Addr(105), {"--password", "ALTRA"}));
    // A router that takes the connection and never says a word.
    QTcpServer silent;
    // Listening on port 23 without ever accepting lets the kernel complete the connection while
    // nothing is read or written, so the tool times out with "no response" (exit 4).
    ASSERT_TRUE(silent.listen(QHostAddress(Addr(103)), 23));

    struct Case {
        QString router;
        int exit;
        const char* status;
    };
    // Both a refused connection and a wrong login password map to exit 5; only the status text
    // tells them apart.
    const Case cases[] = {
        {Addr(102), 7, " Verifica User Id fallita!"},
        {Addr(103), 4, " Nessuna risposta dal router"},
        {Addr(104), 5, " Connessione rifiutata dal router"}, // nobody listens
        {Addr(105), 5, " Password di accesso errata (impostazione loginPassword)"},
    };
    for (const Case& c : cases) {
        const CliResult r =
            RunCli({"quick", "--router", c.router, "--user", "u", "--isdn", "02", "--wait", "2", "--json"});
        EXPECT_EQ(r.exit, c.exit) << c.router.toStdString() << r.out.toStdString();
        EXPECT_EQ(r.Object()["status"].toString(), QString::fromUtf8(c.status)) << r.out.toStdString();
    }
}

TEST(CliQuick, ManyRoutersOneRefusing)
{
    SimProcess a, b;
    ASSERT_TRUE(a.start(Addr(110)));
    ASSERT_TRUE(b.start(Addr(111)));
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("routers"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The routers file lists one address per line, and text after # is ignored; Addr(112) has
        // no simulator, so that router refuses the connection.
        f.write(Addr(110).toUtf8() + "\n" + Addr(112).toUtf8() + " # off\n" + Addr(111).toUtf8() + "\n");
    }
    // -j 3 lets all three routers run at once; the timeout is raised to 90 s to cover the whole
    // list.
    const CliResult r = RunCli({"quick", "--routers", dir.filePath("routers"), "--user", "u", "--isdn", "02", "-j", "3",
                                "--wait", "2", "--json"},
                               90000, QString(), WithPassword("pw"));
    // Exit 8 is returned when at least one router in the list failed.
    EXPECT_EQ(r.exit, 8);
    const QList<QJsonObject> objects = r.Objects();
    // One object per router, then a summary object; the per-router objects are collected into a
    // map because their order is not checked.
    ASSERT_EQ(objects.size(), 4) << r.out.toStdString();
    QMap<QString, int> exits;
    for (const QJsonObject& o : objects.mid(0, 3))
        exits[o["router"].toString()] = o["exit"].toInt();
    EXPECT_EQ(exits, (QMap<QString, int>{{Addr(110), 0}, {Addr(111), 0}, {Addr(112), 5}}));
    EXPECT_EQ(objects.last()["ok"].toInt(), 2);
}

TEST(CliQuick, IsdnCallTestConnectsThenHangsUp)
{
    SimProcess sim, noAnswer;
    // --call-step-ms 50 shortens each step of the simulated call, so the test runs quickly.
    ASSERT_TRUE(sim.start(Addr(120), {"--call-step-ms", "50"}));
    ASSERT_TRUE(noAnswer.start(Addr(121), {"--call", "noanswer", "--call-step-ms", "50"}));
    const CliResult r = RunCli({"isdn-test", "--router", Addr(120), "--number", "0299", "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString();
    const QStringList statuses = r.Object()["statuses"].toVariant().toStringList();
    EXPECT_TRUE(statuses.contains(" Connesso"));
    EXPECT_EQ(r.Object()["status"].toString(), " Disconnesso");

    // Addr(122) has no simulator, so the connection is refused (exit 5); a missing --number is a
    // usage error (2).
    EXPECT_EQ(RunCli({"isdn-test", "--router", Addr(122), "--number", "0299"}).exit, 5);
    EXPECT_EQ(RunCli({"isdn-test", "--router", Addr(120)}).exit, 2);
}

TEST(CliQuick, IspTestLogsInThenHangsUp)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(130), {"--call-step-ms", "50"}));
    const CliResult r = RunCli({"isp-test", "--router", Addr(130), "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString();
    EXPECT_TRUE(r.Object()["statuses"].toVariant().toStringList().contains(" Autenticazione positiva. Profilo OK!"));

    SimProcess unauth;
    ASSERT_TRUE(unauth.start(Addr(131), {"--call", "unauthenticated", "--call-step-ms", "50"}));
    const CliResult u = RunCli({"isp-test", "--router", Addr(131), "--json"});
    // For an unauthenticated login, only a non-zero exit is required.
    EXPECT_NE(u.exit, 0) << u.out.toStdString();
}

// The router's login password is the settings file's, as for the windows.
TEST(CliQuick, LoginPasswordFromTheSettingsFile)
{
    testing_support::ScopedHome home;
    // Settings are written into the scoped home, so the CLI reads loginPassword from the same file
    // the windows use.
    home.writeSettings("[router]\nloginPassword=ALTRA\n");
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(140), {"--password", "ALTRA"}));
    const CliResult r = RunCli({"quick", "--router", Addr(140), "--default", "--json"});
    EXPECT_EQ(r.exit, 0) << r.out.toStdString();
    EXPECT_EQ(r.Object()["status"].toString(), " Verifica parametri corretta");
}

TEST(CliQuick, IsdnCallHeldThenHungUpWithLink2Enabled)
{
    SimProcess sim;
    // The simulator starts with Link 2 disabled: the tool must enable it for the call, hold the
    // call for at least the 1 s given by --hold (checked by the elapsed time), then disable it
    // again.
    ASSERT_TRUE(sim.start(Addr(141), {"--link2-disabled", "--call-step-ms", "50"}));
    QElapsedTimer t;
    t.start();
    const CliResult r =
        RunCli({"isdn-test", "--router", Addr(141), "--number", "0299", "--enable-link2", "--hold", "1", "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString();
    EXPECT_GE(t.elapsed(), 1000);
    const QStringList statuses = r.Object()["statuses"].toVariant().toStringList();
    EXPECT_TRUE(statuses.contains(" Abilitazione temporanea Link 2")) << r.out.toStdString();
    EXPECT_TRUE(statuses.contains(" Connesso"));
    EXPECT_TRUE(statuses.contains(" Disabilitazione Link 2")) << r.out.toStdString();
}
