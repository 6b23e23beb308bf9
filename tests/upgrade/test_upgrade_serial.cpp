// The whole upgrade under serial control against marbeck-sim: its serial
// console on a pty (COM1 pointed at it), its load mode's TFTP on a loopback
// address.
#include "upgrade/Upgrade.h"
#include "platform/Settings.h"
#include "platform/SerialPort.h"
#include "support/TestSupport.h"
#include "tftp/TftpPacket.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <QUdpSocket>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Module1;
using testing_support::SimProcess;
using testing_support::WaitFor;

namespace {

const char* kRouter = "127.0.7.1";

class UpgradeSerial : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString link, recv;
    SimProcess sim;
    std::vector<std::string> statuses;
    std::unique_ptr<testing_support::ScopedTempCwd> cwd;

    void SetUp() override
    {
        // Message boxes are recorded rather than shown, and tests compare the whole list, so boxes
        // left by an earlier test would break the exact-list checks.
        testing_support::MsgBoxes().clear();
        UpgradeSeams::Reset();
        // Each test gets its own working directory; the log tests read LOG.TXT from cwd->path(),
        // so the file is found there and starts empty.
        cwd = std::make_unique<testing_support::ScopedTempCwd>();
        link = dir.filePath("ttyRouter");
        // The simulator's load-mode keeping folder: every file the router accepts over TFTP lands
        // here under its own name, which is what ReadAll(recv + "/NAME") compares byte for byte.
        recv = dir.filePath("recv");
        QDir().mkpath(recv);
    }
    void TearDown() override
    {
        // Closing the window first ends any run still in progress before the simulator and the
        // globals below are reset.
        UnloadForm<Upgrade>();
        // A short event pass lets deferred deletions and queued signals of the closed window
        // finish before the next test.
        testing_support::RunEventsFor(20);
        LogEnabled = false;
        Settings::OverrideRouterLoginPassword("");
        // An empty device clears the COM1 mapping, so a later test never reaches a pty link left
        // from this one.
        platform::SetComPortDevice(1, "");
        sim.stop();
        // These globals outlive the window, so they are reset by hand;
        // TftpErrorEndsTheRunAndNoLaterFileGoes expects the selection flags false after its own
        // run.
        UpgXferBusy = false;
        UpgSel1 = UpgSel2 = UpgSel3 = false;
    }

    bool StartSim(const QStringList& extra = {})
    {
        // The extra arguments are appended after these defaults, and the whole list goes to the
        // simulator, which serves at kRouter.
        QStringList args{"--serial-link", link, "--load-dir", recv, "--load-restart-ms", "300",
                         "--load-step-ms", "120"};
        if (!sim.start(kRouter, args + extra))
            return false;
        // COM1 is pointed at the link only after the simulator has started, since the link exists
        // only while the simulator runs (SimulatorCleansUpOnSigtermAndARestartHasItsOwnLog checks
        // that it is removed on stop).
        platform::SetComPortDevice(1, link.toStdString());
        return true;
    }

    Upgrade& Window()
    {
        Upgrade& u = TheForm<Upgrade>();
        // Every test addresses the simulator at the same loopback address.
        u.tbUpgIPQuick->setText(kRouter);
        // Each status change is appended in order, so Seen and IndexOf can check which phases came
        // and in what sequence; clearing statuses starts a fresh record.
        QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged,
                         [this](const QString& t) { statuses.push_back(t.toStdString()); });
        return u;
    }

    // Runs "Avvia" to its end; a watchdog closes the window if a run hangs.
    void RunAvvia(Upgrade& u, int limitMs = 90000)
    {
        // A QPointer, because a run can end by closing the window (Abort, Chiudi), and the
        // watchdog must then see null rather than touch a deleted form.
        QPointer<Upgrade> p(&u);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [p] {
            // Only a window still loaded counts as hung; a run that ended normally leaves nothing
            // for the watchdog to do even if it fires later.
            if (p && p->IsLoaded()) {
                ADD_FAILURE() << "run did not end";
                p->UPGExit->click();
            }
        });
        // The timer is local but stays alive across the call below, which returns only when the
        // run is over, so its timeout can still fire during the run.
        watchdog.start(limitMs);
        // The tests read the results as soon as this returns, so the click runs the whole
        // procedure, letting events (including the watchdog and the tests' own timers) run
        // meanwhile.
        u.StartUPG_Click();
    }

    bool Seen(const std::string& s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
    std::size_t IndexOf(const std::string& s, std::size_t from = 0) const
    {
        // The search starts at index from, so for statuses {A, B, A} IndexOf(A, 1) gives 2 and
        // IndexOf(A) gives 0; a string never seen gives npos.
        auto it = std::find(statuses.begin() + std::ptrdiff_t(from), statuses.end(), s);
        return it == statuses.end() ? std::string::npos : std::size_t(it - statuses.begin());
    }
};

