// config get / config put: config.txt from and to a router over TFTP, the
// TFTP window's transfers without the window.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/ManyRouters.h"
#include "cli/StopSignals.h"
#include "cli/TftpRun.h"
#include "platform/TextKind.h"
#include "tftp/TftpPacket.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// These strings serve --help, every usage error, and the bare "config" summary in RunConfig.
const char* const kGetUsage =
    "config get (--router ADDR [-o FILE] | --routers FILE [-o DIR] [-j N]) [--wait S] [--binary] [--json]";
const char* const kPutUsage = "config put --router ADDR FILE [--wait S] [--binary] [--json]";

void AddTransferOptions(QCommandLineParser& p)
{
    // The value stays text here; TransferSettings checks the range later.
    p.addOption({"wait", "Seconds to wait for the router's first answer (1-60, default 10).", "S", "10"});
    p.addOption({"binary", "Binary (octet) transfer instead of ASCII."});
}

// The settings of a run from --wait; empty when the value is no number of seconds.
std::optional<tftp::TftpSettings> TransferSettings(const QCommandLineParser& p)
{
    bool ok = false;
    const int s = p.value("wait").toInt(&ok);
    // toInt fails on "10s" as on "abc", so a unit suffix is rejected like 0 or 61.
    if (!ok || s < 1 || s > 60)
        return std::nullopt;
    tftp::TftpSettings settings;
    // The countdown runs out after this many - 1 ticks of 100 ms.
    settings.firstAnswerTicks = std::int16_t(s * 10 + 1);
    return settings;
}

// Returns r.exit so that callers can end with it directly. The line form is router and status
// joined by ':' with no added space.
int Report(const QString& command, const QString& router, const QString& file, const TransferResult& r, bool json)
{
    const QJsonObject o{{"command", command}, {"router", router}, {"file", file},
                        {"status", Utf8(r.status)}, {"bytes", r.bytes},
                        {"exit", r.exit}, {"result", ExitName(r.exit)}};
    PrintResult(json, o, router + ":" + Utf8(r.status));
    return r.exit;
}

// The file of one router in the folder of --routers: address and date.
QString FileForRouter(const QString& dir, const QString& router)
{
    return QDir(dir).filePath(SafeFilePart(router) + "_" + QDate::currentDate().toString("yyyy-MM-dd") +
                              "_config.txt");
}

int ConfigGet(const QStringList& args)
{
    CommandLine cl(kGetUsage,
                   "Reads config.txt from the router over TFTP (as the TFTP window's \"Leggi\").\n"
                   "With --routers, one file per router in the folder -o DIR, named by address and date.\n"
                   "The file is written under a temporary name and put in place only when complete.\n"
                   "Ctrl-C (SIGINT) or SIGTERM stops the read as \"Abort\" does: the router gets a TFTP\n"
                   "ERROR, the temporary file is removed and an old FILE stays as it was; exit status\n"
                   "130 (SIGINT) or 143 (SIGTERM). With --routers the signal goes on to every running\n"
                   "router's process and the run ends with the same status.");
    QCommandLineParser& p = cl.Parser();
    p.addOption({"router", "The router's address.", "ADDR"});
    p.addOption({"routers", "A file with one router address a line (# comments).", "FILE"});
    p.addOption({"j", "With --routers: at most N routers at once (default 4).", "N", "4"});
    p.addOption({"o", "Local file (default config.txt); a folder (with --routers, or an existing one, or one\n"
                      "ending with /): ADDR_YYYY-MM-DD_config.txt in it.", "FILE"});
    AddTransferOptions(p);
    p.addOption({"json", "One JSON object per router instead of a line."});
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    // The local name comes only from -o, so any positional argument is a usage error.
    if (!p.positionalArguments().isEmpty())
        return cl.UsageError("unexpected " + p.positionalArguments().join(' '));
    const bool json = p.isSet("json");
    const int mode = p.isSet("binary") ? tftp::ModeCodeOctet : tftp::ModeCodeNetascii;
    const std::optional<tftp::TftpSettings> settings = TransferSettings(p);
    if (!settings)
        return cl.UsageError("--wait needs seconds from 1 to 60");

    // List mode reruns this program once per router with a single --router. Each router's read is
    // therefore the single-router path below, running in a child.
    if (p.isSet("routers")) {
        if (p.isSet("router"))
            return cl.UsageError("--router or --routers, not both");
        // Unlike the single-router default of config.txt, -o here defaults to the current folder,
        // and that folder must already exist.
        const QString dir = p.isSet("o") ? p.value("o") : QString(".");
        if (!QFileInfo(dir).isDir())
            return cl.UsageError(dir + " is not a folder");
        const std::optional<int> code =
            RunForRouterList("config get", p.value("routers"), p.value("j"), json, [&](const QString& router) {
                // "--router=" + router keeps the address one argument even when it starts with
                // '-'. The file path is already named by address and date, and --json is added by
                // RunForRouterList.
                QStringList a{"config", "get", "--router=" + router, "-o", FileForRouter(dir, router),
                              "--wait", p.value("wait")};
                if (p.isSet("binary"))
                    a << "--binary";
                return a;
            });
        // An empty result only means a bad -j value; an unreadable list comes back as ExitLocal.
        return code ? *code : cl.UsageError("-j needs a number from 1 to 64");
    }
    if (!p.isSet("router"))
        return cl.UsageError("--router ADDR is needed");
    const QString router = p.value("router");
    QString local = p.isSet("o") ? p.value("o") : QString("config.txt");
    // -o naming a folder (an existing one, or a path ending with '/'): the
    // file is named there as --routers names it, by address and date.
    if (local.endsWith('/') || QFileInfo(local).isDir())
        local = FileForRouter(local, router);
    // The read always names the remote file "config.txt", as the window does.
    CatchStopSignals();
    // true selects the read; ConfigPut calls the same RunTransfer with false.
    const TransferResult r = RunTransfer(true, router.toStdString(), "config.txt", local.toStdString(), mode, *settings);
    return Report("config get", router, local, r, json);
}

