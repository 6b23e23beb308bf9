// marbeck-cli config get / config put / ping against marbeck-sim and the
// kernel's echo reply, for one router and for a list of them.
#include "CliRun.h"

#include "support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace cli_test;
using testing_support::SimProcess;

namespace {

// Addresses of this program: 127.0.15.x.
QString Addr(int n) { return QString("127.0.15.%1").arg(n); }

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(CliConfig, GetReadsTheRoutersConfigTxt)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(1)));
    QTemporaryDir dir;
    const QString file = dir.filePath("saved.txt");
    const CliResult r = RunCli({"config", "get", "--router", Addr(1), "-o", file, "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject o = r.Object();
    EXPECT_EQ(o["status"].toString(), " File ricevuto.");
    EXPECT_EQ(o["router"].toString(), Addr(1));
    EXPECT_EQ(o["result"].toString(), "ok");
    EXPECT_GT(o["bytes"].toInt(), 0);
    // No progress on stderr: it is not a terminal here.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // What came is a whole config.txt: the analyzer meets its end marker.
    const CliResult a = RunCli({"analyze", file, "--json"});
    EXPECT_EQ(a.exit, 0);
    EXPECT_TRUE(a.Object()["complete"].toBool());

    // The text form: the router and the status as the TFTP window shows it.
    const CliResult t = RunCli({"config", "get", "--router", Addr(1), "-o", file});
    EXPECT_EQ(t.exit, 0);
    EXPECT_EQ(t.out, Addr(1) + ": File ricevuto.\n");

    // Octet mode brings the same bytes.
    const QString binary = dir.filePath("binary.txt");
    EXPECT_EQ(RunCli({"config", "get", "--router", Addr(1), "-o", binary, "--binary"}).exit, 0);
    EXPECT_EQ(ReadAll(binary), ReadAll(file));
}

TEST(CliConfig, GetFailuresEndWithTheirStatusAndLeaveTheFileAlone)
{
    SimProcess silent, refusing;
    ASSERT_TRUE(silent.start(Addr(2), {"--tftp-ignore-requests"}));
    ASSERT_TRUE(refusing.start(Addr(3), {"--tftp-refuse", "2:Access violation"}));
    QTemporaryDir dir;
    const QString file = dir.filePath("config.txt");
    WriteFile(file, "old contents\n");

    const CliResult s = RunCli({"config", "get", "--router", Addr(2), "-o", file, "--wait", "1", "--json"});
    EXPECT_EQ(s.exit, 4);
    EXPECT_EQ(s.Object()["status"].toString(), " Timeout, chiusura connessione...");
    EXPECT_EQ(s.Object()["result"].toString(), "silent");

    const CliResult e = RunCli({"config", "get", "--router", Addr(3), "-o", file, "--json"});
    EXPECT_EQ(e.exit, 6);
    EXPECT_TRUE(e.Object()["status"].toString().startsWith(" Error, Access violati")) << e.out.toStdString();

    EXPECT_EQ(ReadAll(file), "old contents\n");

    // A folder that does not exist: refused before anything is sent.
    const CliResult l = RunCli({"config", "get", "--router", Addr(2), "-o", dir.filePath("no/such/dir/c.txt")});
    EXPECT_EQ(l.exit, 3);
    // The time-out's read (its request possibly repeated, always from its
    // one port) was the only transfer the silent router saw.
    QSet<QString> clients;
    for (const QString& line : silent.output().split('\n'))
        if (line.startsWith("tftp rrq "))
            clients.insert(line.section(' ', -1));
    EXPECT_EQ(clients.size(), 1) << silent.output().toStdString();
}

TEST(CliConfig, PutWritesTheFileUnderItsName)
{
    QTemporaryDir root, local;
    SimProcess sim, refusing;
    ASSERT_TRUE(sim.start(Addr(4), {"--tftp-root", root.path()}));
    ASSERT_TRUE(refusing.start(Addr(5)));
    const QString file = local.filePath("nuovo.txt");
    QByteArray body;
    for (int i = 0; i < 300; ++i)
        body += "riga " + QByteArray::number(i) + "\r\n";
    WriteFile(file, body);

    const CliResult r = RunCli({"config", "put", "--router", Addr(4), file, "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.Object()["status"].toString(), " Trasmissione terminata.");
    EXPECT_EQ(ReadAll(root.filePath("nuovo.txt")), body);

    // Without a folder for writes the simulator answers with a TFTP ERROR.
    const CliResult e = RunCli({"config", "put", "--router", Addr(5), file, "--json"});
    EXPECT_EQ(e.exit, 6);
    EXPECT_TRUE(e.Object()["status"].toString().startsWith(" Error, ")) << e.out.toStdString();

    const CliResult missing = RunCli({"config", "put", "--router", Addr(4), local.filePath("none.txt")});
    EXPECT_EQ(missing.exit, 3);
    EXPECT_TRUE(missing.out.contains("Errore file locale")) << missing.out.toStdString();

    const CliResult usage = RunCli({"config", "put", file});
    EXPECT_EQ(usage.exit, 2);

    // A file that is not text goes only in binary mode, unaltered.
    const QString image = local.filePath("firmware.bin");
    QByteArray bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += char(i * 7 % 256);
    WriteFile(image, bytes);
    const CliResult ascii = RunCli({"config", "put", "--router", Addr(4), image});
    EXPECT_EQ(ascii.exit, 2);
    EXPECT_TRUE(ascii.err.contains("--binary")) << ascii.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath("firmware.bin")));
    EXPECT_EQ(RunCli({"config", "put", "--router", Addr(4), image, "--binary"}).exit, 0);
    EXPECT_EQ(ReadAll(root.filePath("firmware.bin")), bytes);
}

TEST(CliPing, EchoesFromTheKernelAndABadAddress)
{
    const CliResult r = RunCli({"ping", "127.0.0.1", "-c", "2", "--json"});
    ASSERT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject o = r.Object();
    EXPECT_EQ(o["status"].toString(), "Ping Ok");
    EXPECT_EQ(o["sent"].toInt(), 2);
    EXPECT_EQ(o["received"].toInt(), 2);
    EXPECT_EQ(o["roundTripMs"].toArray().size(), 2);

    // A malformed address sends nothing and is the user's mistake.
    const CliResult bad = RunCli({"ping", "127.0.0.300", "-c", "1", "--json"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_EQ(bad.Object()["received"].toInt(), 0);

    for (const QStringList& args : {QStringList{"ping"}, QStringList{"ping", "127.0.0.1", "-c", "0"},
                                    QStringList{"ping", "127.0.0.1", "--timeout", "x"}})
        EXPECT_EQ(RunCli(args).exit, 2) << args.join(' ').toStdString();
}

// Twenty routers from one list, four at a time: fourteen that answer, three
// that refuse with a TFTP error, three with nobody there. Every router is
// reported once, the failing ones never stop the others.
TEST(CliRouters, ConfigGetFromTwentyRouters)
{
    std::map<QString, int> expected; // router -> exit status
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < 17; ++i) {
        const QString a = Addr(20 + i);
        const bool refuse = i % 5 == 4;
        sims.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(sims.back()->start(a, refuse ? QStringList{"--tftp-refuse", "2:Access violation"} : QStringList{}));
        expected[a] = refuse ? 6 : 0;
    }
    for (int i = 0; i < 3; ++i)
        expected[Addr(40 + i)] = 4;

    QTemporaryDir dir;
    QByteArray list = "# the routers of the tests\n\n";
    for (const auto& [a, code] : expected)
        list += a.toUtf8() + (code == 4 ? "   # nobody here\n" : "\n");
    WriteFile(dir.filePath("routers.txt"), list);
    QDir().mkpath(dir.filePath("out"));

    const CliResult r = RunCli({"config", "get", "--routers", dir.filePath("routers.txt"), "-o", dir.filePath("out"),
                                "-j", "4", "--wait", "1", "--json"},
                               120000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit, 8) << r.err.toStdString();
    const QList<QJsonObject> objects = r.Objects();
    ASSERT_EQ(objects.size(), 21) << r.out.toStdString();

    std::map<QString, int> seen;
    for (const QJsonObject& o : objects.mid(0, 20)) {
        const QString a = o["router"].toString();
        EXPECT_EQ(seen.count(a), 0u) << a.toStdString();
        seen[a] = o["exit"].toInt();
        if (o["exit"].toInt() == 0) {
            // Named by address and date, in the folder given.
            const QString name = a + "_" + QDate::currentDate().toString("yyyy-MM-dd") + "_config.txt";
            EXPECT_EQ(o["file"].toString(), dir.filePath("out/" + name));
            EXPECT_FALSE(ReadAll(dir.filePath("out/" + name)).isEmpty());
        }
    }
    EXPECT_EQ(seen, expected);

    const QJsonObject summary = objects.last();
    EXPECT_EQ(summary["routers"].toInt(), 20);
    EXPECT_EQ(summary["ok"].toInt(), 14);
    EXPECT_EQ(summary["failed"].toInt(), 6);
    EXPECT_EQ(summary["failedRouters"].toArray().size(), 6);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files).size(), 14);
}

