#include "app/Module1.h"

#include <cstdio>
#include <filesystem>

namespace Module1 {

namespace {

std::FILE* logFile = nullptr;

std::tm Now()
{
    if (LogClock)
        return LogClock();
    std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

void Write(const Str& bytes)
{
    if (logFile)
        std::fwrite(bytes.data(), 1, bytes.size(), logFile);
}

Str TwoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

void Tick(I16& count, bool& expired)
{
    if (count > 0) {
        --count;
        if (count == 0)
            expired = true;
    }
}

} // namespace

void ResetParsedConfig()
{
    SeenTftp = SeenTelnetAccess = SeenTelnetPort = SeenDeviceName = SeenTerminal =
        SeenLanAddress = false;
    Link1Disabled = Link2Disabled = false;
    SeenRs1Name = SeenRs1Connection = SeenRs1Inactivity = SeenRs1IsdnNumber = SeenRs1Nat =
        SeenRs1Routing = SeenRs1DefRoute = false;
    SeenRs1PapIn = SeenRs1ChapIn = SeenRs1PapOut = SeenRs1ChapOut = SeenCallerId = SeenEntry1 =
        SeenIpConnect = false;
    SeenDhcp = SeenNatExport = SeenSyslog = SeenBridging = SeenIpRouting = SeenIpxRouting =
        SeenMsbrowse = false;

    CfgSection = 0;
    CfgRs1Inactivity = 0;

    CfgRs1PapIn = CfgRs1ChapIn = CfgRs1PapOut = CfgRs1ChapOut = CfgRs1UserName = "<Not set>";
    CfgLanAddress = "a.b.c.d";
    CfgLanMask = "e.f.g.h";
    CfgBootVersion.clear();
    CfgSystemVersion.clear();
    CfgDeviceName.clear();
    CfgTerminal.clear();
    CfgLink1Prefix.clear();
    CfgLink1DirNum.clear();
    CfgLink2Prefix.clear();
    CfgLink2DirNum.clear();
    CfgRs1Name.clear();
    CfgRs1Connection.clear();
    CfgRs1IsdnNumber.clear();
    CfgRs1Routing.clear();
    CfgEntry1Address.clear();
    CfgEntry1MaskBits.clear();
    CfgEntry1Site.clear();
}

void AppendRx(std::string_view bytes)
{
    RxBuffer.append(bytes);
    if (RxBuffer.size() > RxBufferLimit)
        RxBuffer.erase(0, RxBuffer.size() - RxBufferLimit / 2);
}

void StartTimer1(I16 count) { TimerExpired1 = false; TimerCount1 = count; }
void StartTimer2(I16 count) { TimerExpired2 = false; TimerCount2 = count; }
void StartTimer3(I16 count) { TimerExpired3 = false; TimerCount3 = count; }

void TickCountdowns()
{
    Tick(TimerCount1, TimerExpired1);
    Tick(TimerCount2, TimerExpired2);
    Tick(TimerCount3, TimerExpired3);
}

Str LogDate(const std::tm& t)
{
    return TwoDigits(t.tm_mon + 1) + "-" + TwoDigits(t.tm_mday) + "-" +
           std::to_string(t.tm_year + 1900);
}

Str LogTime(const std::tm& t)
{
    return TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min) + ":" + TwoDigits(t.tm_sec);
}

void LogOpen()
{
    if (!LogEnabled)
        return;
    // The callers do not pair every open with a close: an open log is closed
    // properly first, so its records are complete on disk.
    if (logFile)
        LogClose();
    std::error_code ignored;
    std::filesystem::remove(LogFileName, ignored);
    logFile = std::fopen(LogFileName.c_str(), "wb");
    if (!logFile)
        return;
    LogFileNum = 1;
    const std::tm t = Now();
    Write("Apertura il " + LogDate(t) + ", " + LogTime(t) + "\r\n");
    std::fflush(logFile);
}

void LogText(bool framed, const Str& text)
{
    if (!LogEnabled || !logFile)
        return;
    if (framed)
        Write("\r\nTX-> " + text + "<-END\r\n");
    else
        Write(text);
    std::fflush(logFile);
}

void LogDebug(const Str& procName, I16 step, const Str& text)
{
    if (!LogEnabled || !logFile)
        return;
    const Str stepText = step >= 0 ? " " + std::to_string(step) : std::to_string(step);
    Write("\r\nDBG->" + procName + ":" + stepText + ":" + text + "<-DBGEND\r\n");
    std::fflush(logFile);
}

void LogClose()
{
    if (!LogEnabled || !logFile)
        return;
    const std::tm t = Now();
    Write("Chiusura il " + LogDate(t) + ", " + LogTime(t) + "\r\n");
    std::fclose(logFile);
    logFile = nullptr;
    LogFileNum = 0;
}

} // namespace Module1
