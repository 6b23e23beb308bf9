/*
 * Helpers shared by the commands: exit statuses mapped to the names that JSON results carry, byte
 * strings turned into QString, and the output rule that a run's single result goes to stdout while
 * progress and errors go to stderr. It also provides a wrapper around QCommandLineParser that
 * prints help or a usage error and hands back the exit status, the reader for the --routers list
 * file, and the cleaner that turns an address into part of a file name. Each print flushes at
 * once, so a line shows up even when the stream is a pipe.
 */
#include "cli/CliCommon.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>

namespace cli {

// Any code not listed here, including ExitOther (9) itself, maps to "other".
QString ExitName(int code)
{
    switch (code) {
    case ExitOk: return "ok";
    case ExitDiffer: return "differ";
    case ExitUsage: return "usage";
    case ExitLocal: return "local";
    case ExitSilent: return "silent";
    case ExitRefused: return "refused";
    case ExitRouterError: return "router-error";
    case ExitVerify: return "verify";
    case ExitSomeFailed: return "some-failed";
    case ExitInterrupted: return "interrupted";
    case ExitTerminated: return "terminated";
    default: return "other";
    }
}

// fromLatin1 maps each byte to the code point of the same value, so no router byte is rejected,
// and the explicit size keeps embedded NUL bytes.
QString Bytes(const std::string& latin1) { return QString::fromLatin1(latin1.data(), qsizetype(latin1.size())); }
QString Utf8(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// isatty returns 1 only for a terminal, so progress is dropped when stderr is a file or a pipe, or
// when the check fails.
bool ProgressWanted() { return isatty(STDERR_FILENO) == 1; }

void Progress(const QString& text)
{
    if (!ProgressWanted())
        return;
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void PrintResult(bool json, const QJsonObject& object, const QString& line)
{
    // Compact JSON has no inner newlines, so with --json each result stays one line that a reader
    // can split on.
    const QByteArray out = json ? QJsonDocument(object).toJson(QJsonDocument::Compact) : line.toUtf8();
    std::fprintf(stdout, "%s\n", out.constData());
    std::fflush(stdout);
}

void PrintError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

CommandLine::CommandLine(const QString& usage, const QString& description) : usage_(usage)
{
    p_.setApplicationDescription(description);
    p_.addHelpOption();
    // With this mode "-abc" is read as the option abc, not as -a -b -c.
    p_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

// nullopt means the command goes on. A value means the run ends with it: ExitUsage after a parse
// error, ExitOk after help.
std::optional<int> CommandLine::Parse(const QStringList& args)
{
    if (!p_.parse(args))
        return UsageError(p_.errorText());
    if (p_.isSet("help")) {
        // The parser's own help, with this command's usage line in front.
        const QString help = p_.helpText();
        // helpText starts with the parser's own usage line, so everything up to its first newline
        // is dropped and replaced by this command's usage.
        std::fprintf(stdout, "Usage: marbeck-cli %s\n%s", usage_.toUtf8().constData(),
                     help.mid(help.indexOf('\n') + 1).toUtf8().constData());
        return int(ExitOk);
    }
    return std::nullopt;
}

int CommandLine::UsageError(const QString& message)
{
    PrintError("marbeck-cli: " + message);
    PrintError("Usage: marbeck-cli " + usage_ + "  (--help for more)");
    return ExitUsage;
}

std::optional<QStringList> ReadRouterList(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        PrintError("marbeck-cli: cannot read " + path + ": " + f.errorString());
        return std::nullopt;
    }
    QStringList routers;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (!line.isEmpty())
            routers << line;
    }
    return routers;
}

// For example, "fe80::1%eth0" becomes "fe80__1_eth0", and "a/../b" becomes "a_.._b" because the
// slashes go.
QString SafeFilePart(const QString& address)
{
    QString s = address;
    static const QRegularExpression bad("[^A-Za-z0-9._-]");
    s.replace(bad, "_");
    // "." and ".." name folders, not files.
    if (s == "." || s == "..")
        s.replace('.', '_');
    return s;
}

} // namespace cli
