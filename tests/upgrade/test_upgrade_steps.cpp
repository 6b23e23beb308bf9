// The upgrade step machine driven pass by pass: scripted router text, manual
// countdown ticks, a recording fake for the port, the status and the transfer.
#include "upgrade/UpgradeSteps.h"
#include "support/TestSupport.h"

#include <QFile>
#include <random>
#include <set>
#include <gtest/gtest.h>

using namespace Module1;
using namespace upgrade;

namespace {

// Records every call the step machine makes through UpgradeIo in plain counters and vectors, and
// scripts the answers it gets back (pings, a lost line, the transfer outcome), so each pass can be
// checked afterwards.
struct FakeWorld {
    std::vector<std::string> sent;
    std::vector<std::string> statuses;
    int captionAvvia = 0;
    int unloadTerminal = 0, loadPing = 0, unloadPing = 0, releases = 0, transfers = 0;
    std::deque<bool> pingAnswers;   // front first; empty = no answer
    bool lineLost = false;
    std::vector<bool> warnings;     // the "do not power off" warning switched on / off
    XferOutcome outcome = XferOutcome::Done;
    // The lambdas below capture this, so a FakeWorld must stay where it was built: a copy would
    // carry callbacks that still write into the original object.
    UpgradeIo io;

    // serial picks the dialogue: in the tests a serial run sends the carriage return and login
    // text, while a telnet run (false) goes from step 1 straight to 3 and sends nothing at step 2.
    explicit FakeWorld(bool serial)
    {
        io.serial = serial;
        io.sendRaw = [this](const std::string& s) { sent.push_back(s); };
        io.status = [this](const std::string& s) { statuses.push_back(s); };
        io.captionAvvia = [this] { ++captionAvvia; };
        io.unloadTerminal = [this] { ++unloadTerminal; };
        io.loadPing = [this] { ++loadPing; };
        io.unloadPing = [this] { ++unloadPing; };
        io.ping = [this] {
            // Each ping takes one scripted answer; once they are used up every ping reports false,
            // so the router then looks gone.
            if (pingAnswers.empty())
                return false;
            bool a = pingAnswers.front();
            pingAnswers.pop_front();
            return a;
        };
        io.releaseSocketLibrary = [this] { ++releases; };
        // Returns the outcome the test set beforehand (Done by default), so a test can change
        // w.outcome after construction and before the pass.
        io.sendFile = [this] { ++transfers; return outcome; };
        // A fixed password lets tests check what reaches the router and that the log masks it.
        io.password = [] { return std::string("SECRET"); };
        io.lineLost = [this] { return lineLost; };
        io.powerWarning = [this](bool on) { warnings.push_back(on); };
    }
    // One call is one pass; the machine keeps its state in shared globals such as StepUpgrade and
    // RxBuffer, not in FakeWorld.
    void pass() { UpgradeStep(io); }
    // Ticks until the countdown runs out, one pass after each tick.
    void expire()
    {
        // The 200-tick cap keeps a countdown that was never started from looping forever; the
        // assertion then reports it.
        for (int i = 0; i < 200 && !UpgradeVars::UpgTimedOut; ++i)
            UpgTimerTick();
        ASSERT_TRUE(UpgradeVars::UpgTimedOut);
    }
    bool statusSeen(const std::string& s) const
    {
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    }
};

// The step machine's state is global, so each test and each loop iteration resets it. Bounds go
// back to their defaults before UpgradeRunBegin; tests that need other bounds set them and call
// UpgradeRunBegin again.
void ResetShared()
{
    StepUpgrade = 0;
    NextStepUpgrade = 0;
    WaitText.clear();
    RxBuffer.clear();
    UpgSel1 = UpgSel2 = UpgSel3 = false;
    UpgXferBusy = TftpActive = false;
    UpgradeVars::UpgRunFailed = false;
    // Stopping the countdown clears both the flag and the count (see the first test), so no expiry
    // carries over into the next test.
    UpgStopTimeout();
    UpgradeRunState::Bounds = UpgradeBounds{};
    UpgradeRunBegin();
}

class UpgradeSteps : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown leaves the globals at zero for whatever runs next in
    // the same binary.
    void SetUp() override { ResetShared(); }
    void TearDown() override { ResetShared(); }
};

