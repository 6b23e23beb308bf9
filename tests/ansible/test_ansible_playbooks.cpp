// The collection marbeck.lan in real playbooks (-f 4) against several
// simulated routers: backups, the internet access, the firmware, facts.
// Each router is judged by its simulator's own log.
#include "AnsibleRun.h"

#include <QDate>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ansible_test;

namespace {

// Addresses of this program: 127.0.48.x.
QString Addr(int n) { return QString("127.0.48.%1").arg(n); }

QString Today() { return QDate::currentDate().toString("yyyy-MM-dd"); }

// The router's config.txt as Debian's TFTP client reads it (octet mode):
// what a backup must hold, byte for byte.
QByteArray FetchWithTftp(AnsibleWorld& w, const QString& address, const QString& name)
{
    const QString local = w.Path(name);
    QFile::remove(local);
    const RunResult r = w.Run("tftp", {"-m", "binary", address, "-c", "get", "config.txt", local},
                              QProcessEnvironment::systemEnvironment(), 20000);
    EXPECT_EQ(r.exit, 0) << r.Both().toStdString();
    return ReadAll(local);
}

int CommitCount(AnsibleWorld& w, const QString& repo)
{
    const RunResult r =
        w.Run("git", {"-C", repo, "rev-list", "--count", "HEAD"}, QProcessEnvironment::systemEnvironment());
    return r.exit == 0 ? r.out.trimmed().toInt() : 0;
}

// The recap line of a host in the default callback's output.
QString Recap(const QString& out, const QString& host)
{
    const QRegularExpression line("^" + QRegularExpression::escape(host) + "\\s+:\\s+(.*)$",
                                  QRegularExpression::MultilineOption);
    return line.match(out).captured(1).simplified();
}

} // namespace

