// marbeck-cli quick --read (what the router holds, nothing written),
// MARBECK_LOGIN_PASSWORD, and analyze --hide-secrets: what a program that
// drives marbeck-cli for a fleet (the Ansible collection) relies on.
#include "CliRun.h"

#include "support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <gtest/gtest.h>

using namespace cli_test;
using testing_support::SimProcess;

namespace {

// Addresses of this file: 127.0.15.150 - 127.0.15.169.
QString Addr(int n) { return QString("127.0.15.%1").arg(150 + n); }

QProcessEnvironment With(const QString& name, const QString& value)
{
    QProcessEnvironment env = NoDisplayEnvironment();
    env.insert(name, value);
    return env;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The simulator's own log from `from` on (what it printed since then).
QString Since(SimProcess& sim, qsizetype from) { return sim.output().mid(from); }

} // namespace

TEST(CliRead, ReportsWhatTheRouterHoldsAndTypesNoValue)
{
    testing_support::ScopedHome home;
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(0)));

    // A router never written: every field "none".
    const CliResult fresh = RunCli({"quick", "--router", Addr(0), "--read", "--json"});
    ASSERT_EQ(fresh.exit, 0) << fresh.out.toStdString() << fresh.err.toStdString();
    const QJsonObject f = fresh.Object();
    EXPECT_EQ(f["status"].toString(), " Lettura parametri completata");
    EXPECT_EQ(f["result"].toString(), "ok");
    EXPECT_EQ(f["values"].toObject(),
              (QJsonObject{{"user", "none"}, {"isdn", "none"}, {"papSet", false}, {"chapSet", false}}));

    ASSERT_EQ(RunCli({"quick", "--router", Addr(0), "--user", "mario.rossi", "--isdn", "0287654321"}, 60000, QString(),
                     With("MARBECK_PASSWORD", "segreto-pap"))
                  .exit,
              0);

    const qsizetype before = sim.output().size();
    const CliResult r = RunCli({"quick", "--router", Addr(0), "--read", "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString();
    EXPECT_EQ(r.Object()["values"].toObject(),
              (QJsonObject{{"user", "mario.rossi"}, {"isdn", "0287654321"}, {"papSet", true}, {"chapSet", true}}));
    // The router's own log: it was logged into and walked, but nothing was set.
    const QString log = Since(sim, before);
    EXPECT_TRUE(log.contains("telnet login ok")) << log.toStdString();
    EXPECT_FALSE(log.contains("menu set")) << log.toStdString();
    EXPECT_FALSE(r.out.contains("segreto-pap"));

    // The line form names the values.
    const CliResult line = RunCli({"quick", "--router", Addr(0), "--read"});
    EXPECT_EQ(line.exit, 0);
    EXPECT_EQ(line.out, Addr(0) + ": Lettura parametri completata - User ID: mario.rossi, N. ISDN: 0287654321, "
                                  "PAP: sì, CHAP: sì\n");
}

// What a router stores is what --read reports, however it paints the screen:
// a router that stored a wrong value shows it, also when its values come
// after the labels and its writes arrive in pieces.
TEST(CliRead, ReadsAWrongStoredValueOnEveryKindOfScreen)
{
    struct Case {
        QStringList simArgs;
    };
    const Case cases[] = {
        {{"--store-wrong"}},
        {{"--store-wrong", "--values-after-labels", "--split-writes"}},
        {{"--store-longer", "--split-writes", "--seed", "7"}},
    };
    int n = 1;
    for (const Case& c : cases) {
        SimProcess sim;
        const QString a = Addr(n++);
        ASSERT_TRUE(sim.start(a, c.simArgs));
        const CliResult w = RunCli({"quick", "--router", a, "--user", "mario", "--isdn", "0212", "--wait", "2", "--json"}, 60000,
                                   QString(), With("MARBECK_PASSWORD", "pw"));
        EXPECT_EQ(w.exit, 7) << w.out.toStdString();
        const CliResult r = RunCli({"quick", "--router", a, "--read", "--json"});
        ASSERT_EQ(r.exit, 0) << c.simArgs.join(' ').toStdString() << r.out.toStdString();
        const QJsonObject v = r.Object()["values"].toObject();
        // The simulator logged what it stored: the read shows exactly that.
        const QString log = sim.output();
        EXPECT_TRUE(log.contains("menu set user " + v["user"].toString() + "\n"))
            << v["user"].toString().toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(log.contains("menu set isdn " + v["isdn"].toString() + "\n")) << v["isdn"].toString().toStdString();
        EXPECT_NE(v["user"].toString(), "mario");
    }
}

TEST(CliRead, FailuresAndUsage)
{
    testing_support::ScopedHome home;
    SimProcess other;
    ASSERT_TRUE(other.start(Addr(5), {"--password", "ALTRA"}));
    const CliResult refused = RunCli({"quick", "--router", Addr(5), "--read", "--json", "--wait", "2"});
    EXPECT_EQ(refused.exit, 5);
    EXPECT_EQ(refused.Object()["status"].toString(), " Password di accesso errata (impostazione loginPassword)");
    EXPECT_FALSE(refused.Object().contains("values"));

    const CliResult nobody = RunCli({"quick", "--router", Addr(6), "--read", "--json", "--wait", "2"});
    EXPECT_EQ(nobody.exit, 5);
    EXPECT_EQ(nobody.Object()["status"].toString(), " Connessione rifiutata dal router");

    // --read writes nothing, so it takes nothing to write.
    for (const QStringList& extra : {QStringList{"--user", "u"}, QStringList{"--isdn", "02"}, QStringList{"--default"},
                                     QStringList{"--password-file", "/dev/null"}})
        EXPECT_EQ(RunCli(QStringList{"quick", "--router", Addr(5), "--read"} + extra).exit, 2) << extra.join(' ').toStdString();
    const CliResult help = RunCli({"quick", "--help"});
    EXPECT_TRUE(help.out.contains("--read")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("MARBECK_LOGIN_PASSWORD")) << help.out.toStdString();
    EXPECT_TRUE(RunCli({"--help"}).out.contains("MARBECK_LOGIN_PASSWORD"));
}

TEST(CliRead, ManyRouters)
{
    SimProcess a, b;
    ASSERT_TRUE(a.start(Addr(7)));
    ASSERT_TRUE(b.start(Addr(8)));
    QTemporaryDir dir;
    WriteFile(dir.filePath("routers"), (Addr(7) + "\n" + Addr(8) + "\n").toUtf8());
    const CliResult r = RunCli({"quick", "--routers", dir.filePath("routers"), "--read", "--json"});
    EXPECT_EQ(r.exit, 0) << r.out.toStdString();
    const QList<QJsonObject> objects = r.Objects();
    ASSERT_EQ(objects.size(), 3) << r.out.toStdString();
    for (const QJsonObject& o : objects.mid(0, 2))
        EXPECT_EQ(o["values"].toObject()["user"].toString(), "none");
    EXPECT_FALSE(a.output().contains("menu set"));
    EXPECT_FALSE(b.output().contains("menu set"));
}

// The routers' login password from the environment wins over the settings
// file's, for every command that logs in; empty counts as unset.
TEST(CliLoginPassword, FromTheEnvironment)
{
    testing_support::ScopedHome home;
    home.writeSettings("[router]\nloginPassword=DAL-FILE\n");
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(9), {"--password", "DA-ENV"}));

    EXPECT_EQ(RunCli({"quick", "--router", Addr(9), "--read", "--wait", "2"}).exit, 5);
    const qsizetype before = sim.output().size();
    const CliResult r =
        RunCli({"quick", "--router", Addr(9), "--read", "--json"}, 60000, QString(), With("MARBECK_LOGIN_PASSWORD", "DA-ENV"));
    EXPECT_EQ(r.exit, 0) << r.out.toStdString();
    // The simulator prints every password it receives: the environment's went.
    EXPECT_TRUE(Since(sim, before).contains("telnet login password DA-ENV\n")) << Since(sim, before).toStdString();

    const CliResult w = RunCli({"quick", "--router", Addr(9), "--default", "--json"}, 60000, QString(),
                               With("MARBECK_LOGIN_PASSWORD", "DA-ENV"));
    EXPECT_EQ(w.exit, 0) << w.out.toStdString();
    EXPECT_EQ(RunCli({"isp-test", "--router", Addr(9), "--wait", "2"}, 60000, QString(),
                     With("MARBECK_LOGIN_PASSWORD", ""))
                  .exit,
              5); // empty: the settings file's, which this router refuses
    EXPECT_FALSE(r.out.contains("DA-ENV"));
    EXPECT_FALSE(r.err.contains("DA-ENV"));
}

