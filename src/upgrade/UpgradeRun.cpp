#include "upgrade/UpgradeRun.h"

#include "diag/WinsockStartup.h"
#include "diag/modWinsock.h"
#include "platform/NetworkGuard.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "platform/SocketControl.h"
#include "platform/UiServices.h"
#include "tftp/TftpPacket.h"
#include "tftp/TftpSocketLink.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

using namespace Module1;

namespace upgrade {

std::vector<RunFile> StandardFiles(const std::string& boot, const std::string& opcode, const std::string& config)
{
    return {{boot, &UpgFile1, &UpgSel1, 2, {}},
            {opcode, &UpgFile3, &UpgSel2, 2, {}},
            {config, &UpgFile2, &UpgSel3, 1, {}}};
}

namespace {

bool UdpEcho(const std::string& host, quint16 port)
{
    // An address in dots only (a name is never looked up here), and only one
    // the destination guard allows, as for every other packet of the tool.
    const QHostAddress to(QString::fromStdString(host));
    if (to.isNull() || !platform::DestinationAllowed(host))
        return false;
    QUdpSocket s;
    if (!s.bind(QHostAddress::AnyIPv4, 0))
        return false;
    const QByteArray probe(100, 'p');
    if (s.writeDatagram(probe, to, port) != probe.size())
        return false;
    if (!s.waitForReadyRead(200))
        return false;
    QByteArray back(int(std::max<qint64>(0, s.pendingDatagramSize())), '\0');
    s.readDatagram(back.data(), back.size());
    return back == probe;
}

} // namespace

bool RouterPing(const std::string& host)
{
    bool ok = false;
    const int port = QString::fromStdString(Settings::Value("upgrade/echoPort")).toInt(&ok);
    if (ok && port > 0 && port < 65536)
        return UdpEcho(host, quint16(port));
    std::string roundTrip;
    bool same = false;
    std::int32_t size = 100;
    return modWinsock::PingOnce(host, roundTrip, same, size, 200) == 0;
}

UpgradeRunner::UpgradeRunner(RunLinks links, RunView view, QObject* parent)
    : QObject(parent), links_(std::move(links)), view_(std::move(view))
{
    setObjectName("UpgradeRunner");
    UPGTimer1 = new QTimer(this);
    UPGTimer1->setObjectName("UPGTimer1");
    UPGTimer1->setInterval(100);
    Ser = new platform::SerialPort(this);
    Ser->setObjectName("Ser");
    UPGsocket = new platform::SocketControl(this);
    UPGsocket->setObjectName("UPGsocket");

    // The shared TFTP engine on the upgrade's own socket, with its texts.
    tftp::TftpSettings settings;
    settings.texts.connectError = " Errore Connect, ";
    settings.texts.writeSendError = " Errore Comunicazione, ";
    settings.texts.connected = "";   // the upgrade shows nothing on connect
    settings.writeLocalPort = 54321;
    // The shared socket wiring, with the port this run opened before touching
    // the router kept for the transfer.
    tftp::TftpLink link = tftp::SocketLink(*UPGsocket);
    link.open = [this, open = link.open](const std::string& host, std::uint16_t localPort,
                                         std::uint16_t remotePort) {
        if (heldPort_ != 0 && UPGsocket->BoundLocalPort() == heldPort_ && UPGsocket->RemoteHost == host) {
            UPGsocket->RemotePort = remotePort;
            return 0;
        }
        heldPort_ = 0;
        return open(host, localPort, remotePort);
    };
    link.close = [this, close = link.close] {
        heldPort_ = 0;
        close();
    };
    tftp::TftpView tv;
    tv.status = [this](const std::string& t) { view_.status(t); };
    tv.counters = [this] { view_.counters(); };
    tv.socketLibraryStart = [] { WinsockStartup(); };
    // A taken local port and the one used instead go to LOG.TXT.
    tv.note = [](const std::string& text) { LogText(true, text); };
    engine_ = std::make_unique<tftp::TftpEngine>(std::move(link), std::move(tv), settings);

    tftp::FeedEngine(*UPGsocket, *engine_);

    // The serial line's received characters join RxBuffer (event 2 only).
    Ser->OnComm = [this](int event) {
        if (event == platform::SerialPort::comEvReceive) {
            const std::string got = Ser->Input();
            AppendRx(got);
            LogText(false, got);   // the raw text received, as the terminal logs its own
        }
    };

    connect(UPGTimer1, &QTimer::timeout, this, [this] {
        UpgTimerTick();
        engine_->Tick();
    });
}

UpgradeRunner::~UpgradeRunner()
{
    if (engine_)
        engine_->Shutdown();
}

void UpgradeRunner::Start()
{
    UpgSel1 = UpgSel2 = UpgSel3 = false;
    UPGTimer1->start();
    UpgStopTimeout();
    engine_->State().WinsockStopped = false;
    WinsockStartup();
    UpgResetCounters();
}

void UpgradeRunner::Stop()
{
    // However the run goes, the procedure and the transfer end here: the
    // router is told a running transfer ends, then no packet after this, the
    // port and the log closed, the loops see it.
    TellRouterTransferEnds();
    engine_->Shutdown();
    UPGTimer1->stop();
    UPGsocket->Close();
    Ser->Close();
    UpgXferBusy = false;
    StepUpgrade = 1000;
    UpgStopTimeout();
    LogClose();
    engine_->State().WinsockStopped = true;
    CloseRunTerminal();
}

void UpgradeRunner::CloseRunTerminal()
{
    // Only a terminal a run loaded for itself: one the user opened stays.
    if (runTerminal_ && links_.telnetClose)
        links_.telnetClose();
    runTerminal_ = false;
}

void UpgradeRunner::UpgResetCounters()
{
    tftp::TftpState& s = engine_->State();
    s.TftpRxBytes = s.TftpTxBytes = 0;
    s.TftpAckDue = s.TftpAckIn = false;
    view_.clearProgress();
}

std::string UpgradeRunner::CheckFile(const std::string& path, std::string& name)
{
    namespace fs = std::filesystem;
    name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    const bool endsInSeparator = !path.empty() && (path.back() == '/' || path.back() == '\\');
    if (name.empty() || endsInSeparator)
        return " Percorso senza nome di file: " + path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st))
        return " File non trovato: " + path;
    // Checked before it is opened: opening a FIFO would block.
    if (!fs::is_regular_file(st))
        return " Non è un file: " + path;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return " File non leggibile: " + path;
    if (std::uint64_t(f.size()) > tftp::MaxFileBytes)
        return " File troppo grande (oltre 32767 blocchi): " + path;
    return {};
}

