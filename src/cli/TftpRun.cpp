#include "cli/TftpRun.h"

#include "cli/CliCommon.h"
#include "cli/StopSignals.h"
#include "diag/WinsockStartup.h"
#include "platform/SocketControl.h"
#include "platform/UiServices.h"
#include "tftp/TftpPacket.h"
#include "tftp/TftpSocketLink.h"

#include <QTimer>

namespace cli {

int ExitForTransfer(tftp::Outcome o)
{
    switch (o) {
    case tftp::Outcome::Received:
    case tftp::Outcome::Sent: return ExitOk;
    case tftp::Outcome::TimedOut:
    case tftp::Outcome::Unreachable: return ExitSilent; // no TFTP service answered
    case tftp::Outcome::ServerError: return ExitRouterError;
    case tftp::Outcome::StartFailed:
    case tftp::Outcome::Refused:
    case tftp::Outcome::LocalError: return ExitLocal;
    default: return ExitOther;
    }
}

TransferResult RunTransfer(bool read, const std::string& router, const std::string& remoteName,
                           const std::string& localPath, int modeCode, tftp::TftpSettings settings)
{
    settings.readLocalPort = 0;
    settings.writeLocalPort = 0;
    TransferResult r;
    platform::SocketControl socket;
    tftp::TftpView view;
    view.status = [&r](const std::string& t) {
        if (t.empty() || t == r.status)
            return;
        r.status = t;
        Progress(Utf8(t));
    };
    view.socketLibraryStart = [] { WinsockStartup(); };
    // A second handle on the same socket, for the ERROR a stopped transfer
    // sends (the engine's own Abort sends nothing).
    const tftp::TftpLink link = tftp::SocketLink(socket);
    tftp::TftpEngine engine(tftp::SocketLink(socket), std::move(view), settings);
    tftp::FeedEngine(socket, engine);

    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&engine] { engine.Tick(); });
    tick.start();

    const bool started = read ? engine.StartRead(router, remoteName, localPath, modeCode)
                              : engine.StartWrite(router, remoteName, localPath, modeCode);
    // The loop ends with the transfer. A read's lingering for a repeated last
    // block is left out: the file is complete, and the server's time-out
    // covers a lost final ACK.
    while (started && engine.Busy() && !StopRequested()) {
        platform::DoEvents();
        engine.Pass();
        tftp::ServeFromSocket(socket, engine);
    }
    const int signal = StopRequested();
    const bool stopped = signal != 0 && engine.Busy();
    if (stopped) {
        // Stopped by a signal: as the upgrade's Abort, the router is told the
        // transfer ends once it has answered (before that no transfer port is
        // known), then the engine's Abort closes the socket and removes a
        // read's temporary file, leaving the old local file as it was.
        if (engine.CurrentPhase() == tftp::TftpEngine::Phase::Transferring && link.send)
            link.send(tftp::BuildError(0, "Trasferimento interrotto"), engine.TransferPort());
        engine.Abort();
    }
    engine.Shutdown();
    r.outcome = engine.LastOutcome();
    r.bytes = read ? engine.State().TftpRxBytes : engine.State().TftpTxBytes;
    // A transfer that ended on its own before the signal keeps its own result.
    r.exit = stopped ? ExitForSignal(signal) : ExitForTransfer(r.outcome);
    return r;
}

} // namespace cli
