// Ctrl-C (SIGINT) and SIGTERM on marbeck-cli config get / put mid-transfer,
// the built program against marbeck-sim: the router is told the transfer
// ends (a TFTP ERROR), a stopped read leaves no temporary file and the old
// file as it was, and the exit status is 128 + the signal.
#include "CliRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

using testing_support::SimProcess;
using testing_support::WaitFor;

namespace {

QString Addr(int n) { return QString("127.0.16.%1").arg(n); }

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// marbeck-cli running in the background, stopped by the test.
struct Cli {
    QProcess p;
    explicit Cli(const QStringList& args, const QString& cwd = QString())
    {
        p.setProcessEnvironment(cli_test::NoDisplayEnvironment());
        if (!cwd.isEmpty())
            p.setWorkingDirectory(cwd);
        p.start(MARBECK_CLI_PATH, args);
        p.waitForStarted(10000);
    }
    ~Cli() { testing_support::StopChild(p); }
    void Signal(int sig) { ::kill(pid_t(p.processId()), sig); }
    // The exit status, -1 when it did not end by itself in time or was killed.
    int Finish(int timeoutMs = 15000)
    {
        if (!p.waitForFinished(timeoutMs))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString Out() { return QString::fromUtf8(p.readAllStandardOutput()); }
};

// Every name in a folder.
QStringList Names(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// SIGTERM while config get waits for a block that never comes.
TEST(CliStop, SigtermMidReadTellsTheRouterAndKeepsTheOldFile)
{
    SimProcess sim;
    // The router sends the first block, takes its acknowledgement, then falls silent.
    ASSERT_TRUE(sim.start(Addr(1), {"--tftp-stall-after", "1"}));
    QTemporaryDir dir;
    const QString file = dir.filePath("config.txt");
    WriteFile(file, "old contents\n");

    Cli cli({"config", "get", "--router", Addr(1), "-o", file, "--json"});
    ASSERT_TRUE(WaitFor([&] { return sim.output().contains("tftp stalled config.txt"); }, 10000))
        << sim.output().toStdString();
    // Mid-transfer: the temporary file the read fills is there.
    EXPECT_EQ(Names(dir.path()).size(), 2) << Names(dir.path()).join(' ').toStdString();
    cli.Signal(SIGTERM);
    const int exit = cli.Finish();
    EXPECT_EQ(exit, 143);
    const QJsonObject o = cli_test::CliResult{exit, cli.Out(), {}, true}.Object();
    EXPECT_EQ(o["result"].toString(), "terminated");
    EXPECT_EQ(o["status"].toString(), " Sessione abortita.");
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("tftp peer error 0"); }, 3000))
        << sim.output().toStdString();
    // No temporary file left; the old file as it was.
    EXPECT_EQ(Names(dir.path()), QStringList{"config.txt"});
    EXPECT_EQ(ReadAll(file), "old contents\n");
}

// SIGINT (Ctrl-C) while config put waits for an acknowledgement that never comes.
TEST(CliStop, SigintMidWriteTellsTheRouter)
{
    QTemporaryDir root, local;
    SimProcess sim;
    ASSERT_TRUE(sim.start(Addr(2), {"--tftp-root", root.path(), "--tftp-stall-after", "2"}));
    const QString file = local.filePath("nuovo.txt");
    QByteArray body;
    for (int i = 0; i < 400; ++i)
        body += "riga " + QByteArray::number(i) + "\r\n";
    WriteFile(file, body);

    Cli cli({"config", "put", "--router", Addr(2), file});
    ASSERT_TRUE(WaitFor([&] { return sim.output().contains("tftp stalled nuovo.txt"); }, 10000))
        << sim.output().toStdString();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Finish(), 130);
    EXPECT_EQ(cli.Out(), Addr(2) + ": Sessione abortita.\n");
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("tftp peer error 0"); }, 3000))
        << sim.output().toStdString();
    EXPECT_FALSE(sim.output().contains("tftp received")) << sim.output().toStdString();
    EXPECT_FALSE(QFile::exists(root.filePath("nuovo.txt")));
    EXPECT_EQ(ReadAll(file), body);
}

// With --routers the signal to the parent reaches every router's process:
// each router is told, no file is left, and the run ends with 130.
TEST(CliStop, SigintToARoutersRunReachesEveryChild)
{
    SimProcess a, b;
    ASSERT_TRUE(a.start(Addr(3), {"--tftp-stall-after", "1"}));
    ASSERT_TRUE(b.start(Addr(4), {"--tftp-stall-after", "1"}));
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("out"));
    WriteFile(dir.filePath("routers.txt"), (Addr(3) + "\n" + Addr(4) + "\n").toUtf8());

    Cli cli({"config", "get", "--routers", dir.filePath("routers.txt"), "-o", dir.filePath("out"), "-j", "2",
             "--json"});
    ASSERT_TRUE(WaitFor([&] { return a.output().contains("tftp stalled") && b.output().contains("tftp stalled"); },
                        10000))
        << a.output().toStdString() << b.output().toStdString();
    // Only the parent gets it (as from kill, not from the terminal's Ctrl-C
    // that reaches the whole group).
    cli.Signal(SIGINT);
    const int exit = cli.Finish();
    EXPECT_EQ(exit, 130);
    EXPECT_TRUE(WaitFor([&] { return a.output().contains("tftp peer error 0"); }, 3000)) << a.output().toStdString();
    EXPECT_TRUE(WaitFor([&] { return b.output().contains("tftp peer error 0"); }, 3000)) << b.output().toStdString();
    const QList<QJsonObject> objects = cli_test::CliResult{exit, cli.Out(), {}, true}.Objects();
    ASSERT_EQ(objects.size(), 3);
    for (const QJsonObject& o : objects.mid(0, 2))
        EXPECT_EQ(o["exit"].toInt(), 130) << QJsonDocument(o).toJson().toStdString();
    EXPECT_EQ(objects.last()["failed"].toInt(), 2);
    EXPECT_TRUE(Names(dir.filePath("out")).isEmpty()) << Names(dir.filePath("out")).join(' ').toStdString();
}

// The --help of each command that stops this way says so, with the statuses.
TEST(CliStop, HelpNamesTheStatuses)
{
    for (const QStringList& args : {QStringList{"config", "get", "--help"}, QStringList{"config", "put", "--help"},
                                    QStringList{"upgrade", "--help"}, QStringList{"--help"}}) {
        const cli_test::CliResult r = cli_test::RunCli(args);
        EXPECT_EQ(r.exit, 0);
        EXPECT_TRUE(r.out.contains("130") && r.out.contains("143") && r.out.contains("SIGTERM"))
            << args.join(' ').toStdString() << "\n" << r.out.toStdString();
    }
}
