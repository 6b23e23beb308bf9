// The shared variables every window cooperates through, the three dialogue
// countdowns and the debug log LOG.TXT.
//
// The windows do not call each other through interfaces: they read and write
// these variables, all on the one UI thread, so nothing here is locked.
// Text is bytes (std::string), one byte per character, as on the wire.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Module1 {

using I16 = std::int16_t;
using Str = std::string;

// ---- shared working variables -------------------------------------------
inline I16 FoundPos = 0;   // 1-based result of the last text search, 0 = not found
inline I16 FoundPos2 = 0, FoundPos3 = 0, FoundPos4 = 0;
inline Str ParseValue;     // value cut out of a config.txt line
inline Str ParseKey;       // keyword looked for in config.txt
inline Str LastCommand;    // command line last sent to the router (what the log records)
inline I16 LogFileNum = 0; // non-zero while LOG.TXT is open
inline I16 XferFileNum = 0;
inline I16 CurStep = 0;
inline I16 PrevStep = 0;
inline I16 TimerCount1 = 0, TimerCount2 = 0, TimerCount3 = 0;
inline bool TimerExpired1 = false, TimerExpired2 = false, TimerExpired3 = false;
inline Str TelnetHost;           // "" = the terminal asks with frmTCPIP
inline bool TelnetHidden = false;
// The debug window's "Traccia Negoz.Telnet": the terminal's TraceNego.
inline bool TelnetTraceNego = false;
inline I16 StepQuickTest = 0;
inline I16 StepQuickConfig = 0;
inline I16 StepIspTest = 0;
inline I16 StepUpgrade = 0;
inline I16 NextStepUpgrade = 0;
inline I16 NextStepQuick = 0;
inline bool SendDefaults = false;
inline Str QuickPassword;
inline bool Link2TempOn = false;
inline bool BrowseForAnalyzer = false;
inline bool BrowseForUpg1 = false, BrowseForUpg2 = false, BrowseForUpg3 = false;
inline Str UpgFile1, UpgFile2, UpgFile3; // boot code, config.txt, op. code (names without path)
inline Str SendFileName;
inline bool UpgXferBusy = false;
inline Str WaitText, WaitText2;
inline bool TelnetInteractive = false;
inline I16 MsgAnswer = 0;
inline bool TcpipDone = false;
inline Str RxBuffer;
inline bool LogEnabled = false;
inline bool TftpActive = false;
inline bool UpgSel1 = false, UpgSel2 = false, UpgSel3 = false;
// A quick-configuration dialogue (send or verify pass, ISDN or ISP test) is
// running: ResetConfig leaves its countdowns and step words alone.
inline bool QuickDialogueRunning = false;

// Set once the program has begun to end: every running loop stops at its next pass.
inline bool ProgramEnding = false;

// ---- parsed configuration (meaning given by the config.txt parser) -------
inline I16 CfgSection = 0;
inline Str CfgBootVersion, CfgSystemVersion;
inline bool SeenTftp = false, SeenTelnetAccess = false, SeenTelnetPort = false,
            SeenDeviceName = false, SeenTerminal = false, SeenLanAddress = false;
inline Str CfgDeviceName, CfgTerminal;
inline Str CfgLanAddress = "a.b.c.d";
inline Str CfgLanMask = "e.f.g.h";
inline bool Link1Disabled = false, Link2Disabled = false, SeenRs1Name = false,
            SeenRs1Connection = false, SeenRs1Inactivity = false, SeenRs1IsdnNumber = false,
            SeenRs1Nat = false, SeenRs1Routing = false, SeenRs1DefRoute = false;
inline Str CfgLink1Prefix, CfgLink1DirNum, CfgLink2Prefix, CfgLink2DirNum, CfgRs1Name,
    CfgRs1Connection, CfgRs1IsdnNumber, CfgRs1Routing;
inline I16 CfgRs1Inactivity = 0;
inline Str CfgRs1PapIn = "<Not set>", CfgRs1ChapIn = "<Not set>", CfgRs1PapOut = "<Not set>",
           CfgRs1ChapOut = "<Not set>", CfgRs1UserName = "<Not set>";