// Runs a serial login up to step 5 (the first menu command).
void SerialLogin(FakeWorld& w)
{
    // Step 1 with a countdown of 10: the machine stays at step 1 until it runs out, then sends the
    // carriage return and parks at 999 to wait for the prompt.
    StepUpgrade = 1;
    UpgStartTimeout(10);
    w.pass();
    EXPECT_EQ(StepUpgrade, 1) << "no carriage return before the countdown runs out";
    w.expire();
    w.pass();
    ASSERT_EQ(StepUpgrade, 999);
    RxBuffer += "\r>";
    w.pass();
    // 999 moves to NextStepUpgrade once the prompt ">" arrives; here that is 2, which sends the
    // login text and waits at 4.
    ASSERT_EQ(StepUpgrade, 2);
    w.pass();
    ASSERT_EQ(StepUpgrade, 4);
    RxBuffer += "login\rpassword:";
    w.pass();
    // "password:" at step 4 sends the password and moves to 13, which waits for the main menu.
    ASSERT_EQ(StepUpgrade, 13);
    RxBuffer += "\r MAIN MENU \r";
    w.pass();
    // MAIN at step 13 leads back to 999 with 5 as the next step, so the first menu command waits
    // for another prompt.
    ASSERT_EQ(StepUpgrade, 999);
    RxBuffer += ">";
    w.pass();
    ASSERT_EQ(StepUpgrade, 5);
}

// From step 5 through the menu commands and the restart to step 14.
void SerialMenusAndRestart(FakeWorld& w)
{
    // Steps 5, 6 and 7 each send one menu command (Configuration, Access, Load_FLASH in the sent
    // list) and park at 32, a timed wait that leaves only when the countdown expires and then goes
    // to the following command.
    for (I16 step : {5, 6, 7}) {
        ASSERT_EQ(StepUpgrade, step);
        w.pass();
        ASSERT_EQ(StepUpgrade, 32);
        w.pass();
        ASSERT_EQ(StepUpgrade, 32) << "a menu command waits for the countdown";
        w.expire();
        w.pass();
    }
    // Step 8 sends "Network none", then 11 leads to 12, which waits for the router's "Load mode"
    // line.
    ASSERT_EQ(StepUpgrade, 8);
    w.pass();
    ASSERT_EQ(StepUpgrade, 11);
    w.pass();
    ASSERT_EQ(StepUpgrade, 12);
    w.pass();
    ASSERT_EQ(StepUpgrade, 12);
    // "Restarting..." alone keeps step 12 (see the rows test); the "Load mode" line moves to 14,
    // marks the transfer busy and releases the socket library once.
    RxBuffer += "Restarting...\rLoad mode\r";
    w.pass();
    ASSERT_EQ(StepUpgrade, 14);
    EXPECT_TRUE(UpgXferBusy);
    EXPECT_EQ(w.releases, 1);
    // Step 14 calls sendFile only after its countdown; the run then moves to 998 to follow the
    // flash programming.
    w.pass();
    EXPECT_EQ(w.transfers, 0) << "the file goes out only once the countdown ran out";
    w.expire();
    w.pass();
    ASSERT_EQ(w.transfers, 1);
    ASSERT_EQ(StepUpgrade, 998);
}

} // namespace

TEST_F(UpgradeSteps, CountdownOfTenExpiresAfterNineTicks)
{
    // With a count of 10 the flag rises on the ninth tick: eight ticks leave it false, one more
    // sets it.
    UpgStartTimeout(10);
    for (int i = 0; i < 8; ++i)
        UpgTimerTick();
    EXPECT_FALSE(UpgradeVars::UpgTimedOut);
    UpgTimerTick();
    EXPECT_TRUE(UpgradeVars::UpgTimedOut);
    UpgStopTimeout();
    UpgTimerTick();
    EXPECT_FALSE(UpgradeVars::UpgTimedOut);
    EXPECT_EQ(UpgradeVars::UpgTimeoutCount, 0);
}