QByteArray Pattern(int size, int seed)
{
    // Deterministic content, so the bytes the router kept can be compared with the bytes the file
    // was written with.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 17 + (i >> 8)) & 0xff);
    return b;
}

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    // The returned full path is what the tests put into the BrowsedFile fields.
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that is missing or cannot be opened reads as empty, so a file the router never kept
    // fails a comparison with any non-empty pattern.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A serial line with nothing at the far end: a pty whose master is held open
// and never answers.
struct SilentLine {
    // Both ends stay open for the object's lifetime; a port opened on the slave then sees a live
    // line on which nothing is ever written.
    int master = -1, slave = -1;
    std::string device;
    SilentLine()
    {
        char name[128] = {};
        // On failure device stays empty, and the tests assert it is not empty before using it.
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            device = name;
    }
    ~SilentLine()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

} // namespace

TEST_F(UpgradeSerial, OperatingCodeOnly)
{
    // The login password comes from the setting, not from the code.
    ASSERT_TRUE(StartSim({"--password", "SEGRETO"}));
    // The simulator was started requiring SEGRETO, so the run logs in only if it uses this
    // setting; TearDown sets the override back to an empty string.
    Settings::OverrideRouterLoginPassword("SEGRETO");
    const QByteArray op = Pattern(5000, 2);
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", op));
    // UpgFile3 is set together with the chosen path in the field.
    UpgFile3 = "OPCODE.B";
    RunAvvia(u);

    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ");
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_EQ(ReadAll(recv + "/OPCODE.B"), op) << "the router received the file byte for byte";
    EXPECT_EQ(u.lbupgtx->text(), "5000");
    // 5000 bytes in 512-byte blocks: 9 full blocks and a last one of 392 bytes, so 10.
    EXPECT_EQ(u.lbupgtxblk->text(), "10");
    EXPECT_EQ(u.SendingFile->text(), "OPCODE.B  -10 Blocchi");
    // The test expects the progress bar at 1000 once the transfer has ended.
    EXPECT_EQ(u.pbUpgTx->value(), 1000);
    // The phases in the order the router went through them.
    const std::vector<std::string> order{" Avvio procedura...", " Avviato restart router... ",
                                         " Router in fase di RESTART... ", " Router attivo... ",
                                         " Connessione accettata.", " Trasmissione terminata.",
                                         " Programmazione FLASH... ", " Programmazione completata ",
                                         " Verifica FLASH... ", " Reset in corso... ", " Aggiornamento concluso. "};
    // at moves to each match, so every phase must be found at or after the one before; a phase
    // that appears only earlier counts as out of order.
    std::size_t at = 0;
    for (const std::string& s : order) {
        std::size_t i = IndexOf(s, at);
        ASSERT_NE(i, std::string::npos) << "missing or out of order: '" << s << "'";
        at = i;
    }
    EXPECT_TRUE(sim.output().contains("load tftp wrq OPCODE.B octet"));
    EXPECT_TRUE(sim.output().contains("serial login ok"));
    EXPECT_TRUE(testing_support::MsgBoxes().boxes.empty());
}

// The simulator says when it could not keep a file it received in load mode
// (here its name is taken by a folder in the keeping folder), instead of
// logging it as received.
TEST_F(UpgradeSerial, TheSimulatorSaysAFileItCouldNotKeep)
{
    // A folder already holding the name OPCODE.B in the keeping folder stops the simulator from
    // writing a file of that name.
    ASSERT_TRUE(QDir().mkpath(recv + "/OPCODE.B/taken"));
    ASSERT_TRUE(StartSim());
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(600, 3)));
    UpgFile3 = "OPCODE.B";
    RunAvvia(u);
    const QString out = sim.output();
    EXPECT_TRUE(out.contains("load not kept OPCODE.B 600: ")) << out.toStdString();
    EXPECT_FALSE(out.contains("load received")) << out.toStdString();
}

