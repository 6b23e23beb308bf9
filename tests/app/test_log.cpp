// LOG.TXT byte for byte, and the countdown rules.
#include "panel/Form4.h"
#include "app/LogSecrets.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Module1;

namespace {

std::string ReadAll(const char* name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

struct LogFixture : ::testing::Test {
    testing_support::ScopedTempCwd cwd;
    void SetUp() override
    {
        LogClock = [] {
            std::tm t{};
            t.tm_year = 2026 - 1900;
            t.tm_mon = 2;  // March
            t.tm_mday = 7;
            t.tm_hour = 9;
            t.tm_min = 5;
            t.tm_sec = 3;
            return t;
        };
        LogEnabled = true;
    }
    void TearDown() override
    {
        LogClose();
        LogEnabled = false;
        LogClock = nullptr;
        LogLimitBytes = 16u * 1024 * 1024;
        Settings::OverrideRouterLoginPassword("");
        QuickPassword.clear();
    }
};

// The first piece of 3 characters of a secret that the text holds, as typed
// or as the terminal logs its echo (CR as CR LF); empty when none.
std::string PieceIn(const std::string& text, const std::string& secret)
{
    for (std::size_t i = 0; i + 3 <= secret.size(); ++i) {
        const std::string piece = secret.substr(i, 3);
        std::string echoed;
        for (char c : piece)
            echoed += c == '\r' ? std::string("\r\n") : std::string(1, c);
        for (const std::string& f : {piece, echoed})
            if (text.find(f) != std::string::npos)
                return f;
    }
    return {};
}

// The router's echo as the terminal logs it: byte by byte, CR as CR LF.
void LogEchoByteByByte(const std::string& bytes)
{
    for (char c : bytes)
        LogText(false, c == '\r' ? std::string("\r\n") : std::string(1, c));
}

int Mode(const char* name)
{
    struct stat st {};
    return ::stat(name, &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST_F(LogFixture, RecordsAreFramedByteForByte)
{
    LogOpen();
    LogText(true, "Configuration ");
    LogText(false, "MAIN MENU\r\n>");
    LogDebug("QuickTest_Click", 5, "x");
    LogDebug("Upgrade_Click", -3, "");
    LogClose();
    EXPECT_EQ(ReadAll("LOG.TXT"),
              "Apertura il 03-07-2026, 09:05:03\r\n"
              "\r\nTX-> Configuration <-END\r\n"
              "MAIN MENU\r\n>"
              "\r\nDBG->QuickTest_Click: 5:x<-DBGEND\r\n"
              "\r\nDBG->Upgrade_Click:-3:<-DBGEND\r\n"
              "Chiusura il 03-07-2026, 09:05:03\r\n");
}

TEST_F(LogFixture, EachOpenDiscardsThePreviousLog)
{
    LogOpen();
    LogText(true, "first");
    LogClose();
    LogOpen();
    LogText(true, "second");
    LogClose();
    const std::string log = ReadAll("LOG.TXT");
    EXPECT_EQ(log.find("first"), std::string::npos);
    EXPECT_NE(log.find("second"), std::string::npos);
}

TEST_F(LogFixture, ThePreviousLogIsKeptOneGenerationBothPrivate)
{
    // A log left by an older run, readable by all.
    {
        QFile old("LOG.TXT");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("oldest");
    }
    ::chmod("LOG.TXT", 0644);
    for (const char* run : {"failed upgrade", "quick send"}) {
        LogOpen();
        LogText(true, run);
        LogClose();
    }
    EXPECT_NE(ReadAll("LOG.TXT").find("quick send"), std::string::npos);
    const std::string prev = ReadAll("LOG.PREV.TXT");
    EXPECT_NE(prev.find("failed upgrade"), std::string::npos) << prev;
    EXPECT_EQ(prev.find("oldest"), std::string::npos);
    EXPECT_EQ(Mode("LOG.TXT"), 0600);
    EXPECT_EQ(Mode("LOG.PREV.TXT"), 0600);
}

// "Invia" is one operation in two passes: the verify pass adds to the log the
// send pass began, so the log before "Invia" (a failed upgrade) survives it.
TEST_F(LogFixture, TheSecondPassOfAnOperationKeepsTheLogBeforeIt)
{
    LogOpen();
    LogText(true, "failed upgrade");
    LogClose();
    LogOpen();
    LogText(true, "send pass");
    LogClose();
    LogContinue();
    LogText(true, "verify pass");
    LogClose();
    const std::string log = ReadAll("LOG.TXT");
    EXPECT_LT(log.find("send pass"), log.find("verify pass")) << log;
    EXPECT_EQ(log.find("Apertura il"), 0u);
    EXPECT_NE(log.find("Apertura il", 1), std::string::npos) << "each pass opens with its line";
    EXPECT_NE(ReadAll("LOG.PREV.TXT").find("failed upgrade"), std::string::npos);
    EXPECT_EQ(Mode("LOG.TXT"), 0600);
}

// The limit is the operation's: a first pass that filled it leaves the second
// nothing but its closing line.
TEST_F(LogFixture, TheSecondPassCountsTheFirstAgainstTheLimit)
{
    LogLimitBytes = 4096;
    LogOpen();
    LogText(false, std::string(8000, 'x'));
    LogClose();
    const std::size_t first = ReadAll("LOG.TXT").size();
    LogContinue();
    LogText(true, "verify pass");
    LogClose();
    const std::string log = ReadAll("LOG.TXT");
    EXPECT_EQ(log.find("verify pass"), std::string::npos);
    EXPECT_LE(log.size(), first + 64) << "only a closing line more";
}

TEST_F(LogFixture, RecordsReachTheFileAtEachRecordEndBeforeTheClose)
{
    LogOpen();
    LogText(true, "Configuration ");
    EXPECT_NE(ReadAll("LOG.TXT").find("TX-> Configuration <-END\r\n"), std::string::npos);
    LogEchoByteByByte("MAIN MENU\r");
    EXPECT_NE(ReadAll("LOG.TXT").find("MAIN MENU\r\n"), std::string::npos);
    LogDebug("Upgrade_Click", 7, "");
    EXPECT_NE(ReadAll("LOG.TXT").find("Upgrade_Click: 7"), std::string::npos);
}

TEST_F(LogFixture, ARunStopsAtTheLimitWithOneLineThatSaysSo)
{
    LogLimitBytes = 4096;
    LogOpen();
    const std::string line(70, 'x');
    for (int i = 0; i < 200; ++i)  // about 14 KB of a chatty router
        LogText(false, line + "\r\n");
    LogText(true, "late command");
    LogClose();
    const std::string log = ReadAll("LOG.TXT");
    EXPECT_LE(log.size(), 4096u);
    EXPECT_GT(log.size(), 4096u - kLogReserve);
    const std::size_t cut = log.find(kLogCutLine);
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(log.find(kLogCutLine, cut + 1), std::string::npos);
    EXPECT_EQ(log.find("late command"), std::string::npos);
    EXPECT_EQ(log.substr(cut + kLogCutLine.size()), "\r\nChiusura il 03-07-2026, 09:05:03\r\n");
}

// Secrets with the characters that end a mute (">"), that the router shows in
// place of a secret ("*"), that separate a trace record's fields (":") and CR.
const char* const kSecrets[] = {"Qz>k*w:Lm", "V>\r*:q9j", "k7*:Zq\rW>x"};

TEST_F(LogFixture, NoPieceOfASecretWhateverTheEchoAndWhereverARecordEnds)
{
    for (const char* secret : kSecrets) {
        const std::string s = secret;
        Settings::OverrideRouterLoginPassword(s);
        // The echo cut at every place, with one of the tool's own records
        // written in the cut, byte by byte and in two pieces.
        for (std::size_t cutAt = 0; cutAt <= s.size(); ++cutAt) {
            for (bool ownRecordInCut : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "secret " << ::testing::PrintToString(s)
                                                  << " cut at " << cutAt << " own " << ownRecordInCut);
                LogOpen();
                LogText(false, "password:");
                LogEchoByteByByte(s.substr(0, cutAt));
                if (ownRecordInCut)
                    LogDebug("QuickTest_Click", 4, "");
                LogText(false, s.substr(cutAt)); // the rest in one piece, as sent
                LogText(false, "\r\nMAIN MENU\r\n>");
                LogText(true, s + "\r"); // a caller that forgot to mask
                LogClose();
                const std::string log = ReadAll("LOG.TXT");
                EXPECT_EQ(PieceIn(log, s), "") << log;
                EXPECT_NE(log.find("password:"), std::string::npos);
                EXPECT_NE(log.find("\r\nMAIN MENU\r\n>"), std::string::npos) << log;
            }
        }
    }
}

TEST_F(LogFixture, TextThatOnlyLooksLikeTheStartOfASecretIsWrittenUnchanged)
{
    Settings::OverrideRouterLoginPassword("MAIN>42x");
    QuickPassword = "p4p:*pw";
    LogOpen();
    LogEchoByteByByte("MAIN MENU\rp4p: yes\r");
    LogText(false, "MA");  // held, then the close: too short to tell anything
    LogClose();
    const std::string log = ReadAll("LOG.TXT");
    EXPECT_NE(log.find("MAIN MENU\r\np4p: yes\r\nMAChiusura il"), std::string::npos) << log;
}

TEST_F(LogFixture, EverySecretOfTheOperationIsMaskedInEveryKindOfRecord)
{
    Settings::OverrideRouterLoginPassword("L0gin:pw");
    QuickPassword = "P>ap*pw";
    LogAddSecret("Ch\rap:x");
    LogOpen();
    LogText(true, "L0gin:pw\r");
    LogDebug("QuickTest_Click", 3, "P>ap*pw");
    LogEchoByteByByte("Enter : P>ap*pw\r Enter : Ch\rap:x\r");
    LogClose();
    const std::string log = ReadAll("LOG.TXT");
    for (const char* s : {"L0gin:pw", "P>ap*pw", "Ch\rap:x"})
        EXPECT_EQ(PieceIn(log, s), "") << log;
    EXPECT_NE(log.find("TX-> ********\r<-END"), std::string::npos) << log;
    EXPECT_NE(log.find("Enter : ********\r\n Enter : ********\r\n"), std::string::npos) << log;
}

TEST_F(LogFixture, OpenWhileOpenClosesTheFirstLogProperly)
{
    LogOpen();
    LogText(true, "lost");
    LogOpen();
    LogText(true, "kept");
    LogClose();
    EXPECT_EQ(ReadAll("LOG.TXT"), "Apertura il 03-07-2026, 09:05:03\r\n"
                                  "\r\nTX-> kept<-END\r\n"
                                  "Chiusura il 03-07-2026, 09:05:03\r\n");
}

TEST_F(LogFixture, NothingIsWrittenWhenLoggingIsOff)
{
    LogEnabled = false;
    LogOpen();
    LogText(true, "x");
    LogDebug("p", 1, "");
    LogClose();
    EXPECT_FALSE(QFile::exists("LOG.TXT"));
}

TEST_F(LogFixture, TurningLoggingOnMidOperationWritesNothingUnopened)
{
    LogEnabled = false;
    LogOpen();
    LogEnabled = true;  // ticked while an operation runs
    LogText(true, "x");
    LogDebug("p", 1, "");
    LogClose();
    EXPECT_FALSE(QFile::exists("LOG.TXT"));
}

// How often `what` stands in `text`.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A LOG.TXT that cannot be opened (here the name is taken by a folder, which
// stops root too) is said once per operation, on stderr and to the window;
// the operation goes on, writing nothing.
TEST_F(LogFixture, ALogThatCannotBeOpenedIsSaidOncePerOperation)
{
    ASSERT_TRUE(QDir().mkpath("LOG.TXT/kept"));
    ASSERT_TRUE(QDir().mkpath("LOG.PREV.TXT/kept")); // and cannot be moved aside
    std::vector<Str> shown;
    const LogProblemTo to([&](const Str& t) { shown.push_back(t); });
    ::testing::internal::CaptureStderr();
    LogOpen();
    LogText(true, "Configuration ");
    LogDebug("QuickTest_Click", 3, "");
    LogText(false, "router text\r\n");
    LogClose();
    LogContinue(); // the verify pass of the same operation
    LogText(true, "Configuration ");
    LogClose();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const Str expected = " Impossibile scrivere LOG.TXT (Is a directory): il LOG di questa operazione non viene salvato";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], expected);
    EXPECT_EQ(LogProblem(), expected);
    EXPECT_EQ(Count(err, expected.substr(1)), 1) << err;
    EXPECT_TRUE(QFileInfo("LOG.TXT").isDir());
    // The next operation tries again, and says it again.
    LogOpen();
    LogClose();
    EXPECT_EQ(shown.size(), 2u);
}

// A log that stops taking records (a full disk: /dev/full under the log's
// name) is said once, however many records follow.
TEST_F(LogFixture, ALogThatStopsTakingRecordsIsSaidOnce)
{
    std::vector<Str> shown;
    const LogProblemTo to([&](const Str& t) { shown.push_back(t); });
    LogOpen(); // the send pass, written fine
    LogText(true, "Configuration ");
    LogClose();
    ASSERT_TRUE(shown.empty());
    // Then the disk is full.
    ASSERT_TRUE(QFile::remove("LOG.TXT"));
    ASSERT_TRUE(QFile::link("/dev/full", "LOG.TXT"));
    ::testing::internal::CaptureStderr();
    LogContinue(); // the verify pass appends to what is there: the link stays
    for (int i = 0; i < 20; ++i) {
        LogText(true, "Configuration ");
        LogText(false, "router text\r\n");
    }
    LogClose();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const Str expected = " Impossibile scrivere LOG.TXT (No space left on device): il LOG di questa operazione non viene salvato";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], expected);
    EXPECT_EQ(Count(err, expected.substr(1)), 1) << err;
    EXPECT_TRUE(QFileInfo("LOG.TXT").isSymLink()); // /dev/full itself untouched
}

