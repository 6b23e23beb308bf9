// marbeck-sim: a Marbeck LAN router as the configuration tool meets it, on a
// loopback address. It prints one line per event on stdout and "READY" once
// every service listens.
#include "SimOptions.h"
#include "TftpServer.h"
#include "RouterState.h"
#include "TelnetServer.h"
#include "LoadProcedure.h"
#include "SerialConsole.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// setAddress fails on anything that is not a numeric address, so a host name such as "localhost"
// is rejected as well.
bool IsLoopback(const QString& a)
{
    QHostAddress addr;
    return addr.setAddress(a) && addr.isLoopback();
}

// SIGTERM and SIGINT end the event loop (through a self-pipe: the handler
// only writes a byte), so the simulator cleans up as on a normal end: its
// serial link is removed, its sockets closed.
int stopPipe[2] = {-1, -1};

// Runs as a signal handler, so it only calls write. errno is restored because write may change it
// under the code that was interrupted.
void OnStopSignal(int)
{
    const int saved = errno;
    const char b = 1;
    // Both ends are non-blocking, so a full socket makes write fail instead of blocking inside the
    // handler. The result is ignored.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &b, 1);
    errno = saved;
}

std::unique_ptr<QSocketNotifier> EndOnStopSignals(QCoreApplication& app)
{
    // On failure no handlers are installed. SIGTERM and SIGINT then keep their default action and
    // end the process without the event-loop cleanup.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, stopPipe) != 0)
        return nullptr;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // The notifier on the read end wakes the event loop whenever the handler has written a byte.
    auto n = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(n.get(), &QSocketNotifier::activated, &app, [] {
        char b[16];
        // Drains every byte, so several signals cause a single quit. The non-blocking read returns
        // -1 once the socket is empty, which ends the loop.
        while (::read(stopPipe[0], b, sizeof b) > 0) {
        }
        // exec returns, STOPPED is printed, and the locals of main are destroyed in reverse order.
        QCoreApplication::quit();
    });
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Kept for the whole of main, so the notifier outlives the event loop.
    const std::unique_ptr<QSocketNotifier> stopSignals = EndOnStopSignals(app);
    QCommandLineParser p;
    p.setApplicationDescription("Marbeck LAN router simulator");
    p.addHelpOption();
    p.addOption({"address", "Loopback address to serve on.", "addr", "127.0.0.1"});
    p.addOption({"password", "Router login password.", "pw", "VELMAR"});
    p.addOption({"telnet-port", "Telnet port.", "port", "23"});
    p.addOption({"tftp-port", "TFTP port.", "port", "69"});
    p.addOption({"split-writes", "Cut output into small random pieces."});
    p.addOption({"echo-secrets", "Echo the login password and the PAP/CHAP values in clear."});
    p.addOption({"seed", "Seed for random choices.", "n", "1"});
    p.addOption({"serial-link", "Serial console on a pty; a link to its device is made at this path.", "path"});
    p.addOption({"serial-scenario", "Serial console login: plain, terminal-type or ctrl-c.", "name", "plain"});
    p.addOption({"load-dir", "Folder where the file received in load mode is kept (a file it cannot keep is logged as \"load not kept\").", "dir"});
    p.addOption({"load-tftp-error", "Load mode answers the write request with a TFTP ERROR."});
    p.addOption({"load-tftp-silent", "Load mode never answers TFTP."});
    p.addOption({"load-restart-ms", "Milliseconds from the restart to load mode.", "ms", "1200"});
    p.addOption({"load-step-ms", "Milliseconds between the flash programming messages.", "ms", "250"});
    p.addOption({"echo-port", "UDP echo port answering as the router answers pings (a stand-in for ICMP).", "port"});
    p.addOption({"load-keep-answering", "Keep answering pings while restarting and programming."});
    p.addOption({"load-down-ms", "With load-keep-answering: milliseconds gone before load mode and at the reset after programming.", "ms", "0"});
    p.addOption({"load-never-restart", "Take the restart command but never restart."});
    p.addOption({"tftp-root", "Folder for TFTP writes and for files other than config.txt.", "dir"});
    p.addOption({"tftp-same-port", "Answer TFTP transfers from the server port instead of a new one."});
    p.addOption({"tftp-refuse", "Answer every TFTP request with ERROR CODE:TEXT.", "code:text"});
    p.addOption({"tftp-ignore-requests", "Never answer a TFTP request."});
    p.addOption({"tftp-stall-after", "Fall silent after this many packets of a TFTP transfer.", "n"});
    p.addOption({"call", "How an ISDN call goes: answered, unauthenticated, noanswer, farclear or deactivated.",
                 "scenario", "answered"});
    p.addOption({"call-step-ms", "Milliseconds between call progress messages.", "ms", "300"});
    p.addOption({"link2-disabled", "Link 2 starts disabled."});
    p.addOption({"store-wrong", "The menus store a wrong value for what is written."});
    p.addOption({"store-longer", "The menus store what is written with a \"2\" appended."});
    p.addOption({"values-after-labels",
                 "Screens draw their labels first, then place the values by cursor positioning."});
    // Exits the process on --help or on an unknown option, before any service starts.
    p.process(app);

    SimOptions opt;
    opt.address = p.value("address");
    opt.password = p.value("password");
    // A non-numeric value gives 0, and the cast keeps only 16 bits: "70000" becomes 4464.
    opt.telnetPort = std::uint16_t(p.value("telnet-port").toUInt());
    opt.tftpPort = std::uint16_t(p.value("tftp-port").toUInt());
    opt.splitWrites = p.isSet("split-writes");
    opt.echoSecrets = p.isSet("echo-secrets");
    opt.seed = p.value("seed").toUInt();

    // The simulator only ever serves this machine.
    if (!IsLoopback(opt.address)) {
        std::fprintf(stderr, "marbeck-sim: %s is not a loopback address\n", qPrintable(opt.address));
        // Exit code 2 marks a refused address, apart from the 1 returned when a service fails to
        // start.
        return 2;
    }

    RouterState state;
    {
        using S = RouterState::CallScenario;
        const QString call = p.value("call");
        // Any other name, a misspelling included, selects Answered.
        state.callScenario = call == "unauthenticated" ? S::Unauthenticated
                             : call == "noanswer"      ? S::NoAnswer
                             : call == "farclear"      ? S::FarEndClears
                             : call == "deactivated"   ? S::Deactivated
                                                       : S::Answered;
        state.callStepMs = p.value("call-step-ms").toInt();
        state.link2Enabled = !p.isSet("link2-disabled");
        state.storeWrongValue = p.isSet("store-wrong");
        state.storeLongerValue = p.isSet("store-longer");
        state.valuesAfterLabels = p.isSet("values-after-labels");
    }
    TelnetServer telnet(state, opt);
    // Each Start that fails returns 1 before READY is printed, so a reader never sees READY for a
    // partly started simulator.
    if (!telnet.Start())
        return 1;

    TftpServerOptions tftpOpt;
    tftpOpt.root = p.value("tftp-root");
    tftpOpt.samePort = p.isSet("tftp-same-port");
    if (p.isSet("tftp-refuse")) {
        const QString v = p.value("tftp-refuse");
        // "1:File not found" gives code 1 and its text. section(':', 1) keeps later colons, so
        // "2:a:b" gives "a:b". A non-numeric code becomes 0, which still refuses.
        tftpOpt.refuseCode = v.section(':', 0, 0).toInt();
        tftpOpt.refuseText = v.section(':', 1);
    }
    tftpOpt.ignoreRequests = p.isSet("tftp-ignore-requests");
    // Without the option, stallAfter stays -1 and no transfer ever stalls.
    if (p.isSet("tftp-stall-after"))
        tftpOpt.stallAfter = p.value("tftp-stall-after").toInt();
    TftpServer tftp(state, opt, tftpOpt);
    if (!tftp.Start())
        return 1;

    LoadOptions load;
    load.keepDir = p.value("load-dir");
    load.tftpError = p.isSet("load-tftp-error");
    load.tftpSilent = p.isSet("load-tftp-silent");
    load.restartMs = p.value("load-restart-ms").toInt();
    load.stepMs = p.value("load-step-ms").toInt();
    // Without --echo-port this is 0.
    load.echoPort = quint16(p.value("echo-port").toUInt());
    load.keepAnswering = p.isSet("load-keep-answering");
    load.downMs = p.value("load-down-ms").toInt();
    load.neverRestart = p.isSet("load-never-restart");
    LoadProcedure loadProcedure(state, opt, load);
    if (!loadProcedure.StartEcho())
        return 1;
    std::unique_ptr<SerialConsole> serial;
    if (p.isSet("serial-link")) {
        serial = std::make_unique<SerialConsole>(opt, loadProcedure, p.value("serial-link"),
                                                 p.value("serial-scenario"));
        if (!serial->Start())
            return 1;
    }

    // Printed only after every Start has succeeded, so whoever reads stdout can connect as soon as
    // this line appears.
    std::printf("READY\n");
    std::fflush(stdout);
    const int code = app.exec();
    std::printf("STOPPED\n");
    std::fflush(stdout);
    return code;
}