TEST_F(UpgradeSerial, BootThenOperatingCodeInTwoRuns)
{
    ASSERT_TRUE(StartSim());
    // Different seeds make the two files differ, so a swapped file would fail the comparisons
    // below.
    const QByteArray boot = Pattern(1024, 5), op = Pattern(1500, 9);
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileboot->setText(Write(files, "BOOT.B", boot));
    UpgFile1 = "BOOT.B";
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", op));
    UpgFile3 = "OPCODE.B";
    RunAvvia(u);

    // The first run's end is the point from which the second run's start is searched.
    const std::size_t first = IndexOf(" 1a Fase conclusa. ");
    ASSERT_NE(first, std::string::npos);
    // The final status must be the very last one recorded, after both runs.
    EXPECT_EQ(IndexOf(" Aggiornamento concluso. "), statuses.size() - 1);
    // The second run logged in again from the start.
    EXPECT_NE(IndexOf(" Avvio procedura...", first), std::string::npos);
    // One successful serial login per run.
    EXPECT_EQ(sim.output().count("serial login ok"), 2);
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_EQ(ReadAll(recv + "/BOOT.B"), boot);
    EXPECT_EQ(ReadAll(recv + "/OPCODE.B"), op);
    const QString out = sim.output();
    // The boot code's write request must come earlier in the simulator's output than the operating
    // code's.
    EXPECT_LT(out.indexOf("load tftp wrq BOOT.B"), out.indexOf("load tftp wrq OPCODE.B")) << "boot code first";
}

// Login scenarios of the console: each still ends with the file in.
TEST_F(UpgradeSerial, RouterAskingTerminalTypeOrInterrupted)
{
    // What the console logs first, and then: asked for the terminal type at
    // once, or interrupted at "login" and asked for it then.
    struct Case { const char* scenario; const char* first; const char* then; };
    // Each scenario gets a fresh simulator; the teardown at the end of the loop body does what
    // TearDown would do between passes.
    for (const Case& c : {Case{"terminal-type", "serial line ansi", "serial line login"},
                          Case{"ctrl-c", "serial line login", "serial line ansi"}}) {
        SCOPED_TRACE(c.scenario);
        statuses.clear();
        // Each pass finds only the file it sent itself.
        QFile::remove(recv + "/OP2.B");
        ASSERT_TRUE(StartSim({"--serial-scenario", c.scenario}));
        QTemporaryDir files;
        const QByteArray op = Pattern(600, 3);
        Upgrade& u = Window();
        u.BrowsedFileOpcode->setText(Write(files, "OP2.B", op));
        UpgFile3 = "OP2.B";
        RunAvvia(u);
        EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ");
        const QString out = sim.output();
        const int first = out.indexOf(c.first);
        EXPECT_GE(first, 0) << out.toStdString();
        EXPECT_GT(out.indexOf(c.then, first), first) << out.toStdString();
        EXPECT_EQ(ReadAll(recv + "/OP2.B"), op);
        if (std::string(c.scenario) == "terminal-type") {
            // "ansi", then the login from the start: a new carriage return, then "login".
            const int ansi = out.indexOf("serial line ansi");
            EXPECT_LT(ansi, out.indexOf("serial line login"));
            // After "ansi" a bare newline line must follow, which marks the login starting again.
            EXPECT_LT(ansi, out.indexOf("serial line \n", ansi));
        }
        UnloadForm<Upgrade>();
        testing_support::RunEventsFor(20);
        sim.stop();
    }
}

