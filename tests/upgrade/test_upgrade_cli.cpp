// marbeck-cli upgrade against marbeck-sim, run as a user runs it: the built
// program, its settings file in a temporary HOME, no display. It binds the
// upgrade's local UDP port, so it lives with the upgrade's tests.
#include "cli/CliRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using cli_test::RunCli;
using testing_support::SimProcess;

namespace {

// Two distinct loopback addresses for the simulated router, one per control path, both separate
// from the TFTP window tests' address.
const char* kTelnetRouter = "127.0.41.1";
const char* kSerialRouter = "127.0.41.2";
// Exact final status of a successful run, with its leading and trailing spaces, as the JSON and
// the plain output give it.
const char* kDone = " Aggiornamento concluso. ";

// Deterministic test bytes. The i>>7 term adds 1 every 128 bytes, so bytes 512 apart differ, e.g.
// index 0 is 0 and index 512 is 4; a TFTP block that is repeated or out of place makes the
// received file compare unequal.
QByteArray Pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 29 + (i >> 7)) & 0xff);
    return b;
}

class UpgradeCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString recv;
    SimProcess sim;
    std::unique_ptr<testing_support::ScopedHome> home;

    void SetUp() override
    {
        // Directory where the simulator stores each file the router receives, passed to it as
        // --load-dir.
        recv = dir.filePath("recv");
        QDir().mkpath(recv);
        home = std::make_unique<testing_support::ScopedHome>();
        // The router is seen going and coming back through the simulator's
        // UDP echo (on loopback the kernel itself answers every ICMP echo).
        home->writeSettings("[upgrade]\nechoPort=7\nloginSeconds=5\nrestartSeconds=8\nflashSeconds=8\n");
    }
    // Stopping the simulator frees its address and ports for the next test.
    void TearDown() override { sim.stop(); }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // Returns the file's full path inside the temporary directory, ready to pass to --boot or
        // --opcode.
        return f.fileName();
    }
    // extra is appended after the defaults, e.g. {"--password", "ALTRA"} to make the router refuse
    // the program's login.
    bool StartTelnetSim(const QStringList& extra = {})
    {
        return sim.start(kTelnetRouter, QStringList{"--echo-port", "7", "--load-dir", recv, "--load-restart-ms",
                                                    "1500", "--load-step-ms", "300"} + extra);
    }
    // Path the simulator is given with --serial-link and the program is given with --serial.
    QString Link() const { return dir.filePath("ttyRouter"); }
    bool StartSerialSim(const QStringList& extra = {})
    {
        return sim.start(kSerialRouter, QStringList{"--serial-link", Link(), "--load-dir", recv,
                                                    "--load-restart-ms", "300", "--load-step-ms", "120"} + extra);
    }
    QByteArray Received(const QString& name) const
    {
        QFile f(recv + "/" + name);
        // An empty array both when the file was never received and when it is empty; the tests
        // expecting no transfer rely on this.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(UpgradeCli, TelnetControlUpgradesAndEndsWithTheSuccessText)
{
    ASSERT_TRUE(StartTelnetSim());
    const QByteArray op = Pattern(3000);
    const QString file = Write("OPCODE.B", op);
    const auto r = RunCli({"upgrade", "--router", kTelnetRouter, "--telnet", "--opcode", file, "--json"}, 90000,
                          dir.path());
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString() << sim.output().toStdString();
    const QJsonObject o = r.Object();
    EXPECT_EQ(o["command"].toString(), "upgrade");
    EXPECT_EQ(o["router"].toString(), kTelnetRouter);
    EXPECT_EQ(o["control"].toString(), "telnet");
    EXPECT_EQ(o["status"].toString(), kDone);
    EXPECT_EQ(o["result"].toString(), "ok");
    EXPECT_EQ(o["files"].toArray().size(), 1);
    const QJsonArray statuses = o["statuses"].toArray();
    EXPECT_TRUE(statuses.contains(" Router in fase di RESTART... "));
    EXPECT_TRUE(statuses.contains(" Programmazione e Verifica Flash... "));
    // The file the router stored must match the sent bytes exactly.
    EXPECT_EQ(Received("OPCODE.B"), op);
    const QString out = sim.output();
    // Success only after the router went and came back from programming.
    EXPECT_TRUE(out.contains("load operational")) << out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << "no progress when stderr is not a terminal: " << r.err.toStdString();
}

// Without the echo port the run pings with ICMP, which the kernel answers for
// every loopback address: the router is never seen going, and the run says so.
TEST_F(UpgradeCli, WithoutTheEchoPortSettingALoopbackRouterNeverGoes)
{
    // Replaces the fixture's settings: no echoPort and a 2 s restart limit, so the run stops
    // waiting quickly.
    home->writeSettings("[upgrade]\nrestartSeconds=2\n");
    ASSERT_TRUE(StartTelnetSim());
    const QString file = Write("OPCODE.B", Pattern(700));
    const auto r = RunCli({"upgrade", "--router", kTelnetRouter, "--telnet", "--opcode", file, "--json"}, 60000,
                          dir.path());
    ASSERT_TRUE(r.finished);
    // Exit code 6 goes with the "router-error" result.
    EXPECT_EQ(r.exit, 6) << r.out.toStdString();
    EXPECT_EQ(r.Object()["status"].toString(), " Errore: il router non si è riavviato (risponde sempre al ping)");
    EXPECT_EQ(r.Object()["result"].toString(), "router-error");
    // Nothing reaches the router's load directory in this run.
    EXPECT_TRUE(Received("OPCODE.B").isEmpty());
}

TEST_F(UpgradeCli, SerialControlThroughAPtySendsBootThenOperatingCode)
{
    ASSERT_TRUE(StartSerialSim());
    const QByteArray boot = Pattern(1500), op = Pattern(5000);
    const QString bootFile = Write("BOOT.B", boot), opFile = Write("OPCODE.B", op);
    const auto r = RunCli({"upgrade", "--router", kSerialRouter, "--serial", Link(), "--boot", bootFile,
                           "--opcode", opFile},
                          90000, dir.path());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString() << sim.output().toStdString();
    // Without --json, stdout holds one line: the router address, a colon, then the status.
    EXPECT_EQ(r.out, QString(kSerialRouter) + ":" + kDone + "\n");
    EXPECT_EQ(Received("BOOT.B"), boot);
    EXPECT_EQ(Received("OPCODE.B"), op);
    const QString out = sim.output();
    // The simulator logs the boot file's write request before the operating code's.
    EXPECT_LT(out.indexOf("load tftp wrq BOOT.B"), out.indexOf("load tftp wrq OPCODE.B")) << out.toStdString();
}

TEST_F(UpgradeCli, WrongPasswordIsRefusedUnderBothControls)
{
    struct Case { bool serial; };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.serial ? "serial" : "telnet");
        ASSERT_TRUE(c.serial ? StartSerialSim({"--password", "ALTRA"}) : StartTelnetSim({"--password", "ALTRA"}));
        const QString file = Write("OPCODE.B", Pattern(700));
        QStringList args{"upgrade", "--router", c.serial ? kSerialRouter : kTelnetRouter, "--opcode", file, "--json"};
        args << (c.serial ? QStringList{"--serial", Link()} : QStringList{"--telnet"});
        const auto r = RunCli(args, 60000, dir.path());
        ASSERT_TRUE(r.finished);
        // A refused login ends with exit 5 and the "refused" result under both controls, and the
        // router is never told to restart.
        EXPECT_EQ(r.exit, 5) << r.out.toStdString();
        const QJsonObject o = r.Object();
        EXPECT_EQ(o["status"].toString(), " Password di accesso errata (impostazione loginPassword)");
        EXPECT_EQ(o["result"].toString(), "refused");
        EXPECT_FALSE(sim.output().contains("load restart"));
        // Stopped at the end of each case so the next case can start the simulator again.
        sim.stop();
    }
}