UpgradeBounds UpgradeRunner::ReadBounds()
{
    // Seconds, decimals allowed; a missing, malformed or non-positive value
    // keeps the default.
    auto ticks = [](const char* key, int defaultTicks) {
        bool ok = false;
        const double seconds = QString::fromStdString(Settings::Value(key)).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 86400)
            return defaultTicks;
        return std::max(1, int(std::lround(seconds * 10)));
    };
    const UpgradeBounds d;
    UpgradeBounds b;
    b.loginTicks = ticks("upgrade/loginSeconds", d.loginTicks);
    b.restartTicks = ticks("upgrade/restartSeconds", d.restartTicks);
    b.flashTicks = ticks("upgrade/flashSeconds", d.flashTicks);
    return b;
}

std::string UpgradeRunner::SendingFileText(const std::string& name, std::int64_t length)
{
    const std::int64_t fullBlocks = length <= 512 ? 0 : length / 512;
    return name + "  -" + std::to_string(fullBlocks + 1) + " Blocchi";
}

RunEnd UpgradeRunner::CheckFiles(std::vector<RunFile>& files)
{
    bool any = false;
    for (RunFile& f : files) {
        if (f.path.empty())
            continue;
        any = true;
        const std::string problem = CheckFile(f.path, f.sendName);
        if (!problem.empty()) {
            view_.status(problem);
            view_.message(QString::fromStdString(problem).trimmed().toStdString(), true);
            return RunEnd::BadFile;
        }
    }
    if (!any) {
        view_.message("Nessun file selezionato: scegliere il file con \"Seleziona File\".", true);
        return RunEnd::NoFile;
    }
    return RunEnd::Done;
}