// The simulator stopped by SIGTERM (as every test stops it) removes its link
// to the pty; started again, it is judged by what the new run printed only.
TEST_F(UpgradeSerial, SimulatorCleansUpOnSigtermAndARestartHasItsOwnLog)
{
    ASSERT_TRUE(StartSim());
    // While the simulator runs, the link is a symlink to its pty.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const QString firstOut = sim.output();
    // The simulator announces READY once per start.
    EXPECT_EQ(firstOut.count("READY\n"), 1) << firstOut.toStdString();
    sim.stop();
    EXPECT_TRUE(sim.output().endsWith("STOPPED\n")) << "ended by its own handler: " << sim.output().toStdString();
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link to the pty is gone";
    EXPECT_FALSE(QFileInfo::exists(link));

    ASSERT_TRUE(StartSim());
    // The output is the new run's only: no STOPPED from the previous one and exactly one READY and
    // one serial link line.
    EXPECT_FALSE(sim.output().contains("STOPPED")) << sim.output().toStdString();
    EXPECT_EQ(sim.output().count("READY\n"), 1) << sim.output().toStdString();
    EXPECT_EQ(sim.output().count("serial link "), 1) << sim.output().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(UpgradeSerial, TftpErrorEndsTheRunAndNoLaterFileGoes)
{
    ASSERT_TRUE(StartSim({"--load-tftp-error"}));
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileboot->setText(Write(files, "BOOT.B", Pattern(900, 1)));
    UpgFile1 = "BOOT.B";
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(900, 2)));
    UpgFile3 = "OPCODE.B";
    RunAvvia(u);
    // This status is the end of the run: it is the last text shown.
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Error, Flash locked, Op: 2");
    EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
    EXPECT_FALSE(Seen(" 1a Fase conclusa. "));
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.StartUPG->isEnabled());
    EXPECT_TRUE(u.Command1->isEnabled());
    EXPECT_TRUE(u.Command2->isEnabled());
    EXPECT_TRUE(u.IPChange->isEnabled());
    // Only one write request reached the simulator, the boot code's; the error stopped the run
    // before the operating code.
    EXPECT_EQ(sim.output().count("load tftp wrq"), 1) << "the operating code was not sent";
    EXPECT_FALSE(UpgSel1 || UpgSel2 || UpgSel3);
}

TEST_F(UpgradeSerial, NoAnswerInLoadModeTimesOut)
{
    ASSERT_TRUE(StartSim({"--load-tftp-silent"}));
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(900, 2)));
    UpgFile3 = "OPCODE.B";
    RunAvvia(u);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Timeout, chiusura connessione...");
    EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.Command2->isEnabled());
}

TEST_F(UpgradeSerial, MissingComPortStopsTheStart)
{
    // A device path that does not exist in the temporary folder, so opening COM1 fails.
    platform::SetComPortDevice(1, dir.filePath("no-such-tty").toStdString());
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileboot->setText(Write(files, "BOOT.B", Pattern(10, 1)));
    UpgFile1 = "BOOT.B";
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(10, 2)));
    UpgFile3 = "OPCODE.B";
    // A shorter watchdog limit, since the run is expected to stop before any step.
    RunAvvia(u, 20000);
    const QStringList boxes = testing_support::MsgBoxes().texts();
    // Two files are chosen, yet one box is expected.
    ASSERT_EQ(boxes.size(), 1) << "one box, not one per chosen file";
    // The design's text, then the port, its device and why.
    EXPECT_TRUE(boxes[0].startsWith("COM non disponibile.\n\nCOM1 (")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("no-such-tty")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("non esiste")) << boxes[0].toStdString();
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.Command1->isEnabled());
    EXPECT_EQ(u.lbStatUPGQuick->text(), "Pronto...") << "no step ran";
    platform::SetComPortDevice(1, "");
}

TEST_F(UpgradeSerial, ComboChoosesThePort)
{
    // COM1 is the router, COM2 is missing: choosing COM2 must use COM2.
    ASSERT_TRUE(StartSim());
    // COM2 points at a missing device while COM1 still points at the simulator; an error naming
    // COM2 proves the combo's choice was used.
    platform::SetComPortDevice(2, dir.filePath("no-such-tty").toStdString());
    QTemporaryDir files;
    Upgrade& u = Window();
    // Index 1 selects COM2.
    u.Combo1->setCurrentIndex(1);
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(10, 2)));
    UpgFile3 = "OPCODE.B";
    RunAvvia(u, 20000);
    const QStringList boxes = testing_support::MsgBoxes().texts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("COM non disponibile.\n\nCOM2 (")) << boxes[0].toStdString();
    // Nothing reached the router's console.
    EXPECT_FALSE(sim.output().contains("serial line"));
    platform::SetComPortDevice(2, "");
}

