// quick / isdn-test / isp-test: the Quick window's dialogues on the terminal
// session, with no window. The router's login password comes from the
// settings file ([router] loginPassword), as for the windows, unless
// MARBECK_LOGIN_PASSWORD gives it (main.cpp). `quick --read` runs the verify
// pass's walk over the screens and only reports what the router shows.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/ManyRouters.h"
#include "diag/WinsockStartup.h"
#include "platform/UiServices.h"
#include "quick/DialogueLoop.h"
#include "quick/QuickDialogues.h"
#include "telnet/TerminalSession.h"

#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <memory>

namespace cli {

namespace {

using namespace Module1;

const char* const kQuickUsage =
    "quick (--router ADDR | --routers FILE [-j N]) (--user U --isdn N | --default | --read) [--password-file F] [--wait S] [--json]";
const char* const kIsdnUsage = "isdn-test --router ADDR --number N [--enable-link2] [--hold S] [--wait S] [--json]";
const char* const kIspUsage = "isp-test --router ADDR [--hold S] [--wait S] [--json]";

// What a dialogue showed, in order, and how the run ended.
struct DialogueRun {
    QStringList statuses; // every status text shown
    QString last;
};

// A call test's hold: once the status `upText` showed, the step word is set
// to the window's "Disconnetti" step after `holdSeconds`.
class HangUpAfter {
public:
    HangUpAfter(QString upText, I16& stepWord, I16 hangUpStep, int holdSeconds)
        : upText_(std::move(upText))
    {
        timer_.setSingleShot(true);
        timer_.setInterval(holdSeconds * 1000);
        QObject::connect(&timer_, &QTimer::timeout, [&stepWord, hangUpStep] { stepWord = hangUpStep; });
    }
    void Status(const QString& text)
    {
        if (!reached_ && text == upText_) {
            reached_ = true;
            timer_.start();
        }
    }
    bool Reached() const { return reached_; }

private:
    QString upText_;
    QTimer timer_;
    bool reached_ = false;
};

// Exit statuses for the texts a dialogue ends with. A text not listed here
// ends a run with ExitOther.
int ExitForStatus(const QString& status)
{
    struct Rule {
        const char* prefix;
        int exit;
    };
    static const Rule rules[] = {
        {" Nessuna risposta dal router", ExitSilent},
        {" Timeout! Accesso al router fallito", ExitSilent},
        {" Timeout scaduto, nessuna connessione", ExitSilent},
        {" Connessione rifiutata dal router", ExitRefused},
        {" Password di accesso errata", ExitRefused},
        {" Verifica ", ExitVerify}, // " Verifica User Id fallita!" and the other fields
        {" Lettura ", ExitRouterError}, // --read: a screen without the field (" Lettura User Id fallita!")
        {" Errore!", ExitRouterError},
    };
    for (const Rule& r : rules)
        if (status.startsWith(QString::fromUtf8(r.prefix)))
            return r.exit;
    return ExitOther;
}

quick::Limits LimitsFor(int waitSeconds)
{
    quick::Limits l;
    l.routerAnswerMs = std::int64_t(waitSeconds) * 1000;
    l.verifyFieldMs = std::min<std::int64_t>(l.verifyFieldMs, l.routerAnswerMs);
    return l;
}

quick::DialogueIo SessionIo(DialogueRun& run, HangUpAfter* hangUp = nullptr)
{
    telnet::TerminalSession* s = &telnet::TheSession();
    quick::DialogueIo io;
    io.send = [s](const std::string& bytes) { s->Send(bytes); };
    io.status = [&run, hangUp](const std::string& text) {
        run.last = Utf8(text);
        run.statuses << run.last;
        Progress(run.last);
        if (hangUp)
            hangUp->Status(run.last);
    };
    io.unloadTerminal = [s] {
        if (s->Connecting() || s->Connected())
            s->Close();
    };
    io.linkDown = [s] { return s->Ended(); };
    io.screenRows = &quick::TerminalScreenRows;
    return io;
}

// The window's StartTerminal: the session opens to the router's telnet port.
void OpenSession(const QString& router)
{
    TelnetHost = router.toStdString();
    TelnetHidden = true;
    WinsockStartup();
    telnet::TheSession().StartTicks();
    telnet::TheSession().Open(TelnetHost, 23);
}

bool Run(quick::Dialogue& d) { return quick::RunDialogue(d, [] { return !ProgramEnding; }); }

// The password to write: from a file (its first line) or MARBECK_PASSWORD,
// never from the command line, where every user of the machine could read it.
std::optional<std::string> ReadPassword(const QCommandLineParser& p)
{
    if (p.isSet("password-file")) {
        QFile f(p.value("password-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            PrintError("marbeck-cli: cannot read " + p.value("password-file") + ": " + f.errorString());
            return std::nullopt;
        }
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return line.toStdString();
    }
    if (qEnvironmentVariableIsSet("MARBECK_PASSWORD"))
        return qgetenv("MARBECK_PASSWORD").toStdString();
    return std::string();
}

void AddCommonOptions(QCommandLineParser& p)
{
    p.addOption({"router", "The router's address.", "ADDR"});
    p.addOption({"wait", "Seconds to wait for each answer of the router (1-120, default 20).", "S", "20"});
    p.addOption({"json", "One JSON object instead of a line."});
}

std::optional<int> WaitSeconds(const QCommandLineParser& p)
{
    bool ok = false;
    const int s = p.value("wait").toInt(&ok);
    if (!ok || s < 1 || s > 120)
        return std::nullopt;
    return s;
}

int Report(const QString& command, const QString& router, const DialogueRun& run, int code, bool json)
{
    const QJsonObject o{{"command", command}, {"router", router}, {"status", run.last},
                        {"statuses", QJsonArray::fromStringList(run.statuses)},
                        {"exit", code}, {"result", ExitName(code)}};
    PrintResult(json, o, router + ":" + run.last);
    return code;
}

int QuickOne(const QString& router, bool defaults, const std::string& user, const std::string& password,
             const std::string& isdn, int waitSeconds, bool json)
{
    SendDefaults = defaults;
    QuickPassword = password;
    const quick::Limits limits = LimitsFor(waitSeconds);
    const auto values = quick::ConfigPass::SendValues(defaults, user, password, isdn);
    DialogueRun run;
    bool verified = false;
    // The send pass, then the verify pass, as "Invia" does: after a failed
    // send the verify pass still runs and tells what the router holds.
    for (const quick::ConfigPass::Mode mode : {quick::ConfigPass::Sending, quick::ConfigPass::Verifying}) {
        if (mode == quick::ConfigPass::Sending)
            LogOpen();
        else
            LogContinue(); // one operation, one log, as in the window
        quick::DialogueIo io = SessionIo(run);
        io.expectedUser = [values] { return values.user; };
        io.expectedIsdn = [values] { return values.isdn; };
        quick::ConfigPass pass(mode, defaults, values, io, limits);
        pass.Start();
        OpenSession(router);
        if (!Run(pass))
            break;
        verified = pass.Verified();
        if (pass.LoginWasRefused())
            return Report("quick", router, run, ExitRefused, json);
        // A router that refuses or says nothing will not answer the verify pass either.
        if (mode == quick::ConfigPass::Sending && ExitForStatus(run.last) != ExitOther &&
            ExitForStatus(run.last) != ExitVerify)
            break;
    }
    const int code = verified ? int(ExitOk) : ExitForStatus(run.last);
    return Report("quick", router, run, code, json);
}

// --read: the verify pass's walk, taking down what the router shows; it
// types only the menu paths and writes nothing.
int ReadOne(const QString& router, int waitSeconds, bool json)
{
    DialogueRun run;
    LogOpen();
    quick::DialogueIo io = SessionIo(run);
    quick::ConfigPass pass(quick::ConfigPass::Reading, false, {}, io, LimitsFor(waitSeconds));
    pass.Start();
    OpenSession(router);
    Run(pass);
    const quick::ConfigPass::Shown& shown = pass.Read();
    const int code = shown.read ? int(ExitOk) : pass.LoginWasRefused() ? int(ExitRefused) : ExitForStatus(run.last);
    // A secret is never shown by the router; it says whether one is set.
    const auto isSet = [](const std::string& v) { return !v.empty() && v != "none"; };
    QJsonObject o{{"command", "quick --read"}, {"router", router}, {"status", run.last},
                  {"statuses", QJsonArray::fromStringList(run.statuses)},
                  {"exit", code}, {"result", ExitName(code)}};
    QString line = router + ":" + run.last;
    if (shown.read) {
        o.insert("values", QJsonObject{{"user", Bytes(shown.user)}, {"isdn", Bytes(shown.isdn)},
                                       {"papSet", isSet(shown.pap)}, {"chapSet", isSet(shown.chap)}});
        line += QString(" - User ID: %1, N. ISDN: %2, PAP: %3, CHAP: %4")
                    .arg(Bytes(shown.user), Bytes(shown.isdn), isSet(shown.pap) ? "sì" : "no",
                         isSet(shown.chap) ? "sì" : "no");
    }
    PrintResult(json, o, line);
    return code;
}

int Quick(const QStringList& args)
{
    CommandLine cl(kQuickUsage,
                   "Writes the internet access to the router (user, PAP/CHAP password, ISDN number) and\n"
                   "verifies it, as the Quick window's \"Invia\"; --default writes the defaults (\"Invia Default\").\n"
                   "The password comes from --password-file (its first line) or MARBECK_PASSWORD only.\n"
                   "Exit status 0 only on \" Verifica parametri corretta\".\n"
                   "--read writes nothing: it logs in, walks the verify pass's screens and reports what the\n"
                   "router holds (user, ISDN number, whether the PAP password and CHAP secret are set);\n"
                   "exit status 0 on \" Lettura parametri completata\".\n"
                   "The router's login password: MARBECK_LOGIN_PASSWORD when set, else the settings file's.");
    QCommandLineParser& p = cl.Parser();
    AddCommonOptions(p);
    p.addOption({"routers", "A file with one router address a line (# comments).", "FILE"});
    p.addOption({"j", "With --routers: at most N routers at once (default 4).", "N", "4"});
    p.addOption({"user", "User ID for the provider.", "U"});
    p.addOption({"isdn", "The provider's ISDN number.", "N"});
    p.addOption({"default", "Write the default values instead."});
    p.addOption({"read", "Write nothing: only read what the router holds."});
    p.addOption({"password-file", "File whose first line is the provider's password.", "F"});
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    const std::optional<int> wait = WaitSeconds(p);
    if (!wait)
        return cl.UsageError("--wait needs seconds from 1 to 120");
    const bool defaults = p.isSet("default");
    const bool read = p.isSet("read");
    if (read && (defaults || p.isSet("user") || p.isSet("isdn") || p.isSet("password-file")))
        return cl.UsageError("--read writes nothing: no --user, --isdn, --default or --password-file with it");
    if (!read && !defaults && (!p.isSet("user") || !p.isSet("isdn")))
        return cl.UsageError("--user and --isdn are needed (or --default, or --read)");
    if (!p.positionalArguments().isEmpty())
        return cl.UsageError("unexpected " + p.positionalArguments().join(' '));
    const bool json = p.isSet("json");

    if (p.isSet("routers")) {
        if (p.isSet("router"))
            return cl.UsageError("--router or --routers, not both");
        // Each child reads the password the same way (the environment and the
        // file are passed on; the command line never holds it).
        const std::optional<int> code =
            RunForRouterList("quick", p.value("routers"), p.value("j"), json, [&](const QString& router) {
                QStringList a{"quick", "--router=" + router, "--wait", p.value("wait")};
                if (read)
                    a << "--read";
                else if (defaults)
                    a << "--default";
                else
                    a << "--user=" + p.value("user") << "--isdn=" + p.value("isdn");
                if (p.isSet("password-file"))
                    a << "--password-file=" + p.value("password-file");
                return a;
            });
        return code ? *code : cl.UsageError("-j needs a number from 1 to 64");
    }
    if (!p.isSet("router"))
        return cl.UsageError("--router ADDR is needed");
    if (read)
        return ReadOne(p.value("router"), *wait, json);
    const std::optional<std::string> password = defaults ? std::optional<std::string>("") : ReadPassword(p);
    if (!password)
        return ExitLocal;
    return QuickOne(p.value("router"), defaults, p.value("user").toLatin1().toStdString(), *password,
                    p.value("isdn").toLatin1().toStdString(), *wait, json);
}

// The two call tests share their options, the hold, the hang-up and the
// report; the ISDN test also dials a number and may enable Link 2.
int CallTest(const QStringList& args, bool isdn)
{
    CommandLine cl(isdn ? kIsdnUsage : kIspUsage,
                   isdn ? "Dials NUMBER from the router (the Quick window's \"Connetti\"), holds the call --hold seconds\n"
                          "(default 0), then hangs up. Exit status 0 when the call came up (\" Connesso\")."
                        : "Calls the provider from the router (the Quick window's \"Prova ISP\"), holds the call --hold\n"
                          "seconds (default 0), then hangs up. Exit status 0 when the login was accepted\n"
                          "(\" Autenticazione positiva. Profilo OK!\").");
    QCommandLineParser& p = cl.Parser();
    AddCommonOptions(p);
    if (isdn) {
        p.addOption({"number", "The ISDN number to dial.", "N"});
        p.addOption({"enable-link2", "Enable Link 2 for the call when it is disabled (the window asks)."});
    }
    p.addOption({"hold", "Seconds to hold the call before hanging up (0-600, default 0).", "S", "0"});
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    const std::optional<int> wait = WaitSeconds(p);
    bool okHold = false;
    const int hold = p.value("hold").toInt(&okHold);
    if (!wait || !okHold || hold < 0 || hold > 600)
        return cl.UsageError("--wait needs 1-120 seconds, --hold 0-600");
    if (!p.isSet("router") || (isdn && !p.isSet("number")))
        return cl.UsageError(isdn ? "--router ADDR and --number N are needed" : "--router ADDR is needed");

    DialogueRun run;
    HangUpAfter hangUp(QString::fromUtf8(isdn ? " Connesso" : " Autenticazione positiva. Profilo OK!"),
                       isdn ? StepQuickTest : StepIspTest, isdn ? 12 : 15, hold);
    LogOpen();
    quick::DialogueIo io = SessionIo(run, &hangUp);
    std::unique_ptr<quick::Dialogue> test;
    if (isdn) {
        const std::string number = p.value("number").toLatin1().toStdString();
        io.remoteIsdn = [number] { return number; };
        const bool link2 = p.isSet("enable-link2");
        io.askLink2 = [link2] { return int(link2 ? platform::MsgYes : platform::MsgNo); };
        auto t = std::make_unique<quick::IsdnCallTest>(io, LimitsFor(*wait));
        t->Start();
        test = std::move(t);
    } else {
        auto t = std::make_unique<quick::IspTest>(io, LimitsFor(*wait));
        t->Start();
        test = std::move(t);
    }
    OpenSession(p.value("router"));
    Run(*test);
    const int code = hangUp.Reached() ? int(ExitOk) : ExitForStatus(run.last);
    return Report(isdn ? "isdn-test" : "isp-test", p.value("router"), run, code, p.isSet("json"));
}

} // namespace

int RunQuick(const QStringList& args) { return Quick(args); }
int RunIsdnTest(const QStringList& args) { return CallTest(args, true); }
int RunIspTest(const QStringList& args) { return CallTest(args, false); }

} // namespace cli
