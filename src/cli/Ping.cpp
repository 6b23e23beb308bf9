// ping ADDR [-c N]: the ping window's echoes, paced by its countdown.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/ManyRouters.h"
#include "diag/modWinsock.h"
#include "platform/Icmp.h"
#include "platform/UiServices.h"

#include <QJsonArray>
#include <QTimer>
#include <cstdlib>

namespace cli {

namespace {

const char* const kUsage = "ping (ADDR | --routers FILE [-j N]) [-c N] [--timeout MS] [--size BYTES] [--json]";

// The status of an echo that failed, as an exit status.
int ExitForEcho(std::int32_t status)
{
    // Maps the status of the last failed echo. Any status not named here becomes ExitRouterError.
    switch (status) {
    case platform::IpReqTimedOut: return ExitSilent;
    case platform::IpIcmpNotPermitted:
    case platform::IpGeneralFailure: return ExitLocal;
    case platform::IpBadDestination: return ExitUsage;
    default: return ExitRouterError;
    }
}

// Sends count echoes one at a time and prints one result at the end. Progress for each echo goes
// to stderr only on a terminal.
int PingOne(const QString& address, int count, std::int32_t timeoutMs, std::int32_t dataSize, bool json)
{
    // The window's timer ticks the countdown that spaces the echoes.
    QTimer tick;
    // 100 ms ticks with StartPingCountdown(10) give 10 × 100 ms, so echoes go out about one a
    // second.
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [] { modWinsock::TickPingCountdown(); });
    tick.start();

    int replies = 0;
    std::int32_t lastFailure = 0;
    std::string lookupFailure;
    QJsonArray times;
    // The loop waits for this countdown before echo 1 as well, so even the first echo goes out
    // after about a second.
    modWinsock::StartPingCountdown(10);
    for (int i = 1; i <= count; ++i) {
        // DoEvents lets the QTimer fire. Without it the countdown would never advance and this
        // loop would not end.
        while (!modWinsock::PingCountdownOver)
            platform::DoEvents();
        std::string roundTrip;
        bool dataMatches = false;
        // The absolute value is taken, so a negative status counts as its positive one; 0 means a
        // reply came back.
        const std::int32_t r = std::abs(modWinsock::PingOnce(address.toStdString(), roundTrip, dataMatches,
                                                             dataSize, timeoutMs));
        // A lookup failure replaces the echo's status text in the progress line and is kept for
        // the final status.
        QString line = QString::fromStdString(modWinsock::LastLookupFailure.empty() ? modWinsock::EchoStatusText(r)
                                                                                    : modWinsock::LastLookupFailure);
        if (!modWinsock::LastLookupFailure.empty())
            lookupFailure = modWinsock::LastLookupFailure;
        if (r == 0) {
            ++replies;
            times.append(qint64(modWinsock::LastRoundTripMs));
            line += " " + QString::fromStdString(modWinsock::RoundTripText(modWinsock::LastRoundTripMs));
        } else {
            // Only the last failure is kept. For example, if echoes 2 and 4 fail in different
            // ways, the exit status follows echo 4.
            lastFailure = r;
        }
        Progress(QString("%1: %2/%3 %4").arg(address).arg(i).arg(count).arg(line));
        modWinsock::StartPingCountdown(10);
    }
    modWinsock::StopPingCountdown();

    // Success needs every echo: 4 replies out of 5 still end with the last failure's status.
    const int code = replies == count ? int(ExitOk) : ExitForEcho(lastFailure);
    // A name that never resolved is said in the resolver's words.
    const QString status = QString::fromStdString(
        replies == count ? modWinsock::EchoStatusText(0)
        : !lookupFailure.empty() && lastFailure == std::int32_t(platform::IpBadDestination)
            ? lookupFailure
            : modWinsock::EchoStatusText(lastFailure));
    const QJsonObject o{{"command", "ping"}, {"router", address}, {"status", status}, {"sent", count},
                        {"received", replies}, {"failed", count - replies}, {"roundTripMs", times},
                        {"exit", code}, {"result", ExitName(code)}};
    PrintResult(json, o, QString("%1: %2 (%3/%4)").arg(address, status).arg(replies).arg(count));
    return code;
}

} // namespace

int RunPing(const QStringList& args)
{
    CommandLine cl(kUsage, "Sends ICMP echo requests to the router, about one a second, as the ping window does.\n"
                           "Exit status 0 only when every echo came back (\"Ping Ok\").");
    QCommandLineParser& p = cl.Parser();
    p.addOption({"c", "Number of echoes (default 5).", "N", "5"});
    p.addOption({"timeout", "Milliseconds to wait for each reply (default 1000).", "MS", "1000"});
    p.addOption({"size", "Bytes of data in each echo (default 100).", "BYTES", "100"});
    p.addOption({"routers", "A file with one router address a line (# comments).", "FILE"});
    p.addOption({"j", "With --routers: at most N routers at once (default 4).", "N", "4"});
    p.addOption({"json", "One JSON object per router instead of a line."});
    p.addPositionalArgument("ADDR", "The router's address.");
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    bool okCount = false, okTimeout = false, okSize = false;
    // These checks come after Parse, so --help works whatever these values are.
    const int count = p.value("c").toInt(&okCount);
    const int timeoutMs = p.value("timeout").toInt(&okTimeout);
    const int size = p.value("size").toInt(&okSize);
    if (!okCount || count < 1 || count > 100000)
        return cl.UsageError("-c needs a number from 1 to 100000");
    if (!okTimeout || timeoutMs < 1 || timeoutMs > 60000)
        return cl.UsageError("--timeout needs milliseconds from 1 to 60000");
    // The upper bound is the ICMP layer's largest request data.
    if (!okSize || size < 1 || size > int(platform::kIcmpMaxRequestData))
        return cl.UsageError(QString("--size needs bytes from 1 to %1").arg(platform::kIcmpMaxRequestData));
    const bool json = p.isSet("json");

    // Children get the checked numbers written out again, so "-c 05" reaches each child as 5.
    if (p.isSet("routers")) {
        if (!p.positionalArguments().isEmpty())
            return cl.UsageError("an address or --routers, not both");
        const std::optional<int> code =
            RunForRouterList("ping", p.value("routers"), p.value("j"), json, [&](const QString& router) {
                // After "--" a line of the list is an address, never an option.
                return QStringList{"ping", "-c", QString::number(count), "--timeout", QString::number(timeoutMs),
                                   "--size", QString::number(size), "--", router};
            });
        return code ? *code : cl.UsageError("-j needs a number from 1 to 64");
    }
    // Exactly one address is needed: none or two both end as a usage error.
    if (p.positionalArguments().size() != 1)
        return cl.UsageError("one address to ping");
    return PingOne(p.positionalArguments().first(), count, timeoutMs, size, json);
}

} // namespace cli