TEST_F(UpgradeSerial, AbortMidTransferStopsEverything)
{
    ASSERT_TRUE(StartSim());
    QTemporaryDir files;
    Upgrade& u = Window();
    // 512 * 400 = 204800 bytes, 400 full blocks, long enough for the abort to land mid-transfer.
    u.BrowsedFileOpcode->setText(Write(files, "BIG.B", Pattern(512 * 400, 4)));
    UpgFile3 = "BIG.B";
    QPointer<Upgrade> p(&u);
    bool clicked = false;
    // At block 20 the user presses "Abort" (the click comes as an event).
    QTimer poll;
    // Polling every millisecond catches the block counter soon after it reaches 20.
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // clicked makes the click happen once; later timeouts do nothing.
        if (!clicked && p && p->lbupgtxblk->text().toInt() >= 20) {
            clicked = true;
            // During a run the start button acts as Abort; the click is delivered as an event
            // inside the running procedure.
            p->StartUPG->click();
        }
    });
    poll.start();
    RunAvvia(u);
    poll.stop();
    ASSERT_TRUE(clicked) << "run ended before the abort: " << (statuses.empty() ? "" : statuses.back());
    EXPECT_TRUE(p.isNull() || !p->IsLoaded()) << "the window is gone";
    // The abort also closes and unloads the window.
    EXPECT_EQ(FormIfLoaded<Upgrade>(), nullptr);
    // First let packets already in flight arrive, then count; any further packet over the next 1.5
    // s would show the transfer still running.
    testing_support::RunEventsFor(300);
    const int packets = sim.output().count("load tftp rx");
    testing_support::RunEventsFor(1500);
    EXPECT_EQ(sim.output().count("load tftp rx"), packets) << "no packet after the abort";
    // Fewer receptions than the file's 400 data blocks: the transfer did not complete.
    EXPECT_LT(packets, 400);
    // Opcode 5 is the TFTP error packet; here with error code 0.
    EXPECT_TRUE(sim.output().contains("load tftp rx 5 0")) << "the router was told the transfer ends";
    EXPECT_FALSE(sim.output().contains("load received"));
    EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
}

TEST_F(UpgradeSerial, ChiudiDuringTheRestartEndsTheProcedure)
{
    ASSERT_TRUE(StartSim());
    // Logging is on so the log written during the run can be read after the window closes.
    LogEnabled = true;
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(900, 2)));
    UpgFile3 = "OPCODE.B";
    QPointer<Upgrade> p(&u);
    QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged, [p](const QString& t) {
        if (t == " Router in fase di RESTART... ")
            QTimer::singleShot(0, [p] { if (p) p->UPGExit->click(); });
    });
    RunAvvia(u);
    EXPECT_EQ(FormIfLoaded<Upgrade>(), nullptr);
    // The log was closed with the window, and it holds the dialogue.
    LogEnabled = false;
    // Zero means no log file is held open any longer.
    EXPECT_EQ(LogFileNum, 0);
    QFile log(cwd->path() + "/LOG.TXT");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("Apertura il "));
    EXPECT_TRUE(text.contains("Chiusura il "));
    EXPECT_TRUE(text.contains("DBG->Upgrade_Click: 12:<-DBGEND"));
    EXPECT_TRUE(text.contains("TX-> Network none<-END"));
    EXPECT_TRUE(text.contains("MAIN")) << "what the router sent is logged";
    EXPECT_FALSE(text.contains("VELMAR")) << "the password is not";
    // The router comes up in load mode, but nobody writes to it any more.
    ASSERT_TRUE(WaitFor([&] { return sim.output().contains("load mode"); }, 10000));
    // Time enough for any write request that was still coming to show in the output.
    testing_support::RunEventsFor(1500);
    EXPECT_FALSE(sim.output().contains("load tftp wrq"));
    // The port was closed with the window: a new window can open it again.
    Upgrade& again = TheForm<Upgrade>();
    // The new window reopens COM1; this succeeds only if the closed window released the port.
    again.Ser->CommPort = 1;
    EXPECT_TRUE(again.Ser->Open());
    again.Ser->Close();
}

TEST_F(UpgradeSerial, ConfigurationGoesAsNetasciiAndEndsWithoutWaiting)
{
    // A 3 s load step makes the router slow after the transfer, so a run that waited for it would
    // show load operational.
    ASSERT_TRUE(StartSim({"--load-step-ms", "3000"}));
    QTemporaryDir files;
    // CRLF line ends, so the byte-for-byte comparison shows no line-ending conversion.
    const QByteArray cfg("system name MLAN\r\nconsole end_load\r\n");
    Upgrade& u = Window();
    u.BrowsedFileConfig->setText(Write(files, "config.txt", cfg));
    UpgFile2 = "config.txt";
    RunAvvia(u);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ");
    EXPECT_TRUE(sim.output().contains("load tftp wrq config.txt netascii"));
    EXPECT_EQ(ReadAll(recv + "/config.txt"), cfg) << "netascii names the mode only; the bytes go as they are";
    EXPECT_FALSE(sim.output().contains("load operational")) << "the run did not wait for the router";
    EXPECT_FALSE(Seen(" Programmazione FLASH... "));
}