// The window tells it in the status line of the operation that met it.
TEST(LogInTheWindow, AFolderWhereLogTxtCannotBeWrittenIsSaidInTheStatus)
{
    testing_support::ScopedTempCwd cwd;
    ASSERT_TRUE(QDir().mkpath("LOG.TXT/kept"));
    ASSERT_TRUE(QDir().mkpath("LOG.PREV.TXT/kept"));
    ProgramEnding = false;
    SetEndProgramHandler([] {});
    Quick& q = TheForm<Quick>();
    TelnetHidden = true;
    LogEnabled = true;
    // Nothing listens there: the test call ends at once, refused.
    q.tbIPQuick->setText("127.0.13.9");
    q.tbRemoteISDN->setText("0212345678");
    QStringList statuses;
    QObject::connect(q.lbStatusISDNTest, &QLineEdit::textChanged, &q, [&](const QString& t) { statuses << t; });
    ::testing::internal::CaptureStderr();
    q.QuickTest->click();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const QString expected =
        QString::fromUtf8(" Impossibile scrivere LOG.TXT (Is a directory): il LOG di questa operazione non viene salvato");
    EXPECT_EQ(statuses.count(expected), 1) << statuses.join(" | ").toStdString();
    EXPECT_GT(statuses.size(), 1) << "the call goes on without its log";
    EXPECT_EQ(Count(err, expected.mid(1).toStdString()), 1) << err;
    UnloadForm<Quick>();
    UnloadForm<frmTelnet>();
    testing_support::RunEventsFor(20);
    LogClose();
    LogEnabled = false;
    SetEndProgramHandler(nullptr);
}