int ConfigPut(const QStringList& args)
{
    CommandLine cl(kPutUsage,
                   "Writes FILE to the router over TFTP under its own name (as the TFTP window's \"Scrivi\").\n"
                   "Ctrl-C (SIGINT) or SIGTERM stops the write as \"Abort\" does: the router gets a TFTP\n"
                   "ERROR; exit status 130 (SIGINT) or 143 (SIGTERM).");
    QCommandLineParser& p = cl.Parser();
    p.addOption({"router", "The router's address.", "ADDR"});
    AddTransferOptions(p);
    p.addOption({"json", "One JSON object instead of a line."});
    p.addPositionalArgument("FILE", "The local file to send.");
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    if (!p.isSet("router"))
        return cl.UsageError("--router ADDR is needed");
    // No file and two files both end as a usage error.
    if (p.positionalArguments().size() != 1)
        return cl.UsageError("one file to send");
    const std::optional<tftp::TftpSettings> settings = TransferSettings(p);
    if (!settings)
        return cl.UsageError("--wait needs seconds from 1 to 60");
    const QString router = p.value("router");
    const QString local = p.positionalArguments().first();
    const int mode = p.isSet("binary") ? tftp::ModeCodeOctet : tftp::ModeCodeNetascii;
    // In netascii a server turns CR LF into LF: a file that is not text would
    // arrive altered. The TFTP window asks; here the answer is the option.
    // (A file that cannot be read is left to the engine's own report.)
    if (mode == tftp::ModeCodeNetascii && platform::FileLooksLikeText(local.toStdString()) == false)
        return cl.UsageError("Il file " + local + " non è un file di testo: in modalità ASCII il router lo "
                             "riceverebbe convertito. Per un file di firmware usare --binary.");
    CatchStopSignals();
    // The remote name is the local file's base name, so sending dir/config.txt writes config.txt
    // on the router.
    const TransferResult r = RunTransfer(false, router.toStdString(), QFileInfo(local).fileName().toStdString(),
                                         local.toStdString(), mode, *settings);
    return Report("config put", router, local, r, p.isSet("json"));
}

} // namespace

int RunConfig(const QStringList& args)
{
    // args[0] is "config" and the subcommand is args[1]. args.mid(1) hands the subparser a list
    // whose first item QCommandLineParser skips as the program name.
    const QString sub = args.size() > 1 ? args[1] : QString();
    if (sub == "get")
        return ConfigGet(args.mid(1));
    if (sub == "put")
        return ConfigPut(args.mid(1));
    // Help for the bare command goes to stdout with ExitOk. A missing or unknown subcommand prints
    // the same two lines to stderr and exits with ExitUsage.
    if (sub == "--help" || sub == "-h") {
        std::printf("Usage: marbeck-cli %s\n       marbeck-cli %s\n", kGetUsage, kPutUsage);
        return ExitOk;
    }
    PrintError(QString("Usage: marbeck-cli %1\n       marbeck-cli %2").arg(kGetUsage, kPutUsage));
    return ExitUsage;
}

} // namespace cli
