// What every command of marbeck-cli shares: exit statuses, the one result a
// run prints (a line, or one JSON object with --json), progress on stderr,
// and the router list of --routers.
#pragma once

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace cli {

// Exit statuses, one per kind of failure (README lists them).
enum Exit : int {
    ExitOk = 0,          // the design's success text
    ExitDiffer = 1,      // analyze --diff: the files differ
    ExitUsage = 2,       // bad command line
    ExitLocal = 3,       // a local file, socket or permission problem
    ExitSilent = 4,      // the router did not answer in time
    ExitRefused = 5,     // the router refused the connection or the login
    ExitRouterError = 6, // the router answered with an error
    ExitVerify = 7,      // the verify pass found other values than those sent
    ExitSomeFailed = 8,  // --routers: at least one router failed
    ExitOther = 9,       // anything else (the run was ended, an unexpected end)
    ExitInterrupted = 130, // stopped by SIGINT (Ctrl-C): 128 + 2, the shell's convention
    ExitTerminated = 143,  // stopped by SIGTERM: 128 + 15
};
// The name of a status for JSON ("ok", "silent", ...).
QString ExitName(int code);

// Router text (one byte a character) as a QString.
QString Bytes(const std::string& latin1);
// UI text (UTF-8 in the source) as a QString.
QString Utf8(const std::string& utf8);

// Progress lines go to stderr only when it is a terminal.
bool ProgressWanted();
void Progress(const QString& text);

// The result of a run: one line on stdout, or the object as one JSON line.
void PrintResult(bool json, const QJsonObject& object, const QString& line);
// A line on stderr (errors, help after a usage error).
void PrintError(const QString& text);

// A parser with --help, the command's description and its options added by
// the caller. Parse() returns ExitOk to go on, or the status to end with
// (the help was printed: 0; a usage error was printed: ExitUsage).
class CommandLine {
public:
    CommandLine(const QString& usage, const QString& description);
    QCommandLineParser& Parser() { return p_; }
    std::optional<int> Parse(const QStringList& args);
    int UsageError(const QString& message);

private:
    QCommandLineParser p_;
    QString usage_;
};

// --routers FILE: one address a line; blanks and '#' comments ignored. An
// empty optional when the file cannot be read (message printed).
std::optional<QStringList> ReadRouterList(const QString& path);

// A router address as a part of a file name: anything but letters, digits,
// '.', '-' and '_' becomes '_', so an address never walks out of a folder.
QString SafeFilePart(const QString& address);

} // namespace cli