// The README's nightly backup: four routers, one of them silent, -f 4.
// The first run writes one file a router, byte for byte the router's
// config.txt, and commits; the second changes nothing; a router changed in
// between (and one whose newest backup is from an earlier day, same
// content) shows exactly that router changed, with the analyzer's diff.
TEST(AnsibleBackup, SeveralRoutersOneSilentIdempotentWithDiff)
{
    AnsibleWorld w;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(w.Sim(Addr(i)).process());
    ASSERT_TRUE(w.Sim(Addr(4), {"--tftp-ignore-requests"}).process());
    const QString inventory =
        w.Inventory({{"r1", Addr(1)}, {"r2", Addr(2)}, {"r3", Addr(3)}, {"silent", Addr(4)}});
    const QString repo = w.Path("backup");
    const QStringList args{"-f", "4", "-i", inventory, Examples() + "/backup-nightly.yml",
                           "-e", "marbeck_backup_repo=" + repo, "-e", "marbeck_wait=2"};
    const QString task = "Read config.txt";
    auto fileOf = [&](int i) { return repo + "/" + Addr(i) + "_" + Today() + "_config.txt"; };

    const RunResult first = w.Playbook(args);
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.exit, 2) << first.Both().toStdString(); // a host failed
    for (int i = 1; i <= 3; ++i) {
        const QJsonObject r = first.Task(task, "r" + QString::number(i));
        EXPECT_TRUE(r["changed"].toBool()) << first.out.toStdString();
        EXPECT_EQ(r["backup_path"].toString(), fileOf(i));
        EXPECT_EQ(ReadAll(fileOf(i)), FetchWithTftp(w, Addr(i), "tftp.txt")) << i;
        EXPECT_EQ(QFileInfo(fileOf(i)).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
    const QJsonObject silent = first.Task(task, "silent");
    EXPECT_TRUE(silent["failed"].toBool());
    EXPECT_EQ(silent["msg"].toString(), " Timeout, chiusura connessione...");
    EXPECT_EQ(silent["rc"].toInt(), 4);
    EXPECT_FALSE(QFile::exists(fileOf(4)));
    EXPECT_EQ(CommitCount(w, repo), 1);
    EXPECT_EQ(first.Task("Commit", "localhost")["changed"].toBool(), true);

    const RunResult second = w.Playbook(args);
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(second.Task(task, "r" + QString::number(i))["changed"].toBool()) << second.out.toStdString();
    EXPECT_EQ(second.Task(task, "r1")["backup_path"].toString(), fileOf(1));
    EXPECT_TRUE(second.Task(task, "silent")["failed"].toBool());
    EXPECT_FALSE(second.Task("Commit", "localhost")["changed"].toBool());
    EXPECT_EQ(CommitCount(w, repo), 1);

    // Between two runs: r1's newest backup turns out to be from an earlier
    // day, with the same content; r2 gets another user and password.
    const QString older = repo + "/" + Addr(1) + "_2026-01-02_config.txt";
    ASSERT_TRUE(QFile::rename(fileOf(1), older));
    QProcessEnvironment env = w.Environment();
    env.insert("MARBECK_PASSWORD", "pap-di-r2");
    ASSERT_EQ(w.Run(MARBECK_CLI_PATH, {"quick", "--router", Addr(2), "--user", "utente.r2", "--isdn", "0299"}, env).exit, 0);
    const QByteArray beforeR2 = ReadAll(fileOf(2));

    // Check mode: shown as a change, nothing written.
    const RunResult check = w.Playbook(args + QStringList{"--check", "--diff"});
    EXPECT_TRUE(check.Task(task, "r2")["changed"].toBool()) << check.out.toStdString();
    EXPECT_FALSE(check.Task(task, "r1")["changed"].toBool());
    EXPECT_EQ(check.Task(task, "r1")["backup_path"].toString(), older);
    EXPECT_EQ(ReadAll(fileOf(2)), beforeR2);
    const QJsonArray changes = check.Task(task, "r2")["changes"].toArray();
    EXPECT_TRUE(changes.contains(QJsonObject{{"label", "User ID inviata"}, {"old", "<Not set>"}, {"new", "utente.r2"}}))
        << check.out.toStdString();

    // Diff mode as the operator reads it (the default output).
    const RunResult third = w.Playbook(args + QStringList{"--diff"}, false);
    EXPECT_EQ(Recap(third.out, "r1"), "ok=1 changed=0 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0")
        << third.out.toStdString();
    EXPECT_EQ(Recap(third.out, "r2"), "ok=1 changed=1 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0");
    EXPECT_EQ(Recap(third.out, "r3"), "ok=1 changed=0 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0");
    EXPECT_TRUE(third.out.contains("-User ID inviata: <Not set>\n")) << third.out.toStdString();
    EXPECT_TRUE(third.out.contains("+User ID inviata: utente.r2\n"));
    EXPECT_TRUE(third.out.contains("+Numero ISDN: 0299\n"));
    EXPECT_TRUE(third.out.contains("+Pwd PAP inviata: ********\n"));
    EXPECT_FALSE(third.Both().contains("pap-di-r2")); // the analyzer's secret stays masked
    EXPECT_EQ(ReadAll(fileOf(2)), FetchWithTftp(w, Addr(2), "tftp2.txt"));
    EXPECT_TRUE(ReadAll(fileOf(2)).contains("utente.r2"));
    EXPECT_FALSE(QFile::exists(fileOf(1))); // r1 unchanged: nothing written for it
    EXPECT_EQ(CommitCount(w, repo), 2);
    const RunResult log = w.Run("git", {"-C", repo, "show", "--stat", "HEAD"}, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(log.out.contains(Addr(2) + "_" + Today() + "_config.txt")) << log.out.toStdString();
    EXPECT_FALSE(log.out.contains(Addr(3) + "_")) << log.out.toStdString();
}

namespace {

const QByteArray kIspPassword = "Isp-Segreto-91";
const QByteArray kLoginPassword = "Login-Segreta-37";

// The README's isp.yml: the values in the clear, the secrets encrypted with
// ansible-vault encrypt_string --stdin-name, as the README shows.
void WriteIspVars(AnsibleWorld& w)
{
    ASSERT_TRUE(WriteFile(w.Path("vault-pass"), "vault-test-passphrase\n"));
    QByteArray vars = "isp_user: mario.rossi\nisp_number: \"0287654321\"\n";
    for (const auto& [name, secret] : {std::pair<QString, QByteArray>{"isp_password", kIspPassword},
                                       std::pair<QString, QByteArray>{"router_login_password", kLoginPassword}}) {
        const RunResult r = w.Run("ansible-vault",
                                  {"encrypt_string", "--vault-password-file", w.Path("vault-pass"), "--stdin-name", name},
                                  w.Environment(), 60000, false, secret);
        ASSERT_EQ(r.exit, 0) << r.Both().toStdString();
        ASSERT_TRUE(r.out.contains("$ANSIBLE_VAULT")) << r.out.toStdString();
        ASSERT_FALSE(r.out.contains(secret));
        vars += r.out.toUtf8() + "\n";
    }
    // The playbook reads isp.yml beside itself.
    ASSERT_TRUE(QFile::copy(Examples() + "/access.yml", w.Path("access.yml")));
    ASSERT_TRUE(WriteFile(w.Path("isp.yml"), vars));
}

} // namespace

// The README's access playbook on four routers (login password and ISP
// password from Ansible Vault): check mode changes nothing; the first run
// sends to every router and the one that stores a wrong value fails alone;
// the second run (at -vvv) types no value into any router; no secret shows
// in any output or on any process's command line.
TEST(AnsibleAccess, IdempotentWithCheckModeAWrongValueAndNoSecretShown)
{
    AnsibleWorld w;
    const QStringList login{"--password", QString::fromUtf8(kLoginPassword)};
    for (int i = 11; i <= 13; ++i)
        ASSERT_TRUE(w.Sim(Addr(i), login).process());
    ASSERT_TRUE(w.Sim(Addr(14), login + QStringList{"--store-wrong"}).process());
    WriteIspVars(w);
    const QString inventory =
        w.Inventory({{"a11", Addr(11)}, {"a12", Addr(12)}, {"a13", Addr(13)}, {"wrong", Addr(14)}});
    const QStringList args{"-f", "4", "-i", inventory, "access.yml", "--vault-password-file", "vault-pass",
                           "-e", "marbeck_wait=3"};
    const QString task = "User, password and ISDN number of remote site 1";
    const QStringList hosts{"a11", "a12", "a13", "wrong"};
    const QList<QByteArray> secrets{kIspPassword, kLoginPassword};

    // Check mode with diff: every router would change; nothing is set.
    const RunResult check = w.Playbook(args + QStringList{"--check", "--diff"});
    ASSERT_TRUE(check.finished);
    EXPECT_EQ(check.exit, 0) << check.Both().toStdString();
    for (const QString& h : hosts) {
        const QJsonObject r = check.Task(task, h);
        EXPECT_TRUE(r["changed"].toBool()) << h.toStdString() << check.out.toStdString();
        EXPECT_EQ(r["before"].toObject()["user"].toString(), "none");
    }
    for (auto& s : w.sims) {
        EXPECT_TRUE(s->output().contains("telnet login ok")) << s->output().toStdString();
        EXPECT_FALSE(s->output().contains("menu set")) << s->output().toStdString();
    }

    // The first run, every process's command line watched meanwhile.
    CommandLineWatch watch(secrets, w.SimPids());
    const RunResult first = w.Playbook(args);
    watch.Stop();
    EXPECT_TRUE(watch.Hits().isEmpty()) << watch.Hits().join('\n').toStdString();
    EXPECT_GT(watch.ProcessesSeen(), 10); // ansible-playbook, its workers, python modules, marbeck-cli
    EXPECT_EQ(first.exit, 2) << first.Both().toStdString();
    for (const QString h : {"a11", "a12", "a13"}) {
        const QJsonObject r = first.Task(task, h);
        EXPECT_TRUE(r["changed"].toBool()) << h.toStdString() << first.out.toStdString();
        EXPECT_FALSE(r["failed"].toBool());
        EXPECT_EQ(r["status"].toString(), " Verifica parametri corretta");
    }
    const QJsonObject wrong = first.Task(task, "wrong");
    EXPECT_TRUE(wrong["failed"].toBool()) << first.out.toStdString();
    EXPECT_EQ(wrong["msg"].toString(), " Verifica User Id fallita!");
    EXPECT_EQ(wrong["rc"].toInt(), 7);
    for (int i = 11; i <= 13; ++i) {
        const QString log = w.bySimAddress[Addr(i)]->output();
        EXPECT_TRUE(log.contains("menu set user mario.rossi\n")) << log.toStdString();
        EXPECT_TRUE(log.contains("menu set isdn 0287654321\n"));
    }

    // The second run, at -vvv, in the default output.
    std::map<QString, qsizetype> logFrom;
    for (int i = 11; i <= 13; ++i)
        logFrom[Addr(i)] = w.bySimAddress[Addr(i)]->output().size();
    CommandLineWatch watch2(secrets, w.SimPids());
    const RunResult second = w.Playbook(args + QStringList{"-vvv"}, false);
    watch2.Stop();
    EXPECT_TRUE(watch2.Hits().isEmpty()) << watch2.Hits().join('\n').toStdString();
    EXPECT_EQ(second.exit, 2) << second.Both().toStdString();
    for (const QString h : {"a11", "a12", "a13"})
        EXPECT_EQ(Recap(second.out, h), "ok=1 changed=0 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0")
            << second.out.toStdString();
    EXPECT_EQ(Recap(second.out, "wrong"), "ok=0 changed=0 unreachable=0 failed=1 skipped=0 rescued=0 ignored=0");
    for (int i = 11; i <= 13; ++i) {
        const QString log = w.bySimAddress[Addr(i)]->output().mid(logFrom[Addr(i)]);
        EXPECT_TRUE(log.contains("telnet login ok")) << log.toStdString(); // it was read ...
        EXPECT_FALSE(log.contains("menu set")) << log.toStdString();       // ... and nothing set
    }
    // -vvv shows the module's arguments: the secrets masked.
    EXPECT_TRUE(second.out.contains("\"password\": \"VALUE_SPECIFIED_IN_NO_LOG_PARAMETER\"")) << second.out.toStdString();
    for (const RunResult* r : {&check, &first, &second})
        for (const QByteArray& s : secrets)
            EXPECT_FALSE(r->Both().toUtf8().contains(s)) << s.toStdString();
}

// The firmware: check mode touches no router; a router that already runs
// the version is left alone (its config.txt read, nothing else); the other
// is flashed under telnet control, followed through the simulator's UDP
// echo ([upgrade] echoPort in the settings file).
TEST(AnsibleFirmware, VersionThereIsSkippedOtherIsFlashedOverTelnet)
{
    AnsibleWorld w;
    w.home.writeSettings("[upgrade]\nechoPort=7\nloginSeconds=5\nrestartSeconds=8\nflashSeconds=8\n");
    QDir(w.Path("recv21")).mkpath(".");
    QDir(w.Path("recv22")).mkpath(".");
    for (int i : {21, 22})
        ASSERT_TRUE(w.Sim(Addr(i), {"--echo-port", "7", "--load-dir", w.Path(QString("recv%1").arg(i)),
                                    "--load-restart-ms", "1500", "--load-step-ms", "300"})
                        .process());
    QByteArray image(40000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 31 + (i >> 9)) & 0xff);
    ASSERT_TRUE(WriteFile(w.Path("OPCODE.B"), image));
    // Both routers run 4.12 (their config.txt says so); r21 is asked for
    // 4.12, r22 for 4.13.
    const QString inventory = w.Inventory({{"r21", Addr(21)}, {"r22", Addr(22)}});
    QDir(w.Path("host_vars")).mkpath(".");
    WriteFile(w.Path("host_vars/r21.yml"), "want_version: \"4.12\"\n");
    WriteFile(w.Path("host_vars/r22.yml"), "want_version: \"4.13\"\n");
    const QStringList args{"-f", "4", "-i", inventory, Playbooks() + "/firmware.yml", "-e",
                           "opcode_file=" + w.Path("OPCODE.B")};
    const QString task = "Operating code";

    const RunResult check = w.Playbook(args + QStringList{"--check"});
    EXPECT_EQ(check.exit, 0) << check.Both().toStdString();
    EXPECT_TRUE(check.Task(task, "r22")["changed"].toBool()) << check.out.toStdString();
    for (auto& s : w.sims) {
        EXPECT_FALSE(s->output().contains("telnet connect")) << s->output().toStdString();
        EXPECT_FALSE(s->output().contains("tftp rrq")) << s->output().toStdString();
    }

    const RunResult run = w.Playbook(args);
    EXPECT_EQ(run.exit, 0) << run.Both().toStdString();
    const QJsonObject skipped = run.Task(task, "r21");
    EXPECT_FALSE(skipped["changed"].toBool()) << run.out.toStdString();
    EXPECT_EQ(skipped["version_before"].toString(), "4.12");
    const QString log21 = w.bySimAddress[Addr(21)]->output();
    EXPECT_TRUE(log21.contains("tftp rrq config.txt")) << log21.toStdString();
    EXPECT_FALSE(log21.contains("telnet connect")) << log21.toStdString();
    EXPECT_FALSE(log21.contains("load")) << log21.toStdString();
    EXPECT_TRUE(QDir(w.Path("recv21")).isEmpty());

    const QJsonObject flashed = run.Task(task, "r22");
    EXPECT_TRUE(flashed["changed"].toBool()) << run.out.toStdString();
    EXPECT_EQ(flashed["status"].toString(), " Aggiornamento concluso. ");
    EXPECT_EQ(flashed["version_before"].toString(), "4.12");
    EXPECT_GT(flashed["statuses"].toArray().size(), 3);
    const QString log22 = w.bySimAddress[Addr(22)]->output();
    EXPECT_TRUE(log22.contains("load echo down")) << log22.toStdString(); // followed by UDP echo
    EXPECT_TRUE(log22.contains("load operational"));
    EXPECT_EQ(ReadAll(w.Path("recv22/OPCODE.B")), image);
}

// The analyzer's fields as facts; marbeck-cli given by cli_path when it is
// not on PATH, and a clear failure when it is nowhere.
TEST(AnsibleFacts, FieldsAsFactsAndTheCliPath)
{
    AnsibleWorld w;
    ASSERT_TRUE(w.Sim(Addr(31)).process());
    QProcessEnvironment quickEnv = w.Environment();
    quickEnv.insert("MARBECK_PASSWORD", "pap-dei-fatti");
    ASSERT_EQ(w.Run(MARBECK_CLI_PATH, {"quick", "--router", Addr(31), "--user", "fatti", "--isdn", "0311"}, quickEnv).exit, 0);
    const QString inventory = w.Inventory({{"f31", Addr(31)}});
    const QProcessEnvironment noCli = w.Environment(false);

    const qsizetype logFrom = w.bySimAddress[Addr(31)]->output().size();
    const RunResult r = w.Playbook({"-i", inventory, Playbooks() + "/facts.yml", "-e",
                                    QString("marbeck_cli=") + MARBECK_CLI_PATH},
                                   true, 60000, &noCli);
    EXPECT_EQ(r.exit, 0) << r.Both().toStdString();
    const QJsonObject facts = r.Task("Read the settings", "f31")["ansible_facts"].toObject()["marbeck"].toObject();
    EXPECT_EQ(facts["device"].toString(), "MLAN") << r.out.toStdString();
    EXPECT_EQ(facts["system_code_version"].toString(), "4.12");
    EXPECT_EQ(facts["boot_code_version"].toString(), "2.03");
    EXPECT_EQ(facts["remote_site_1"].toObject()["user"].toString(), "fatti");
    EXPECT_EQ(facts["remote_site_1"].toObject()["isdn_number"].toString(), "0311");
    EXPECT_EQ(facts["remote_site_1"].toObject()["pap_password"].toString(), "********");
    EXPECT_EQ(facts["fields"].toObject()["Device:"].toString(), "MLAN");
    EXPECT_TRUE(facts["complete"].toBool());
    EXPECT_FALSE(r.Task("Read the settings", "f31")["changed"].toBool());
    EXPECT_FALSE(r.out.contains("pap-dei-fatti"));
    // The facts are there for the next task.
    EXPECT_EQ(r.Task("Show the firmware", "f31")["msg"].toString(), "f31: 4.12");
    // Only config.txt was read: no telnet session, nothing set.
    EXPECT_FALSE(w.bySimAddress[Addr(31)]->output().mid(logFrom).contains("telnet connect"));

    // Without cli_path and not on PATH: the task says what is missing.
    const RunResult missing = w.Playbook({"-i", inventory, Playbooks() + "/facts.yml"}, true, 60000, &noCli);
    EXPECT_EQ(missing.exit, 2);
    EXPECT_TRUE(missing.Task("Read the settings", "f31")["msg"].toString().contains("marbeck-cli was not found on PATH"))
        << missing.out.toStdString();
}