bool UpgradeRunner::Pump()
{
    const QPointer<UpgradeRunner> self(this);
    platform::DoEvents();
    return self && view_.wanted();
}

RunEnd UpgradeRunner::RunFiles(std::vector<RunFile>& files)
{
    for (RunFile& f : files)
        *f.sel = !f.path.empty();
    UpgradeVars::UpgRunFailed = false;
    portFailed_ = false;
    localPortFailed_ = false;
    transferFailed_ = false;
    lastTransfer_ = tftp::Outcome::Closed;

    const QPointer<UpgradeRunner> self(this);
    RunEnd end = RunEnd::Done;
    for (RunFile& f : files) {
        if (!view_.wanted())
            return RunEnd::Stopped;
        if (f.path.empty())
            continue;
        view_.sendingFile("");
        view_.clearProgress();
        // The name the router stores is the chosen file's own.
        *f.name = f.sendName;
        SendFileName = f.sendName;
        engine_->State().TftpLocalFile = f.path;
        fileMode = f.mode;
        UpgradeRun();
        if (!self || !view_.wanted())
            return RunEnd::Stopped;
        // A file that did not go in stops the sequence: a later file must not
        // load on top of a half-done router, and a port that will not open
        // for one file will not open for the next.
        if (portFailed_) {
            end = RunEnd::NoSerialPort;
            break;
        }
        if (UpgradeVars::UpgRunFailed) {
            end = localPortFailed_ ? RunEnd::NoLocalPort : RunEnd::Failed;
            break;
        }
    }
    EndRun();
    return end;
}

void UpgradeRunner::EndRun()
{
    // Whatever the end, nothing half-chosen stays marked and the serial port
    // and the UDP port are closed, so the next run opens the port chosen then.
    UpgSel1 = UpgSel2 = UpgSel3 = false;
    CloseRunTerminal();
    Ser->Close();
    heldPort_ = 0;
    UPGsocket->Close();
}

void UpgradeRunner::SendLine(const std::string& text)
{
    if (options.serial)
        Ser->Output(text);
    else if (links_.telnetSend)
        links_.telnetSend(text);
}

UpgradeIo UpgradeRunner::MakeIo()
{
    const QPointer<UpgradeRunner> self(this);
    UpgradeIo io;
    io.serial = options.serial;
    io.sendRaw = [self](const std::string& s) { if (self) self->SendLine(s); };
    io.status = [self](const std::string& s) { if (self) self->view_.status(s); };
    io.captionAvvia = [self] { if (self) self->view_.captionAvvia(); };
    io.unloadTerminal = [self] { if (self) self->CloseRunTerminal(); };
    io.loadPing = [] {};     // the echo needs no window: it is a plain function
    io.unloadPing = [] {};
    io.ping = [self] { return self && self->links_.ping && self->links_.ping(TelnetHost); };
    io.releaseSocketLibrary = [self] { if (self) self->engine_->State().WinsockStopped = true; };
    io.sendFile = [self] { return self ? self->UpgSendFile() : XferOutcome::Stopped; };
    io.password = [] { return Settings::RouterLoginPassword(); };
    io.lineLost = [self] { return self && self->SerialLineLost(); };
    io.powerWarning = [self](bool on) { if (self) self->view_.powerWarning(on); };
    return io;
}

bool UpgradeRunner::SerialLineLost() const { return options.serial && Ser->LineLost(); }

bool UpgradeRunner::OpenLocalPort()
{
    constexpr std::uint16_t designPort = 54321;
    heldPort_ = 0;
    UPGsocket->Close();
    UPGsocket->protocol = platform::SocketControl::sckUDPProtocol;
    UPGsocket->RemoteHost = options.router;
    UPGsocket->RemotePort = 69;
    UPGsocket->LocalPort = designPort;
    int err = UPGsocket->Connect();
    if (err == platform::SocketControl::ErrAddressInUse) {
        // Taken by another program: any free port serves the transfer
        // (the router answers the port the request came from).
        UPGsocket->LocalPort = 0;
        err = UPGsocket->Connect();
        if (err == 0)
            LogDebug("UpgradeLocalPort", 0,
                     "porta 54321 occupata, porta locale " + std::to_string(UPGsocket->BoundLocalPort()));
    }
    if (err != 0) {
        view_.status(" Errore apertura porta UDP locale " + std::to_string(UPGsocket->LocalPort) + ", " +
                     std::to_string(err) + " !");
        UPGsocket->Close();
        return false;
    }
    heldPort_ = UPGsocket->BoundLocalPort();
    return true;
}