TEST(Countdown, ZeroNeverExpiresOneExpiresOnTheNextTick)
{
    StartTimer2(0);
    for (int i = 0; i < 100; ++i)
        TickCountdowns();
    EXPECT_FALSE(TimerExpired2);

    StartTimer2(1);
    EXPECT_FALSE(TimerExpired2);
    TickCountdowns();
    EXPECT_TRUE(TimerExpired2);
    EXPECT_EQ(TimerCount2, 0);
}

TEST(Countdown, FiftyTicksIsFiveSecondsAndRearmingClearsTheFlag)
{
    StartTimer1(50);
    for (int i = 0; i < 49; ++i)
        TickCountdowns();
    EXPECT_FALSE(TimerExpired1);
    TickCountdowns();
    EXPECT_TRUE(TimerExpired1);
    StartTimer1(3);
    EXPECT_FALSE(TimerExpired1);
    EXPECT_EQ(TimerCount1, 3);
}

TEST(Countdown, NegativeCountIsLeftAlone)
{
    StartTimer3(-4);
    TickCountdowns();
    EXPECT_EQ(TimerCount3, -4);
    EXPECT_FALSE(TimerExpired3);
}

TEST(RxBufferBound, ALongSessionKeepsTheNewestTextWithinTheLimit)
{
    RxBuffer.clear();
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 600; ++i)  // 600 KB, more than twice the limit
        AppendRx(chunk);
    AppendRx("password:");
    EXPECT_LE(RxBuffer.size(), RxBufferLimit);
    EXPECT_GE(RxBuffer.size(), RxBufferLimit / 2);
    EXPECT_EQ(RxBuffer.substr(RxBuffer.size() - 9), "password:");
    RxBuffer.clear();
}