TEST_F(UpgradeSteps, SerialOperatingCodeRunSendsTheDialogueAndEndsConcluded)
{
    FakeWorld w(true);
    // UpgSel2 alone selects the operating code, so the run ends with "Aggiornamento concluso." and
    // clears UpgSel2 (as in the phase table).
    UpgSel2 = true;
    SerialLogin(w);
    SerialMenusAndRestart(w);
    EXPECT_EQ(w.sent, (std::vector<std::string>{"\r", "login\r", "SECRET\r", "Configuration\r", "Access\r",
                                                 "Load_FLASH\r", "Network none\r"}));
    RxBuffer += "Programming FLASH...\r";
    w.pass();
    EXPECT_EQ(w.statuses.back(), " Programmazione FLASH... ");
    EXPECT_EQ(StepUpgrade, 998) << "operating code waits for OPERATIONAL mode";
    // The rest comes in one read: every message shows, in order, and the end is not lost.
    RxBuffer += "Programming complete\rVerifying\rResetting\rOPERATIONAL mode\r";
    w.pass();
    // The first of these five statuses came from the earlier pass, so the single read added
    // exactly the other four, in order: every line of the buffer is handled in one pass.
    std::vector<std::string> tail(w.statuses.end() - 5, w.statuses.end());
    EXPECT_EQ(tail, (std::vector<std::string>{" Programmazione FLASH... ", " Programmazione completata ",
                                              " Verifica FLASH... ", " Reset in corso... ",
                                              " Aggiornamento concluso. "}));
    EXPECT_EQ(w.captionAvvia, 1);
    EXPECT_FALSE(UpgSel2);
    // After the final text the machine waits at 32 for one last countdown and then reaches 1000,
    // the end of the run.
    EXPECT_EQ(StepUpgrade, 32);
    w.expire();
    w.pass();
    EXPECT_EQ(StepUpgrade, 1000);
    EXPECT_FALSE(UpgradeVars::UpgRunFailed);
    // Statuses of the whole run in the order the router led it.
    std::vector<std::string> head(w.statuses.begin(), w.statuses.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{" Avvio procedura...", " Avviato restart router... ",
                                              " Router in fase di RESTART... ", " Router attivo... "}));
}

TEST_F(UpgradeSteps, PhaseTextsFollowTheChosenFiles)
{
    // Each case: the files chosen, the phase text expected, whether the Avvia caption returns, and
    // the selection flags afterwards. For example files 1 and 2 show "1a Fase conclusa.", clear
    // UpgSel1, keep UpgSel2 for the next phase and leave the caption alone.
    struct Case { bool s1, s2, s3; const char* text; bool caption; bool a1, a2, a3; };
    const Case cases[] = {
        {true, true, false, " 1a Fase conclusa. ", false, false, true, false},
        {true, false, false, " Aggiornamento concluso. ", true, false, false, false},
        {true, false, true, " Aggiornamento concluso. ", true, false, false, true},
        {false, true, true, " 2a Fase conclusa. ", false, false, false, true},
        {false, true, false, " Aggiornamento concluso. ", true, false, false, false},
    };
    for (const Case& c : cases) {
        ResetShared();
        FakeWorld w(true);
        UpgSel1 = c.s1; UpgSel2 = c.s2; UpgSel3 = c.s3;
        StepUpgrade = 998;
        RxBuffer = "OPERATIONAL mode";
        w.pass();
        ASSERT_FALSE(w.statuses.empty());
        EXPECT_EQ(w.statuses.back(), c.text) << c.s1 << c.s2 << c.s3;
        EXPECT_EQ(w.captionAvvia, c.caption ? 1 : 0);
        EXPECT_EQ(std::tuple(UpgSel1, UpgSel2, UpgSel3), std::tuple(c.a1, c.a2, c.a3));
        // Whatever the phase, every case sets 1000 as the next step and empties the buffer.
        EXPECT_EQ(NextStepUpgrade, 1000);
        EXPECT_TRUE(RxBuffer.empty());
    }
}

TEST_F(UpgradeSteps, ConfigurationPhaseEndsWithoutWaitingForTheRouter)
{
    FakeWorld w(true);
    UpgSel3 = true;
    // With only the configuration file chosen, step 998 finishes at once with an empty buffer and
    // goes straight to the closing countdown at 32.
    StepUpgrade = 998;
    w.pass();
    EXPECT_EQ(w.statuses.back(), " Aggiornamento concluso. ");
    EXPECT_EQ(StepUpgrade, 32);
}