void UpgradeRunner::TellRouterTransferEnds()
{
    // Only once the router answered: before that no transfer port is known
    // and the router has nothing to end.
    if (!engine_ || engine_->CurrentPhase() != tftp::TftpEngine::Phase::Transferring || !UPGsocket->IsConnected())
        return;
    UPGsocket->RemotePort = engine_->TransferPort();
    UPGsocket->SendData(tftp::BuildError(0, "Trasferimento interrotto"));
}

void UpgradeRunner::UpgradeRun()
{
    const Module1::LogProblemTo logProblem([this](const Module1::Str& text) {
        if (view_.status)
            view_.status(text);
    });
    LogOpen();
    TelnetHost = options.router;
    RxBuffer.clear();
    UpgradeRunState::Bounds = ReadBounds();
    // The local port first: a port that will not open is found before the
    // router is sent into load mode.
    if (!OpenLocalPort()) {
        localPortFailed_ = true;
        UpgradeVars::UpgRunFailed = true;
        return;
    }
    if (options.serial) {
        if (!Ser->IsOpen()) {
            Ser->CommPort = options.commPort;
            Ser->RTSEnable = true;
            Ser->DTREnable = true;
            Ser->SetSettings("9600,N,8,1");
            if (!Ser->Open()) {
                view_.message("COM non disponibile.\n\n" +
                                  platform::OpenFailureText(Ser->CommPort, Ser->Device(), Ser->Failure(),
                                                            Ser->ErrorText()),
                              false);
                portFailed_ = true;
                return;
            }
        }
        Ser->FlushInput();
        UpgStartTimeout(10);
    } else {
        if (engine_->State().WinsockStopped)
            WinsockStartup();
        if (links_.telnetOpen)
            links_.telnetOpen();
        runTerminal_ = true;
        UpgStartTimeout(50);
    }
    UpgradeRunBegin();
    StepUpgrade = 1;

    UpgradeIo io = MakeIo();
    while (StepUpgrade != 1000) {
        UpgradeTrace();
        if (!Pump())
            return;
        UpgradeStep(io);
    }
}

XferOutcome UpgradeRunner::UpgSendFile()
{
    UpgResetCounters();
    const std::string local = engine_->State().TftpLocalFile;
    const QFileInfo info(QString::fromStdString(local));
    view_.sendingFile(SendingFileText(SendFileName, info.exists() ? info.size() : 0));
    view_.clearProgress();
    // The router reads single bytes: the name goes on the wire as Latin-1.
    const std::string wireName = QString::fromStdString(SendFileName).toLatin1().toStdString();
    if (!engine_->StartWrite(options.router, wireName, local, fileMode)) {
        transferFailed_ = true;
        lastTransfer_ = engine_->LastOutcome();
        return XferOutcome::Failed;
    }
    const QPointer<UpgradeRunner> self(this);
    bool go = true;
    while (UpgXferBusy && engine_->Busy() && !SerialLineLost() && (go = Pump())) {
        engine_->Pass();
        tftp::ServeFromSocket(*UPGsocket, *engine_);
    }
    if (!self || !go || !view_.wanted())
        return XferOutcome::Stopped;
    if (engine_->Busy()) {
        TellRouterTransferEnds();
        engine_->Abort();
        return XferOutcome::Stopped;
    }
    UpgXferBusy = false;
    engine_->State().WinsockStopped = true;
    lastTransfer_ = engine_->LastOutcome();
    if (lastTransfer_ == tftp::Outcome::Sent)
        return XferOutcome::Done;
    transferFailed_ = true;
    return XferOutcome::Failed;
}

} // namespace upgrade