TEST_F(UpgradeCli, MissingFileEndsBeforeAnythingIsSent)
{
    ASSERT_TRUE(StartTelnetSim());
    const QString good = Write("BOOT.B", Pattern(600));
    const QString missing = dir.filePath("nowhere/OPCODE.B");
    const auto r = RunCli({"upgrade", "--router", kTelnetRouter, "--telnet", "--boot", good, "--opcode", missing,
                           "--json"},
                          30000, dir.path());
    ASSERT_TRUE(r.finished);
    // Exit 3 and "local" mark a failure on this machine; the status names the missing path.
    EXPECT_EQ(r.exit, 3);
    const QJsonObject o = r.Object();
    EXPECT_EQ(o["status"].toString(), " File non trovato: " + missing);
    EXPECT_EQ(o["result"].toString(), "local");
    // Gives the simulator time to log anything it did before its output is checked for no
    // connection and no load.
    testing_support::RunEventsFor(300);
    const QString out = sim.output();
    EXPECT_FALSE(out.contains("telnet connect")) << "the router was not touched: " << out.toStdString();
    EXPECT_FALSE(out.contains("load "));
    // The boot file exists, yet it is not sent either, because every file is checked before
    // contact with the router.
    EXPECT_TRUE(Received("BOOT.B").isEmpty());
}

TEST_F(UpgradeCli, CommandLineMistakesAreUsageErrors)
{
    const QString file = Write("OPCODE.B", Pattern(10));
    // Each case lacks something needed or gives something twice: no router, no control, both
    // controls, no file.
    const QStringList cases[] = {
        {"upgrade", "--telnet", "--opcode", file},                                        // no router
        {"upgrade", "--router", kTelnetRouter, "--opcode", file},                          // no control
        {"upgrade", "--router", kTelnetRouter, "--telnet", "--serial", Link(), "--opcode", file},
        {"upgrade", "--router", kTelnetRouter, "--telnet"},                                // no file
    };
    for (const QStringList& args : cases) {
        const auto r = RunCli(args, 10000, dir.path());
        // Exit 2 for every usage mistake; --help instead ends with 0 and lists the options.
        EXPECT_EQ(r.exit, 2) << args.join(' ').toStdString();
    }
    const auto help = RunCli({"upgrade", "--help"}, 10000, dir.path());
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.contains("--serial")) << help.out.toStdString();
}