// Each row: a step, what the router printed, the countdown flag; the step the
// pass leads to and what it sends. Rows with two texts check that a later row
// of the same step wins.
TEST_F(UpgradeSteps, RowsInOrderWithThenRowsOverriding)
{
    // Fields: serial or telnet, the step and NextStepUpgrade set before the pass, the router text
    // and the countdown flag, then the step expected, the strings sent and what stays in the
    // buffer. A row whose rxAfter equals rx shows a step that matches the text without consuming
    // it, leaving it for the step that follows.
    struct Row { bool serial; I16 step; const char* rx; bool timedOut; I16 next; I16 expect; std::vector<std::string> sent; const char* rxAfter; };
    const Row rows[] = {
        {true, 1, "", false, 0, 1, {}, ""},
        {true, 1, "", true, 0, 999, {"\r"}, ""},
        {false, 1, "", true, 0, 3, {}, ""},
        {false, 1, "", false, 0, 1, {}, ""},
        {true, 2, "", false, 0, 4, {"login\r"}, ""},
        {false, 2, "", false, 0, 4, {}, ""},
        {true, 4, "xx", false, 0, 4, {}, "xx"},
        {true, 4, "password:", false, 0, 13, {"SECRET\r"}, ""},
        {true, 4, "^C", false, 0, 16, {"\r"}, ""},
        {true, 4, "terminal type:", false, 0, 13, {"ansi\r"}, ""},
        // the first row empties the buffer, so the later texts of the same read are gone
        {true, 4, "password:^Cterminal type:", false, 0, 13, {"SECRET\r"}, ""},
        {true, 13, "MAIN", false, 5, 999, {}, "MAIN"},
        {true, 13, "^C MAIN", false, 5, 999, {}, "^C MAIN"},
        {true, 13, "^C", false, 5, 16, {"\r"}, "^C"},
        {true, 13, "menu", false, 5, 13, {}, "menu"},
        {true, 16, "terminal type:", false, 0, 13, {"ansi\r"}, ""},
        {true, 16, "x", false, 0, 16, {}, "x"},
        {true, 32, "", false, 7, 32, {}, ""},
        {true, 32, "", true, 7, 7, {}, ""},
        {true, 999, ">", false, 2, 2, {}, ">"},
        {true, 999, "", false, 2, 999, {}, ""},
        // "then" row: a router asking the terminal type wins over the prompt seen
        {true, 999, "> terminal type:", false, 2, 1, {"ansi\r"}, ""},
        {true, 12, "Load mode", false, 0, 14, {}, ""},
        {true, 12, "Restarting", false, 0, 12, {}, "Restarting"},
    };
    // Each row starts from a reset, so a row's expectations describe exactly one pass from the
    // state it sets.
    for (const Row& r : rows) {
        ResetShared();
        FakeWorld w(r.serial);
        StepUpgrade = r.step;
        NextStepUpgrade = r.next;
        WaitText = ">";
        RxBuffer = r.rx;
        UpgradeVars::UpgTimedOut = r.timedOut;
        w.pass();
        // Placed after the pass, the trace still labels the expectations below it, which is where
        // any failure is reported.
        SCOPED_TRACE(testing::Message() << "step " << r.step << " rx '" << r.rx << "' serial " << r.serial);
        EXPECT_EQ(StepUpgrade, r.expect);
        EXPECT_EQ(w.sent, r.sent);
        EXPECT_EQ(RxBuffer, r.rxAfter);
    }
}

TEST_F(UpgradeSteps, FailedTransferEndsTheRunWithoutSuccessText)
{
    // Failed and Stopped are handled alike: the run ends at 1000 in the same pass, is marked
    // failed and shows no phase text, even with two files chosen.
    for (XferOutcome o : {XferOutcome::Failed, XferOutcome::Stopped}) {
        ResetShared();
        FakeWorld w(true);
        w.outcome = o;
        UpgSel1 = UpgSel2 = true;
        StepUpgrade = 14;
        UpgradeVars::UpgTimedOut = true;
        w.pass();
        EXPECT_EQ(w.transfers, 1);
        EXPECT_EQ(StepUpgrade, 1000);
        EXPECT_TRUE(UpgradeVars::UpgRunFailed);
        EXPECT_EQ(w.captionAvvia, 0);
        EXPECT_FALSE(w.statusSeen(" Aggiornamento concluso. "));
        EXPECT_FALSE(w.statusSeen(" 1a Fase conclusa. "));
    }
}