TEST(CliAnalyze, HideSecrets)
{
    QTemporaryDir dir;
    const QByteArray head = "System Code version: 4.12\r\nBoot Code version: 2.03\r\n";
    const QByteArray rs1 = "configuration WAN_set-up remote_site_set-up edit_remote_site 1 ";
    const QByteArray tail = "configuration access_set-up console end_load\r\n";
    WriteFile(dir.filePath("old.txt"), head + rs1 + "Outgoing_user_name \"mario\"\r\n" + rs1 +
                                           "Outgoing_PAP_password \"vecchia\"\r\n" + rs1 +
                                           "Outgoing_CHAP_secret none\r\n" + tail);
    WriteFile(dir.filePath("new.txt"), head + rs1 + "Outgoing_user_name \"mario\"\r\n" + rs1 +
                                           "Outgoing_PAP_password \"nuova\"\r\n" + rs1 +
                                           "Outgoing_CHAP_secret \"nuova\"\r\n" + tail);

    const QJsonObject plain = RunCli({"analyze", dir.filePath("old.txt"), "--json"}).Object()["fields"].toObject();
    EXPECT_EQ(plain["Pwd PAP inviata"].toString(), "vecchia");
    const CliResult hidden = RunCli({"analyze", dir.filePath("old.txt"), "--json", "--hide-secrets"});
    const QJsonObject fields = hidden.Object()["fields"].toObject();
    EXPECT_EQ(fields["Pwd PAP inviata"].toString(), "********");
    EXPECT_EQ(fields["Pwd CHAP inviata"].toString(), "<Not set>");
    EXPECT_EQ(fields["User ID inviata"].toString(), "mario");
    EXPECT_FALSE(hidden.out.contains("vecchia"));

    // A changed secret is still a change, without its value.
    const CliResult diff =
        RunCli({"analyze", "--diff", dir.filePath("old.txt"), dir.filePath("new.txt"), "--hide-secrets"});
    EXPECT_EQ(diff.exit, 1);
    EXPECT_TRUE(diff.out.contains("Pwd PAP inviata:         ******** -> ********")) << diff.out.toStdString();
    EXPECT_TRUE(diff.out.contains("Pwd CHAP inviata:        <Not set> -> ********")) << diff.out.toStdString();
    EXPECT_FALSE(diff.out.contains("nuova"));
    EXPECT_FALSE(diff.out.contains("vecchia"));
}

// -o naming a folder: the file is named as --routers names it.
TEST(CliConfig, GetIntoAFolderNamesTheFileByAddressAndDate)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(10)));
    QTemporaryDir dir;
    const QString expected =
        dir.filePath(Addr(10) + "_" + QDate::currentDate().toString("yyyy-MM-dd") + "_config.txt");
    for (const QString& o : {dir.path(), dir.path() + "/"}) {
        QFile::remove(expected);
        const CliResult r = RunCli({"config", "get", "--router", Addr(10), "-o", o, "--json"});
        ASSERT_EQ(r.exit, 0) << r.out.toStdString();
        EXPECT_EQ(r.Object()["file"].toString(), expected);
        EXPECT_TRUE(QFile::exists(expected));
    }
    // A file path stays a file path.
    EXPECT_EQ(RunCli({"config", "get", "--router", Addr(10), "-o", dir.filePath("c.txt")}).exit, 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("c.txt")));
}