// The whole quick configuration against a router that echoes every secret in
// clear, in small pieces: neither LOG.TXT (both passes) nor LOG.PREV.TXT
// holds a piece of the login password or of the PAP password.
TEST(LogWithEchoingRouter, InviaLeavesNoPieceOfASecretInEitherLog)
{
    testing_support::ScopedTempCwd cwd;
    const std::string login = "Lq>7*w:Zk";
    const std::string pap = "Pv>x*3:Yh";
    testing_support::SimProcess sim;
    ASSERT_TRUE(sim.start("127.0.13.1", {"--echo-secrets", "--split-writes", "--seed", "5",
                                        "--password", QString::fromStdString(login)}));
    ProgramEnding = false;
    SetEndProgramHandler([] {});
    Settings::OverrideRouterLoginPassword(login);
    Quick& q = TheForm<Quick>();
    TelnetHidden = true;
    q.tbIPQuick->setText("127.0.13.1");
    q.tbUserIdQuick->setText("mario.rossi");
    QTest::keyClicks(q.tbPasswordQuick, QString::fromStdString(pap));
    q.tbISDNNoQuick->setText("0299999999");
    LogEnabled = true;
    q.QuickWrite->click();
    const QString out = sim.output();
    EXPECT_TRUE(out.contains("telnet login ok")) << out.toStdString();
    EXPECT_TRUE(out.contains("menu set pap set")) << out.toStdString();
    const std::string log = ReadAll("LOG.TXT");
    const std::string prev = ReadAll("LOG.PREV.TXT");
    EXPECT_NE(log.find("SENDING"), std::string::npos) << log;
    for (const std::string& secret : {login, pap}) {
        EXPECT_EQ(PieceIn(log, secret), "") << log;
        EXPECT_EQ(PieceIn(prev, secret), "") << prev;
    }
    UnloadForm<Quick>();
    UnloadForm<frmTelnet>();
    testing_support::RunEventsFor(20);
    LogClose();
    LogEnabled = false;
    sim.stop();
    SetEndProgramHandler(nullptr);
    Settings::OverrideRouterLoginPassword("");
    QuickPassword.clear();
}