TEST_F(UpgradeSteps, TelnetLoginTimeoutEndsTheRunEvenIfTheRouterAnswersPings)
{
    FakeWorld w(false);
    // Three answered pings are ready, yet an expired login countdown must end the run with the
    // timeout text as its only status, and UpgSel2 stays set because nothing was loaded.
    w.pingAnswers = {true, true, true};
    UpgSel2 = true;
    StepUpgrade = 1;
    UpgStartTimeout(50);
    w.expire();
    // The pass limit of 5 leaves room for a few intermediate steps; the check after the loop makes
    // sure 1000 was reached within them.
    for (int i = 0; i < 5 && StepUpgrade != 1000; ++i)
        w.pass();
    EXPECT_EQ(StepUpgrade, 1000);
    EXPECT_EQ(w.statuses, std::vector<std::string>{" Timeout! Accesso al router fallito"});
    EXPECT_TRUE(UpgradeVars::UpgRunFailed);
    EXPECT_EQ(w.captionAvvia, 0);
    EXPECT_TRUE(UpgSel2) << "the file was not loaded";
}

TEST_F(UpgradeSteps, TelnetRestartAndFlashFollowedByPinging)
{
    FakeWorld w(false);
    UpgSel2 = true;
    StepUpgrade = 2;   // the terminal reported its connection
    w.pass();
    EXPECT_EQ(w.sent, std::vector<std::string>{}) << "telnet: the router's login asks for the password";
    RxBuffer = "Enter password: ";
    w.pass();
    EXPECT_EQ(w.sent, std::vector<std::string>{"SECRET\r"});
    // Jumping to step 8 skips the menus; under telnet steps 8 and 11 unload the terminal and load
    // the ping once each before step 12.
    StepUpgrade = 8;
    w.pass();
    w.pass();   // 11
    EXPECT_EQ(w.unloadTerminal, 1);
    EXPECT_EQ(w.loadPing, 1);
    ASSERT_EQ(StepUpgrade, 12);
    // Step 12 pings only after each countdown: the two lost answers show the restart twice, and
    // the answered third moves to 14 and unloads the ping.
    w.pingAnswers = {false, false, true};
    for (int i = 0; i < 3; ++i) {
        w.pass();
        EXPECT_EQ(StepUpgrade, 12) << "no ping before the countdown";
        w.expire();
        w.pass();
    }
    ASSERT_EQ(StepUpgrade, 14);
    EXPECT_EQ(w.unloadPing, 1);
    EXPECT_EQ(std::count(w.statuses.begin(), w.statuses.end(), " Router in fase di RESTART... "), 2);
    EXPECT_EQ(w.statuses.back(), " Router attivo... ");
    w.expire();
    w.pass();
    ASSERT_EQ(StepUpgrade, 998);
    EXPECT_EQ(w.loadPing, 2);
    // After the transfer step 14 loaded the ping again; at 998 a lost ping shows the flash
    // programming, and the answered one that follows shows the end.
    w.pingAnswers = {false, true};
    w.expire();
    w.pass();
    EXPECT_EQ(w.statuses.back(), " Programmazione e Verifica Flash... ");
    EXPECT_EQ(StepUpgrade, 998);
    w.expire();
    w.pass();
    EXPECT_EQ(w.statuses.back(), " Aggiornamento concluso. ");
    EXPECT_EQ(StepUpgrade, 32);
    w.expire();
    w.pass();
    EXPECT_EQ(StepUpgrade, 1000);
}

TEST_F(UpgradeSteps, PasswordNeverReachesTheLogInClear)
{
    // Runs in a temporary directory with logging on, so LOG.TXT lands there and can be read back.
    testing_support::ScopedTempCwd cwd;
    LogEnabled = true;
    LogOpen();
    FakeWorld w(true);
    StepUpgrade = 4;
    RxBuffer = "password:";
    w.pass();
    // Step 5 adds a logged menu command after the password, showing that only the password is
    // masked as "******".
    StepUpgrade = 5;
    w.pass();
    LogClose();
    LogEnabled = false;
    QFile f(cwd.path() + "/LOG.TXT");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray log = f.readAll();
    EXPECT_FALSE(log.contains("SECRET"));
    EXPECT_TRUE(log.contains("******"));
    EXPECT_TRUE(log.contains("Configuration"));
    EXPECT_EQ(w.sent.front(), "SECRET\r") << "the router still gets the real password";
}