TEST(CliRouters, PingEveryRouterOfTheListAndSummary)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("routers.txt"), "127.0.15.60\n127.0.15.61 # second\n#127.0.15.62\n127.0.15.300\n");
    const CliResult r = RunCli({"ping", "--routers", dir.filePath("routers.txt"), "-c", "1"});
    EXPECT_EQ(r.exit, 8);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(lines.contains("127.0.15.60: Ping Ok (1/1)"));
    EXPECT_TRUE(lines.contains("127.0.15.61: Ping Ok (1/1)"));
    EXPECT_EQ(lines.filter(QRegularExpression("^127\\.0\\.15\\.300: ")).size(), 1);
    EXPECT_EQ(lines.last(), "Router: 3, riusciti: 2, falliti: 1 (127.0.15.300)");
}

// A line of the list is an address and nothing else: not an option of the
// child, not a path out of the folder.
TEST(CliRouters, HostileLinesStayAddresses)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("out"));
    WriteFile(dir.filePath("routers.txt"), "--help\n../../escape\n-o/tmp/x\n");
    const CliResult r = RunCli({"config", "get", "--routers", dir.filePath("routers.txt"), "-o", dir.filePath("out"),
                                "--wait", "1", "--json"});
    EXPECT_EQ(r.exit, 8);
    const QList<QJsonObject> objects = r.Objects();
    ASSERT_EQ(objects.size(), 4) << r.out.toStdString();
    const QString out = QDir::cleanPath(QFileInfo(dir.filePath("out")).absoluteFilePath());
    for (const QJsonObject& o : objects.mid(0, 3)) {
        EXPECT_NE(o["exit"].toInt(), 0);
        // Every child ran as config get and named its file: one right in the
        // folder, whatever ".." or "/" the line held.
        ASSERT_TRUE(o.contains("file")) << QJsonDocument(o).toJson().toStdString();
        const QFileInfo file(QDir::cleanPath(QFileInfo(o["file"].toString()).absoluteFilePath()));
        EXPECT_EQ(file.absolutePath().toStdString(), out.toStdString());
    }
    EXPECT_EQ(objects.last()["failed"].toInt(), 3);

    const CliResult p = RunCli({"ping", "--routers", dir.filePath("routers.txt"), "-c", "1", "--json"});
    EXPECT_EQ(p.exit, 8);
    EXPECT_EQ(p.Objects().size(), 4);
    EXPECT_FALSE(p.out.contains("Usage:"));
}