inline bool SeenRs1PapIn = false, SeenRs1ChapIn = false, SeenRs1PapOut = false,
            SeenRs1ChapOut = false, SeenCallerId = false, SeenEntry1 = false,
            SeenIpConnect = false;
inline Str CfgEntry1Address, CfgEntry1MaskBits, CfgEntry1Site;
inline bool SeenDhcp = false, SeenNatExport = false, SeenSyslog = false, SeenBridging = false,
            SeenIpRouting = false, SeenIpxRouting = false, SeenMsbrowse = false;

// Appends received router text to RxBuffer. The dialogues clear the buffer at
// every step, but a terminal opened for the user never does: past
// RxBufferLimit bytes the oldest half goes, so a long interactive session
// cannot grow it without end. A dialogue only ever looks at recent text.
inline constexpr std::size_t RxBufferLimit = 256 * 1024;
void AppendRx(std::string_view bytes);

// Resets the parsed-configuration record to the values ResetConfig stores
// (steps 1, 3 and 4 of ResetConfig, the part that touches no window).
void ResetParsedConfig();

// ---- countdowns ------------------------------------------------------------
// Armed in ticks of 100 ms; the terminal's Timer1 calls TickCountdowns.
void StartTimer1(I16 count);
void StartTimer2(I16 count);
void StartTimer3(I16 count);
// For each countdown 1, 2, 3: a positive count goes down by one and sets its
// expired flag when it reaches 0. Zero or negative counts are left alone.
void TickCountdowns();

// ---- debug log LOG.TXT -------------------------------------------------------
// Inert unless LogEnabled. Bytes are written as they are, no line-end translation.
// LogOpen keeps the previous log as LOG.PREV.TXT (one generation); both files
// are private to their owner (0600). Records are buffered and reach the file
// at each record end and at LogClose. A run writes at most LogLimitBytes: past
// that one line says the log was cut, then only the closing line follows.
// No record ever holds a secret of the operation (see LogSecrets.h): the
// router login password and QuickPassword, and what LogAddSecret adds.
void LogOpen();
// The next part of the operation LogOpen began (the verify pass after the
// send pass): its records are added to the same LOG.TXT, so LOG.PREV.TXT
// still holds the operation before (a failed upgrade, say).
void LogContinue();
void LogText(bool framed, const Str& text);
void LogDebug(const Str& procName, I16 step, const Str& text);
void LogClose();

// A LOG.TXT that cannot be opened or written is said once per operation: on
// stderr, and to this (the running operation's window puts it in its status
// line). The operation goes on without its log.
inline std::function<void(const Str&)> LogProblemShown;
// What was said about this operation's log ("" while it is written fine).
Str LogProblem();
// LogProblemShown for the life of an operation.
class LogProblemTo {
public:
    explicit LogProblemTo(std::function<void(const Str&)> show) : previous_(std::move(LogProblemShown))
    {
        LogProblemShown = std::move(show);
    }
    ~LogProblemTo() { LogProblemShown = std::move(previous_); }
    LogProblemTo(const LogProblemTo&) = delete;
    LogProblemTo& operator=(const LogProblemTo&) = delete;

private:
    std::function<void(const Str&)> previous_;
};

// A further secret kept out of the log (for the rest of the program's run).
void LogAddSecret(const Str& secret);
// The secrets the log masks, as registered now.
std::vector<Str> LogSecrets();

// The log's clock and file name, replaceable by tests.
inline std::function<std::tm()> LogClock;   // empty = local time now
inline Str LogFileName = "LOG.TXT";
// LOG.TXT's predecessor, "LOG.PREV.TXT" beside it.
Str LogPrevFileName();

inline std::uint64_t LogLimitBytes = 16u * 1024 * 1024; // per run; tests make it small
inline constexpr std::uint64_t kLogReserve = 256;       // room for the cut and closing lines
inline constexpr std::size_t kLogBufferBytes = 64 * 1024;
inline constexpr std::string_view kLogCutLine =
    "*** LOG interrotto: raggiunto il limite di 16 MiB per sessione ***";

// "mm-dd-yyyy" and "hh:mm:ss" of a time, as the log writes them.
Str LogDate(const std::tm& t);
Str LogTime(const std::tm& t);

} // namespace Module1