// Whatever the router prints and however the time goes, a phase text only
// follows a transfer that completed; a failed one ends the run at once.
TEST_F(UpgradeSteps, NoPhaseTextWithoutACompletedTransfer)
{
    // Every text the machine reacts to plus a bare carriage return; random draws append them to
    // the buffer in any order and combination.
    const char* vocabulary[] = {">", "password:", "MAIN", "^C", "terminal type:", "Load mode",
                                "Programming FLASH", "Programming complete", "Verifying", "Resetting",
                                "OPERATIONAL mode", "Restarting...", "\r"};
    const std::set<std::string> phaseTexts{" Aggiornamento concluso. ", " 1a Fase conclusa. ", " 2a Fase conclusa. "};
    // A fixed seed makes the 800 rounds repeatable, so a failing round number points at the same
    // run every time.
    std::mt19937 rng(7);
    int roundsWithTransfer = 0, roundsConcluded = 0;
    for (int round = 0; round < 800; ++round) {
        ResetShared();
        const bool serial = round % 2 == 0;
        // round % 2 picks serial or telnet and round % 3 picks Done, Failed or Stopped; since 2
        // and 3 share no factor, all six combinations occur.
        const bool transferOk = round % 3 == 0;
        FakeWorld w(serial);
        w.outcome = transferOk ? XferOutcome::Done : (round % 3 == 1 ? XferOutcome::Failed : XferOutcome::Stopped);
        UpgSel1 = rng() % 2;
        // UpgSel2 is forced on when UpgSel1 is off, so each round chooses at least one file.
        UpgSel2 = !UpgSel1 || rng() % 2;
        for (int i = 0; i < 40; ++i)
            w.pingAnswers.push_back(rng() % 2);
        // A login bound long enough for the random router to get through
        // often; the other bounds as they ship.
        UpgradeRunState::Bounds.loginTicks = 3000;
        UpgradeRunBegin();
        StepUpgrade = 1;
        UpgStartTimeout(serial ? 10 : 50);
        bool transferDone = false;
        for (int pass = 0; pass < 3000 && StepUpgrade != 1000; ++pass) {
            // Each pass has one chance in four to add router text and one in four to tick the
            // countdown; the rest are passes with nothing new.
            switch (rng() % 4) {
            case 0: RxBuffer += vocabulary[rng() % std::size(vocabulary)]; break;
            case 1: UpgTimerTick(); break;
            default: break;
            }
            const int before = w.transfers;
            w.pass();
            // A transfer shows as the counter rising across the pass; only Done counts as
            // completed, and a failed one must have ended the run in that same pass.
            if (w.transfers > before) {
                transferDone = transferOk;
                if (!transferOk) {
                    EXPECT_EQ(StepUpgrade, 1000);
                    EXPECT_TRUE(UpgradeVars::UpgRunFailed);
                }
            }
            // All statuses are scanned after every pass, so a phase text that appears before a
            // completed transfer stops the round at once.
            for (const std::string& s : w.statuses) {
                if (phaseTexts.count(s)) {
                    ASSERT_TRUE(transferDone) << "round " << round << ": '" << s << "' without a completed transfer";
                }
            }
        }
        EXPECT_LE(w.transfers, 1) << "one transfer per run";
        roundsWithTransfer += w.transfers;
        roundsConcluded += transferDone && StepUpgrade == 1000;
    }
    // The random router reaches the transfer often enough for this to mean something.
    EXPECT_GT(roundsWithTransfer, 100);
    // roundsConcluded counts rounds that reached 1000 after a completed transfer.
    EXPECT_GT(roundsConcluded, 20);
}