TEST(CliRouters, UnreadableListOrBadParallelCount)
{
    for (const char* j : {"0", "x", "65"})
        EXPECT_EQ(RunCli({"ping", "--routers", "/nonexistent/routers.txt", "-j", j}).exit, 2) << j;
    EXPECT_EQ(RunCli({"config", "get", "--routers", "/nonexistent/routers.txt"}).exit, 3);
    EXPECT_EQ(RunCli({"ping", "--routers", "/nonexistent/routers.txt"}).exit, 3);
    EXPECT_EQ(RunCli({"config", "get", "--routers", "/nonexistent", "--router", "127.0.15.1"}).exit, 2);
}

// Progress goes to stderr when it is a terminal (here a pty), and only then.
TEST(CliConfig, ProgressOnATerminal)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(7)));
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    QTemporaryDir dir;
    QProcess p;
    p.setProcessEnvironment(NoDisplayEnvironment());
    p.setStandardErrorFile(QString::fromLatin1(name));
    p.start(MARBECK_CLI_PATH, {"config", "get", "--router", Addr(7), "-o", dir.filePath("c.txt")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), Addr(7) + ": File ricevuto.\n");
    QByteArray seen;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, n);
    close(master);
    close(slave);
    EXPECT_TRUE(seen.contains(" Apertura connessione...")) << seen.toStdString();
    EXPECT_TRUE(seen.contains(" File ricevuto.")) << seen.toStdString();
}