// The line goes away while the router programs its flash (the adapter pulled,
// the far end gone): the run ends at once with its own status.
TEST_F(UpgradeSerial, LineClosedMidFlashEndsTheRunAtOnce)
{
    // A 1.5 s load step keeps the router in its flash phase long enough for the line to be cut
    // during it.
    ASSERT_TRUE(StartSim({"--load-step-ms", "1500"}));
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(900, 2)));
    QElapsedTimer cut;
    QObject::connect(u.lbStatUPGQuick, &QLineEdit::textChanged, [&](const QString& t) {
        // cut.isValid() keeps this to the first time the status appears, and its timer measures
        // how long the run takes to notice the cut.
        if (t == " Programmazione FLASH... " && !cut.isValid()) {
            cut.start();
            // The simulator is stopped from the event loop, not from inside the signal; stopping
            // it removes its pty link and the far end of the line goes away.
            QTimer::singleShot(0, [&] { sim.stop(); });
        }
    });
    RunAvvia(u, 30000);
    ASSERT_TRUE(cut.isValid()) << (statuses.empty() ? "" : statuses.back());
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Linea seriale interrotta");
    // Under 3 s, well short of any wait on the router, so the end comes from the closed line
    // itself.
    EXPECT_LT(cut.elapsed(), 3000) << "at once, not after a time-out";
    EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
    EXPECT_FALSE(u.lbNoPowerOff->isHidden()) << "the router may still be programming";
    EXPECT_FALSE(u.Ser->IsOpen());
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.Command2->isEnabled());
}

// Every serial wait on the router has a bound and its own status; the bounds
// come from the settings file, short here.
TEST_F(UpgradeSerial, EveryWaitIsBoundedWithItsOwnStatus)
{
    struct Case {
        const char* name;
        // With an empty list no simulator is started and COM1 gets a SilentLine instead.
        QStringList sim;      // empty: a line nobody answers
        const char* status;
        bool fileSent;
    };
    const Case cases[] = {
        {"nobody at the line", {}, upgrade::texts::LoginTimeout, false},
        {"router never restarts", {"--load-never-restart"}, upgrade::texts::NoLoadMode, false},
        {"router never in load mode", {"--load-restart-ms", "600000"}, upgrade::texts::NoLoadMode, false},
        {"router silent while programming", {"--load-step-ms", "600000"}, upgrade::texts::FlashSilent, true},
    };
    testing_support::ScopedHome home;
    // 1.5 s for each wait; the run reads these values when it starts, so the cases end quickly.
    home.writeSettings("[upgrade]\nloginSeconds=1.5\nrestartSeconds=1.5\nflashSeconds=1.5\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        // A new SilentLine each pass; used only by the case with no simulator, and closed when the
        // pass ends.
        SilentLine silent;
        if (c.sim.isEmpty()) {
            ASSERT_FALSE(silent.device.empty());
            platform::SetComPortDevice(1, silent.device);
        } else {
            ASSERT_TRUE(StartSim(c.sim));
        }
        QTemporaryDir files;
        Upgrade& u = Window();
        u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(700, 1)));
        QElapsedTimer t;
        t.start();
        RunAvvia(u, 30000);
        // The simulator's output is printed on failure to show where the router stopped.
        EXPECT_EQ(u.lbStatUPGQuick->text().toStdString(), c.status) << sim.output().toStdString();
        // Far under the default waits, so the run was ended by the 1.5 s bound from the settings.
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_FALSE(Seen(" Aggiornamento concluso. "));
        // Only the case that hangs during programming got as far as sending the file.
        EXPECT_EQ(sim.output().contains("load tftp wrq"), c.fileSent);
        EXPECT_FALSE(u.Ser->IsOpen());
        EXPECT_TRUE(u.Command2->isEnabled());
        EXPECT_EQ(u.StartUPG->text(), "Avvia");
        // Teardown between passes, as in TearDown.
        UnloadForm<Upgrade>();
        testing_support::RunEventsFor(20);
        sim.stop();
    }
}

