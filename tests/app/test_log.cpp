// LOG.TXT byte for byte, and the countdown rules.
#include "app/Module1.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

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
    }
};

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