// The password asked for again after it was sent is a refusal; asked for
// after "ansi" (no password sent yet) it is not.
TEST_F(UpgradeSteps, RefusedPasswordEndsTheRunOnlyAfterThePasswordWent)
{
    FakeWorld w(true);
    // "terminal type:" at step 4 sends "ansi" and moves to 13 without sending the password, so the
    // "password:" that follows must not count as a refusal.
    StepUpgrade = 4;
    RxBuffer = "terminal type:";
    w.pass();
    ASSERT_EQ(StepUpgrade, 13);
    RxBuffer += "password:";
    w.pass();
    EXPECT_EQ(StepUpgrade, 13) << "no password was sent yet";
    EXPECT_FALSE(UpgradeVars::UpgRunFailed);

    ResetShared();
    FakeWorld v(true);
    StepUpgrade = 4;
    RxBuffer = "password:";
    v.pass();
    ASSERT_EQ(StepUpgrade, 13);
    // Here the password already went at step 4, so the router asking again at 13 ends the run with
    // LoginRefused, and sent still holds the password only.
    RxBuffer += "\r\nLogin incorrect\r\npassword:";
    v.pass();
    EXPECT_EQ(StepUpgrade, 1000);
    EXPECT_TRUE(UpgradeVars::UpgRunFailed);
    EXPECT_EQ(v.statuses.back(), texts::LoginRefused);
    EXPECT_EQ(v.sent.size(), 1u) << "the password went once";
}

// A lost serial line ends the run from any step, the transfer's included.
TEST_F(UpgradeSteps, LostSerialLineEndsEveryStepAtOnce)
{
    // For each listed step a lost line ends the run at 1000 in one pass, with LineLost as the only
    // status and nothing sent.
    for (I16 step : {1, 4, 12, 13, 32, 998, 999}) {
        SCOPED_TRACE(step);
        ResetShared();
        FakeWorld w(true);
        UpgSel2 = true;
        StepUpgrade = step;
        w.lineLost = true;
        w.pass();
        EXPECT_EQ(StepUpgrade, 1000);
        EXPECT_EQ(w.statuses, std::vector<std::string>{texts::LineLost});
        EXPECT_TRUE(w.sent.empty());
    }
    ResetShared();
    FakeWorld w(true);
    w.outcome = XferOutcome::Failed;
    StepUpgrade = 14;
    UpgradeVars::UpgTimedOut = true;
    // The line goes down during the transfer itself: sendFile sets the flag and fails, and
    // LineLost must be the last status shown.
    w.io.sendFile = [&w] { w.lineLost = true; return XferOutcome::Failed; };
    w.pass();
    EXPECT_EQ(StepUpgrade, 1000);
    EXPECT_EQ(w.statuses.back(), texts::LineLost);
}

// Each wait on the router runs out after its own bound, with its own status.
TEST_F(UpgradeSteps, EachWaitRunsOutAfterItsBound)
{
    // Fields: a label, serial or telnet, the starting step, whether every ping is lost, the status
    // expected when the wait runs out, and the ticks its bound allows.
    struct Case { const char* name; bool serial; I16 step; bool pingLost; const char* status; int ticks; };
    const Case cases[] = {
        {"login", true, 1, false, texts::LoginTimeout, 30},
        {"load mode", true, 11, false, texts::NoLoadMode, 40},
        {"never gone", false, 11, false, texts::NeverWentDown, 40},
        {"never back", false, 11, true, texts::NeverCameBack, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetShared();
        // Set before UpgradeRunBegin; the cases expect the login to give up after 30 ticks and the
        // restart waits after 40.
        UpgradeRunState::Bounds = {30, 40, 50};
        UpgradeRunBegin();
        FakeWorld w(c.serial);
        if (c.step == 1)
            w.io.sendRaw = [](const std::string&) {};   // nobody answers
        StepUpgrade = c.step;
        w.pass();
        // A ping every 9 ticks, all answered or all lost.
        w.pingAnswers.assign(20, !c.pingLost);
        int ticks = 0;
        for (; ticks < 1000 && StepUpgrade != 1000; ++ticks) {
            UpgTimerTick();
            w.pass();
        }
        EXPECT_EQ(w.statuses.back(), c.status);
        EXPECT_TRUE(UpgradeVars::UpgRunFailed);
        // Gone then never back: the bound counts from the first lost ping.
        EXPECT_GE(ticks, c.ticks);
        // One tick of slack for waits counted from their start, ten for "never back", whose bound
        // starts at the first lost ping up to nine ticks in: a first ping lost at tick 9 with a
        // bound of 40 ends near tick 49, within 40 + 10.
        EXPECT_LE(ticks, c.ticks + (c.pingLost ? 10 : 1));
    }
}