TEST_F(UpgradeSerial, WrongPasswordEndsAtOnce)
{
    // The simulator requires ALTRA while the run uses its own password setting, which does not
    // match.
    ASSERT_TRUE(StartSim({"--password", "ALTRA"}));
    QTemporaryDir files;
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", Pattern(700, 1)));
    QElapsedTimer t;
    t.start();
    RunAvvia(u, 30000);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Password di accesso errata (impostazione loginPassword)");
    // Well under any login wait: the failure ends the run at once.
    EXPECT_LT(t.elapsed(), 5000);
    // Exactly one failed attempt.
    EXPECT_EQ(sim.output().count("serial login failed"), 1) << "the password is not tried again";
    EXPECT_FALSE(sim.output().contains("serial line Configuration"));
    EXPECT_FALSE(u.Ser->IsOpen());
    EXPECT_TRUE(u.Command2->isEnabled());
}

// The port is closed after every run, so the next run opens the COM port
// chosen then: COM1 leads nowhere, COM2 to the router.
TEST_F(UpgradeSerial, ComChangedBetweenRunsIsUsed)
{
    ASSERT_TRUE(StartSim());
    SilentLine silent;
    ASSERT_FALSE(silent.device.empty());
    // COM1 leads to a line that never answers, COM2 to the simulator's link.
    platform::SetComPortDevice(1, silent.device);
    platform::SetComPortDevice(2, link.toStdString());
    testing_support::ScopedHome home;
    // A 1 s login wait so the first run, on COM1, ends quickly with a login time-out.
    home.writeSettings("[upgrade]\nloginSeconds=1\n");
    QTemporaryDir files;
    const QByteArray op = Pattern(800, 6);
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", op));
    RunAvvia(u, 20000);
    ASSERT_EQ(u.lbStatUPGQuick->text().toStdString(), upgrade::texts::LoginTimeout);
    EXPECT_FALSE(u.Ser->IsOpen());
    ASSERT_TRUE(u.Combo1->isEnabled());
    u.Combo1->setCurrentIndex(1);
    // The settings are read again at the start of each run, so the second run gets the long wait.
    home.writeSettings("[upgrade]\nloginSeconds=30\n");   // read again at each run
    statuses.clear();
    RunAvvia(u, 30000);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ");
    EXPECT_EQ(ReadAll(recv + "/OPCODE.B"), op);
    // Ready again after the success as after the failure.
    EXPECT_FALSE(u.Ser->IsOpen());
    EXPECT_TRUE(u.Command1->isEnabled());
    EXPECT_TRUE(u.Command2->isEnabled());
    EXPECT_TRUE(u.IPChange->isEnabled());
    EXPECT_TRUE(u.StartUPG->isEnabled());
    EXPECT_TRUE(u.lbNoPowerOff->isHidden());
    platform::SetComPortDevice(2, "");
}

