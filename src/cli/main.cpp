// marbeck-cli: the tool's engines without windows, for scripts and for many
// routers at once. Qt Core and Network only: it runs with no display.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// The help text goes to stdout when asked for. For a missing or unknown command it goes to stderr
// along with the usage exit status.
const char* const kHelp =
    "Usage: marbeck-cli COMMAND [options]   (marbeck-cli COMMAND --help for each)\n"
    "\n"
    "Commands:\n"
    "  analyze FILE | analyze --diff OLD NEW   the analyzer's fields of a config.txt\n"
    "  config get --router ADDR [-o FILE]      read config.txt from a router (TFTP)\n"
    "  config put --router ADDR FILE           write a file to a router (TFTP)\n"
    "  ping ADDR [-c N]                        ICMP echo\n"
    "  quick --router ADDR --user U --isdn N   write the internet access, then verify it\n"
    "  quick --router ADDR --default           write the defaults, then verify them\n"
    "  quick --router ADDR --read              read the user and ISDN number (writes nothing)\n"
    "  isdn-test --router ADDR --number N      ISDN call test\n"
    "  isp-test --router ADDR                  call the provider\n"
    "  upgrade --router ADDR (--serial DEVICE | --telnet) [--boot F] [--opcode F] [--config F]\n"
    "                                          firmware upgrade\n"
    "\n"
    "config get, quick and ping take --routers FILE [-j N] for many routers at once.\n"
    "\n"
    "Exit status: 0 success, 1 analyze --diff found differences, 2 bad command line,\n"
    "3 local problem (file, socket, permission), 4 router silent, 5 router refused,\n"
    "6 router answered with an error, 7 verify found other values,\n"
    "8 --routers: some router failed, 9 other failure; upgrade, config get/put and\n"
    "--routers runs stopped by Ctrl-C (SIGINT) end with 130, by SIGTERM with 143.\n"
    "\n"
    "Environment: MARBECK_PASSWORD (quick: the PAP/CHAP password to write),\n"
    "MARBECK_LOGIN_PASSWORD (the routers' login password instead of the settings file's).\n";

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before any command runs: CatchStopSignals parents its
    // socket notifier to this instance.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("marbeck-cli");
    // The program name is dropped, but the command word stays. For example, "marbeck-cli upgrade
    // --router X" passes ["upgrade", "--router", "X"] to the command.
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.first();
    // The routers' login password from the environment (a program that runs
    // marbeck-cli for many routers passes it so, never on the command line);
    // unset or empty: the settings file's, as for the windows.
    const QString loginPassword = qEnvironmentVariable("MARBECK_LOGIN_PASSWORD").trimmed();
    if (!loginPassword.isEmpty())
        Settings::OverrideRouterLoginPassword(loginPassword.toLatin1().toStdString());

    // Commands match by exact, case-sensitive name.
    const std::map<QString, std::function<int(const QStringList&)>> commands = {
        {"analyze", cli::RunAnalyze},
        {"config", cli::RunConfig},
        {"ping", cli::RunPing},
        {"quick", cli::RunQuick},
        {"isdn-test", cli::RunIsdnTest},
        {"isp-test", cli::RunIspTest},
        {"upgrade", cli::RunUpgrade},
    };
    // The command table is searched before the help words. An empty command (no arguments) matches
    // nothing and falls to the usage error below.
    if (const auto it = commands.find(command); it != commands.end())
        return it->second(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return cli::ExitOk;
    }
    // A missing or unknown command prints the help on stderr and exits with ExitUsage.
    std::fputs(kHelp, stderr);
    return cli::ExitUsage;
}
