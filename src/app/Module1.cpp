#include "app/Module1.h"

#include "app/LogSecrets.h"
#include "platform/Settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Module1 {

namespace {

std::tm Now()
{
    if (LogClock)
        return LogClock();
    std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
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

namespace {

// LOG.TXT as it is being written: records collect in `pending` and go to the
// file at each record end (own records, a received line end, the close), not
// byte by byte.
struct LogState {
    int fd = -1;
    std::string pending;
    std::uint64_t size = 0; // bytes in the file and pending
    bool cut = false;
    // The file stopped taking records (a full disk, a lost file): nothing
    // more is written for this operation.
    bool failed = false;
    Str problem; // what the user was told about this operation's log
    SecretFilter filter;
    std::vector<Str> extraSecrets;
};
LogState logState;

// A log that cannot be opened or written is said once per operation, in the
// window's status (through LogProblemShown) and on stderr; the operation
// itself goes on without it.
void SayLogProblem(int error)
{
    if (!logState.problem.empty())
        return;
    logState.problem = " Impossibile scrivere " + LogFileName + " (" + std::strerror(error) +
                       "): il LOG di questa operazione non viene salvato";
    std::fprintf(stderr, "%s\n", logState.problem.c_str() + 1);
    std::fflush(stderr);
    if (LogProblemShown)
        LogProblemShown(logState.problem);
}

void FlushLog()
{
    std::size_t done = 0;
    while (!logState.failed && done < logState.pending.size()) {
        const ssize_t n = ::write(logState.fd, logState.pending.data() + done,
                                  logState.pending.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            logState.failed = true;
            SayLogProblem(n < 0 ? errno : ENOSPC);
            break;
        }
        done += std::size_t(n);
    }
    logState.pending.clear();
}

// Appends to the log within the run's limit; past it, one line says the log
// was cut and nothing more is written but the closing line.
void Put(std::string_view bytes)
{
    if (logState.cut || bytes.empty())
        return;
    const std::uint64_t used = logState.size + kLogReserve;
    const std::uint64_t room = used < LogLimitBytes ? LogLimitBytes - used : 0;
    if (bytes.size() > room) {
        bytes = bytes.substr(0, std::size_t(room));
        logState.cut = true;
    }
    logState.pending.append(bytes);
    logState.size += bytes.size();
    if (logState.cut) {
        const Str line = "\r\n" + Str(kLogCutLine) + "\r\n";
        logState.pending += line;
        logState.size += line.size();
        FlushLog();
    }
}

// One of the tool's own records: the received stream is interrupted first.
void PutRecord(const Str& record)
{
    Put(logState.filter.Break(record));
    Put(record);
    FlushLog();
}

bool LogIsOpen() { return LogEnabled && logState.fd >= 0; }

} // namespace

Str LogPrevFileName()
{
    const std::size_t dot = LogFileName.rfind('.');
    if (dot == Str::npos)
        return LogFileName + ".PREV";
    return LogFileName.substr(0, dot) + ".PREV" + LogFileName.substr(dot);
}

void LogAddSecret(const Str& secret)
{
    if (secret.empty())
        return;
    logState.extraSecrets.push_back(secret);
    if (logState.fd >= 0)
        logState.filter.SetSecrets(LogSecrets());
}

std::vector<Str> LogSecrets()
{
    std::vector<Str> all = logState.extraSecrets;
    for (const Str& s : {Settings::RouterLoginPassword(), QuickPassword})
        if (!s.empty())
            all.push_back(s);
    return all;
}

namespace {
// Opens LOG.TXT for an operation. A new operation keeps the previous log as
// LOG.PREV.TXT and starts an empty one; the next part of the same operation
// (the verify pass after the send pass) is added to the log it began.
void OpenLog(bool newOperation)
{
    if (!LogEnabled)
        return;
    // The callers do not pair every open with a close: an open log is closed
    // properly first, so its records are complete on disk.
    if (logState.fd >= 0)
        LogClose();
    if (newOperation) {
        logState.failed = false;
        logState.problem.clear();
    } else if (logState.failed || !logState.problem.empty()) {
        return; // the operation's log already failed, and was said to
    }
    if (newOperation) {
        // One generation is kept: the log of a failed run survives the next one.
        const Str prev = LogPrevFileName();
        if (::rename(LogFileName.c_str(), prev.c_str()) == 0)
            ::chmod(prev.c_str(), 0600); // a log written before the tool made it private
    }
    // The log holds user names and ISDN numbers: private to its owner.
    const int mode = newOperation ? O_TRUNC : O_APPEND;
    logState.fd = ::open(LogFileName.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0600);
    if (logState.fd < 0) {
        SayLogProblem(errno);
        return;
    }
    ::fchmod(logState.fd, 0600);
    struct stat st {};
    logState.pending.clear();
    // The size limit is the operation's: a continued log counts what it holds.
    logState.size = (!newOperation && ::fstat(logState.fd, &st) == 0) ? std::uint64_t(st.st_size) : 0;
    // A first part that reached the limit leaves no room for the next.
    logState.cut = logState.size + kLogReserve >= LogLimitBytes;
    logState.filter.SetSecrets(LogSecrets());
    LogFileNum = 1;
    const std::tm t = Now();
    PutRecord("Apertura il " + LogDate(t) + ", " + LogTime(t) + "\r\n");
}
} // namespace

Str LogProblem() { return logState.problem; }

void LogOpen() { OpenLog(true); }

void LogContinue() { OpenLog(false); }

void LogText(bool framed, const Str& text)
{
    if (logState.fd >= 0 && !LogEnabled && !framed) {
        // Muted while the log is open: not written, but what comes after is
        // still matched against it (a muted echo's head, an unmuted tail).
        logState.filter.Skip(text);
        return;
    }
    if (!LogIsOpen())
        return;
    if (framed) {
        PutRecord("\r\nTX-> " + logState.filter.Whole(text) + "<-END\r\n");
        return;
    }
    const Str out = logState.filter.Stream(text);
    Put(out);
    // A received line ends a record; so does a full buffer.
    if (out.find('\n') != Str::npos || logState.pending.size() >= kLogBufferBytes)
        FlushLog();
}

void LogDebug(const Str& procName, I16 step, const Str& text)
{
    if (!LogIsOpen())
        return;
    const Str stepText = step >= 0 ? " " + std::to_string(step) : std::to_string(step);
    PutRecord(logState.filter.Whole("\r\nDBG->" + procName + ":" + stepText + ":" + text +
                                    "<-DBGEND\r\n"));
}

void LogClose()
{
    if (!LogIsOpen())
        return;
    const std::tm t = Now();
    const Str closing = "Chiusura il " + LogDate(t) + ", " + LogTime(t) + "\r\n";
    Put(logState.filter.Break(closing));
    // The closing line is written even past the limit (it has room kept for it).
    logState.pending += closing;
    FlushLog();
    ::close(logState.fd);
    logState.fd = -1;
    logState.filter.Restart();
    LogFileNum = 0;
}

} // namespace Module1