// Every chosen file is checked before the router is touched; a failure names
// the file and nothing at all goes to the router, not even for a sound file
// chosen beside it.
TEST_F(UpgradeSerial, FileChecksBeforeTheRouterIsTouched)
{
    ASSERT_TRUE(StartSim());
    QTemporaryDir files;
    const QString good = Write(files, "BOOT.B", Pattern(600, 1));
    const QString fifo = files.filePath("PIPE.B");
    // A named pipe: it exists but is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = files.filePath("BIG.B");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize makes a sparse file one byte over the limit without writing it out.
        ASSERT_TRUE(f.resize(qint64(tftp::MaxFileBytes) + 1));   // sparse
    }
    struct Case { QString path; QString text; };
    std::vector<Case> cases{
        {files.path() + "/", " Percorso senza nome di file: " + files.path() + "/"},
        {files.path(), QString::fromUtf8(" Non è un file: ") + files.path()},
        {fifo, QString::fromUtf8(" Non è un file: ") + fifo},
        {files.filePath("MISSING.B"), " File non trovato: " + files.filePath("MISSING.B")},
        {big, " File troppo grande (oltre 32767 blocchi): " + big},
    };
    // Root can read a file whatever its permission bits, so the unreadable case is added only for
    // other users.
    if (::geteuid() != 0) {
        const QString locked = Write(files, "LOCKED.B", Pattern(10, 1));
        // Write permission alone: no read bit is left.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        cases.push_back({locked, " File non leggibile: " + locked});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        testing_support::MsgBoxes().clear();
        Upgrade& u = Window();
        // A valid boot file beside each bad one: even that file must not be sent.
        u.BrowsedFileboot->setText(good);
        u.BrowsedFileOpcode->setText(c.path);
        // Enabled by hand so each case reaches the file checks.
        u.StartUPG->setEnabled(true);
        RunAvvia(u, 5000);
        EXPECT_EQ(u.lbStatUPGQuick->text(), c.text);
        // The box holds the status text without its leading space.
        EXPECT_EQ(testing_support::MsgBoxes().texts(), QStringList{c.text.trimmed()});
        EXPECT_EQ(u.StartUPG->text(), "Avvia") << "nothing started";
        EXPECT_TRUE(u.Command1->isEnabled());
        EXPECT_FALSE(u.Ser->IsOpen());
        EXPECT_FALSE(UpgSel1 || UpgSel2);
        UnloadForm<Upgrade>();
    }
    testing_support::RunEventsFor(300);
    // After every case has run, the simulator's console still saw nothing.
    EXPECT_FALSE(sim.output().contains("serial line")) << sim.output().toStdString();
    // The size limit is the transfer's: 32767 blocks, the last one short.
    std::string name;
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Exactly at the limit the check passes: an empty result with the name taken from the path.
    ASSERT_TRUE(f.resize(qint64(tftp::MaxFileBytes)));
    f.close();
    EXPECT_EQ(Upgrade::CheckFile(big.toStdString(), name), "");
    // The name returned is the file name without its folder.
    EXPECT_EQ(name, "BIG.B");
}

TEST_F(UpgradeSerial, NoFileChosenIsAMessageAndNothingStarts)
{
    ASSERT_TRUE(StartSim());
    Upgrade& u = Window();
    u.IPChange->click();
    // Two clicks on IPChange leave Avvia enabled with no file chosen.
    u.IPChange->click();   // "Salva" enables "Avvia" without a file
    ASSERT_TRUE(u.StartUPG->isEnabled());
    u.StartUPG->click();
    EXPECT_EQ(testing_support::MsgBoxes().texts(),
              QStringList{QString::fromUtf8("Nessun file selezionato: scegliere il file con \"Seleziona File\".")});
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_TRUE(u.Command1->isEnabled());
    EXPECT_TRUE(u.Command2->isEnabled());
    EXPECT_TRUE(u.IPChange->isEnabled());
    EXPECT_EQ(u.lbStatUPGQuick->text(), "Pronto...");
    testing_support::RunEventsFor(300);
    // Nothing reached the router's console.
    EXPECT_FALSE(sim.output().contains("serial line"));
}

// Port 54321 taken by another program: the upgrade takes any free port,
// before the router is touched, and the log says which.
TEST_F(UpgradeSerial, LocalPortTakenUsesAFreePortAndLogsIt)
{
    QUdpSocket squatter;
    // Bound on all IPv4 addresses, so the upgrade cannot also bind this port.
    ASSERT_TRUE(squatter.bind(QHostAddress::AnyIPv4, 54321));
    ASSERT_TRUE(StartSim());
    LogEnabled = true;
    QTemporaryDir files;
    const QByteArray op = Pattern(1500, 3);
    Upgrade& u = Window();
    u.BrowsedFileOpcode->setText(Write(files, "OPCODE.B", op));
    RunAvvia(u);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Aggiornamento concluso. ");
    EXPECT_EQ(ReadAll(recv + "/OPCODE.B"), op);
    UnloadForm<Upgrade>();
    LogEnabled = false;
    const QByteArray log = ReadAll(cwd->path() + "/LOG.TXT");
    // The log names the taken port, then the local port used in its place.
    const int portRecord = log.indexOf("porta 54321 occupata, porta locale ");
    ASSERT_GE(portRecord, 0) << log.toStdString();
    const int firstSent = log.indexOf("TX->");
    ASSERT_GE(firstSent, 0);
    // The record comes before the first line sent to the router.
    EXPECT_LT(portRecord, firstSent) << "the port is opened before anything goes to the router";
    // -1 means no datagram is waiting on the taken port.
    EXPECT_EQ(squatter.pendingDatagramSize(), -1) << "nothing went to the other program's port";
}