TEST_F(UpgradeCli, SerialDeviceThatDoesNotOpenIsALocalFailure)
{
    const QString file = Write("OPCODE.B", Pattern(700));
    // No simulator is started; the run fails on opening the serial path alone.
    const auto r = RunCli({"upgrade", "--router", kSerialRouter, "--serial", dir.filePath("no-such-tty"), "--opcode",
                           file, "--json"},
                          20000, dir.path());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit, 3);
    const QString status = r.Object()["status"].toString();
    // The status starts with the unavailable-port text and names the path that failed.
    EXPECT_TRUE(status.startsWith("COM non disponibile.")) << status.toStdString();
    EXPECT_TRUE(status.contains("no-such-tty")) << status.toStdString();
    EXPECT_EQ(r.Object()["result"].toString(), "local");
}

// Progress goes to stderr when it is a terminal (here a pty): the statuses as
// they come; stdout keeps the one result.
TEST_F(UpgradeCli, ProgressOnATerminal)
{
    ASSERT_TRUE(StartSerialSim({"--password", "ALTRA"}));
    const QString file = Write("OPCODE.B", Pattern(700));
    int master = -1, slave = -1;
    char name[128] = {};
    // The program's stderr is connected to the slave side through its device name, so it sees a
    // terminal, while the test reads from the master side.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Non-blocking reads return at once when nothing is waiting, so the inner loops end and the
    // outer one keeps checking whether the process has ended.
    fcntl(master, F_SETFL, O_NONBLOCK);
    QProcess p;
    p.setProcessEnvironment(cli_test::NoDisplayEnvironment());
    p.setWorkingDirectory(dir.path());
    p.setStandardErrorFile(QString::fromLatin1(name));
    p.start(MARBECK_CLI_PATH, {"upgrade", "--router", kSerialRouter, "--serial", Link(), "--opcode", file});
    // Read the terminal while the program runs, so it never waits on a full one.
    QByteArray seen;
    char buf[4096];
    QElapsedTimer t;
    t.start();
    // Bounded at 30 s; each pass waits up to 50 ms for the process to end, then drains whatever it
    // wrote to the terminal.
    while (!p.waitForFinished(50) && t.elapsed() < 30000)
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            seen.append(buf, n);
    // Collects what was written between the last read and the end of the process.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, n);
    close(master);
    close(slave);
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    // The refused login still ends with 5 and the one result line on stdout, while the terminal
    // got the status as progress.
    EXPECT_EQ(p.exitCode(), 5);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QString(kSerialRouter) + ": Password di accesso errata (impostazione loginPassword)\n");
    EXPECT_TRUE(seen.contains(" Password di accesso errata")) << seen.toStdString();
}

// Ctrl-C mid-transfer is the window's "Abort": the router gets the TFTP ERROR,
// no packet follows, and the program ends with 130.
TEST_F(UpgradeCli, SigintMidTransferTellsTheRouterAndEndsWith130)
{
    struct Case { bool serial; };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.serial ? "serial" : "telnet");
        ASSERT_TRUE(c.serial ? StartSerialSim() : StartTelnetSim());
        // Big enough that the transfer is still running when the signal comes.
        const QString file = Write("BIG.B", Pattern(512 * 6000));
        QStringList args{"upgrade", "--router", c.serial ? kSerialRouter : kTelnetRouter, "--opcode", file, "--json"};
        args << (c.serial ? QStringList{"--serial", Link()} : QStringList{"--telnet"});
        QProcess p;
        p.setProcessEnvironment(cli_test::NoDisplayEnvironment());
        p.setWorkingDirectory(dir.path());
        p.start(MARBECK_CLI_PATH, args);
        ASSERT_TRUE(p.waitForStarted(10000));
        // Waits until the simulator logs "load tftp rx 3 20", so the signal comes after the
        // transfer has begun and long before its end.
        ASSERT_TRUE(testing_support::WaitFor([&] { return sim.output().contains("load tftp rx 3 20\n"); }, 30000))
            << sim.output().toStdString();
        ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(15000));
        // A normal exit with 130 shows the program caught SIGINT and ended itself instead of being
        // killed by the signal.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130);
        // Built by hand from stdout so Object() can parse the JSON result of a process run without
        // RunCli.
        cli_test::CliResult r;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(r.Object()["result"].toString(), "interrupted") << r.out.toStdString();
        EXPECT_TRUE(testing_support::WaitFor([&] { return sim.output().contains("load tftp rx 5 0"); }, 3000))
            << "the router was told the transfer ends";
        // Packet count at the moment the router's log shows the ending; after 700 ms more it must
        // not have grown, and the router must never report a completed load.
        const int packets = sim.output().count("load tftp rx");
        testing_support::RunEventsFor(700);
        EXPECT_EQ(sim.output().count("load tftp rx"), packets) << "no packet after the stop";
        EXPECT_FALSE(sim.output().contains("load received"));
        sim.stop();
    }
}
