// marbeck-cli upgrade: the firmware upgrade window's run, without the window.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/StopSignals.h"
#include "cli/TftpRun.h"
#include "diag/WinsockStartup.h"
#include "platform/SerialPort.h"
#include "telnet/TerminalSession.h"
#include "upgrade/UpgradeRun.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <cstring>

using namespace Module1;

namespace cli {

namespace {

const char* const kUsage =
    "upgrade --router ADDR (--serial DEVICE | --telnet) [--boot F] [--opcode F] [--config F] [--json]";
// Only this exact text, with its leading and trailing spaces, makes a run that ended Done exit 0;
// a Done run whose last status is any other text exits ExitOther.
const char* const kDone = " Aggiornamento concluso. ";

// The run's end statuses that name a kind of failure (the texts are the
// step machine's own).
struct StatusExit {
    const char* status;
    int exit;
};
// Consulted only for a run that ended Failed with no failed transfer. It is scanned in order and
// the first status that matches wins; a status not listed gives ExitOther.
const StatusExit kStatusExits[] = {
    {upgrade::texts::LoginRefused, ExitRefused},
    {upgrade::texts::LineLost, ExitLocal},
    {upgrade::texts::LoginTimeout, ExitSilent},
    {upgrade::texts::NeverCameBack, ExitSilent},
    {upgrade::texts::NoLoadMode, ExitSilent},
    {upgrade::texts::FlashNeverCameBack, ExitSilent},
    {upgrade::texts::FlashSilent, ExitSilent},
    // A router that goes on answering while it should restart: its answer is wrong.
    {upgrade::texts::NeverWentDown, ExitRouterError},
    {upgrade::texts::FlashNeverWentDown, ExitRouterError},
};

// Maps the run's end kind first. Only Failed falls through to the checks below, so a failed TFTP
// transfer outranks the status text, and the status table comes last.
int ExitFor(upgrade::RunEnd end, const upgrade::UpgradeRunner& run, const std::string& status)
{
    switch (end) {
    case upgrade::RunEnd::Done:
        // The casts give both branches of the conditional one type.
        return status == kDone ? int(ExitOk) : int(ExitOther);
    case upgrade::RunEnd::NoFile:
    case upgrade::RunEnd::BadFile:
    case upgrade::RunEnd::NoLocalPort:
    case upgrade::RunEnd::NoSerialPort:
        return ExitLocal;
    case upgrade::RunEnd::Stopped:
        // A stop by a signal never reaches here, because the caller gives it 128 + the signal's
        // number first. This covers a stop with no signal, such as ProgramEnding.
        return ExitOther;
    case upgrade::RunEnd::Failed:
        break;
    }
    // For example, a transfer that TimedOut gives ExitSilent through ExitForTransfer, whatever
    // status text the run showed last.
    if (run.TransferFailed())
        return ExitForTransfer(run.LastTransferOutcome());
    for (const StatusExit& s : kStatusExits)
        if (status == s.status)
            return s.exit;
    return ExitOther;
}

// Under telnet control the run talks through the terminal session, which
// connects to TelnetHost as the terminal window does.
upgrade::RunLinks SessionLinks()
{
    upgrade::RunLinks links;
    links.ping = upgrade::RouterPing;
    links.telnetOpen = [] {
        TelnetHidden = true;
        WinsockStartup();
        telnet::TheSession().StartTicks();
        telnet::TheSession().Open(TelnetHost, 23);
    };
    links.telnetSend = [](const std::string& bytes) { telnet::TheSession().Send(bytes); };
    // Closes only a session that is connecting or connected, so a close with no session open does
    // nothing.
    links.telnetClose = [] {
        telnet::TerminalSession& s = telnet::TheSession();
        if (s.Connecting() || s.Connected())
            s.Close();
    };
    return links;
}

// Status holds the last distinct status, statuses holds every change of status in order for the
// JSON output, and messages holds every message, used when the last line must come from a message.
struct Report {
    std::string status;
    QStringList statuses;
    QStringList messages;
};

upgrade::RunView ViewFor(Report& report)
{
    upgrade::RunView view;
    // Empty and repeated statuses are dropped, so each change is printed once. For example, the
    // statuses A, A, B record [A, B].
    view.status = [&report](const std::string& t) {
        if (t.empty() || t == report.status)
            return;
        report.status = t;
        report.statuses << Utf8(t);
        Progress(Utf8(t));
    };
    // The flag is ignored. Every message goes to stderr with the program's prefix and is also
    // kept.
    view.message = [&report](const std::string& t, bool) {
        report.messages << Utf8(t);
        PrintError("marbeck-cli: " + Utf8(t));
    };
    view.sendingFile = [](const std::string& t) {
        if (!t.empty())
            Progress("File: " + Utf8(t));
    };
    // These hooks only drive the window's controls, so here they do nothing.
    view.clearProgress = [] {};
    view.counters = [] {};
    view.captionAvvia = [] {};
    view.powerWarning = [](bool on) {
        if (on)
            Progress(Utf8(" ATTENZIONE: non spegnere il router fino al termine dell'aggiornamento!"));
    };
    // Ctrl-C or SIGTERM is the window's "Abort": the run's loops see it and
    // stop as they stop for the window.
    view.wanted = [] { return !ProgramEnding && StopRequested() == 0; };
    return view;
}

} // namespace

int RunUpgrade(const QStringList& args)
{
    CommandLine cl(kUsage,
                   "Upgrades the router's firmware as the Aggiornamento window's \"Avvia\": for each file\n"
                   "given (boot code, operating code, configuration, in that order) it logs in over the\n"
                   "serial line or telnet, restarts the router into load mode, writes the file by TFTP\n"
                   "and follows the programming until the router is operational again.\n"
                   "The login password is the settings file's (loginPassword). Under telnet control the\n"
                   "router is pinged (ICMP, or the UDP echo port of the setting [upgrade] echoPort).\n"
                   "Exit status 0 only on \" Aggiornamento concluso. \"; a missing or unreadable file\n"
                   "ends with 3 before anything is sent.\n"
                   "Ctrl-C (SIGINT) or SIGTERM stops the run as \"Abort\" does: a running transfer is\n"
                   "ended with a TFTP ERROR to the router, the serial port closed; exit status 130\n"
                   "(SIGINT) or 143 (SIGTERM).");
    QCommandLineParser& p = cl.Parser();
    p.addOption({"router", "The router's address.", "ADDR"});
    p.addOption({"serial", "Control over this serial device (e.g. /dev/ttyUSB0).", "DEVICE"});
    p.addOption({"telnet", "Control over telnet."});
    p.addOption({"boot", "The boot code file.", "F"});
    p.addOption({"opcode", "The operating code file.", "F"});
    p.addOption({"config", "The configuration file (config.txt).", "F"});
    p.addOption({"json", "One JSON object instead of a line."});
    // When Parse returns a value (help shown or a parse error), the command ends with that value.
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    if (!p.positionalArguments().isEmpty())
        return cl.UsageError("unexpected " + p.positionalArguments().join(' '));
    if (!p.isSet("router") || p.value("router").isEmpty())
        return cl.UsageError("--router ADDR is needed");
    // Equal means both options or neither were given, and either case is refused.
    if (p.isSet("serial") == p.isSet("telnet"))
        return cl.UsageError("one of --serial DEVICE or --telnet is needed");
    if (!p.isSet("boot") && !p.isSet("opcode") && !p.isSet("config"))
        return cl.UsageError("at least one of --boot, --opcode, --config is needed");
    const bool json = p.isSet("json");
    const QString router = p.value("router");

    Report report;
    upgrade::UpgradeRunner run(SessionLinks(), ViewFor(report));
    run.options.router = router.toStdString();
    run.options.serial = p.isSet("serial");
    // The device is bound to COM port number 1, and the run is told to use port 1.
    if (run.options.serial) {
        // COM1 of this run is the device given.
        platform::SetComPortDevice(1, p.value("serial").toStdString());
        run.options.commPort = 1;
    }
    // Options that were not given yield empty paths. Those entries are left out of the JSON file
    // list below.
    std::vector<upgrade::RunFile> files = upgrade::StandardFiles(
        p.value("boot").toStdString(), p.value("opcode").toStdString(), p.value("config").toStdString());

    // From here on SIGINT and SIGTERM no longer end the process at once; view.wanted sees them
    // instead. The call must come after the QCoreApplication exists, because the notifier is
    // parented to it.
    CatchStopSignals();
    run.Start();
    // The files are checked before anything is sent, so a missing or unreadable file ends the run
    // without touching the router.
    upgrade::RunEnd end = run.CheckFiles(files);
    if (end == upgrade::RunEnd::Done)
        end = run.RunFiles(files);
    // Stop runs whether the run ended at the file check or after the files.
    run.Stop();

    // A serial port that did not open is told by a message only.
    const bool byMessage = end == upgrade::RunEnd::NoSerialPort || report.status.empty();
    const std::string last =
        byMessage && !report.messages.isEmpty() ? report.messages.last().toStdString() : report.status;
    // A Stopped end with a signal gives 128 + its number: SIGINT (2) gives 130 and SIGTERM (15)
    // gives 143. A Stopped end with no signal goes through ExitFor to ExitOther.
    const int code = end == upgrade::RunEnd::Stopped && StopRequested() != 0 ? ExitForSignal(StopRequested())
                                                                              : ExitFor(end, run, last);
    QJsonArray sent;
    for (const upgrade::RunFile& f : files)
        if (!f.path.empty())
            sent << Utf8(f.path);
    const QJsonObject o{{"command", "upgrade"}, {"router", router},
                        {"control", run.options.serial ? "serial" : "telnet"},
                        {"files", sent}, {"status", Utf8(last)},
                        {"statuses", QJsonArray::fromStringList(report.statuses)},
                        {"exit", code}, {"result", ExitName(code)}};
    // With --json this prints the object; otherwise it prints one line of the form "router:last
    // status".
    PrintResult(json, o, router + ":" + Utf8(last));
    return code;
}

} // namespace cli
