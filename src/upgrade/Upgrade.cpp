#include "upgrade/Upgrade.h"

#include "analyzer/FileBrowser.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "diag/WinsockStartup.h"
#include "diag/modWinsock.h"
#include "platform/SerialPort.h"
#include "platform/SocketControl.h"
#include "platform/UiServices.h"
#include "telnet/frmTelnet.h"
#include "tftp/TftpPacket.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <system_error>

using namespace Module1;
using upgrade::UpgradeVars;
using upgrade::XferOutcome;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
QString U(const std::string& s) { return QString::fromUtf8(s.c_str()); }

template <class W> W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* Lbl(QWidget* parent, const char* name, const char* text)
{
    return Named(new QLabel(U(text), parent), name);
}

// The telnet path, until a test replaces it: the terminal window's own
// connection (it connects to TelnetHost when it loads).
void DefaultTelnetOpen() { TheForm<frmTelnet>(); }
int DefaultTelnetSend(const std::string& bytes)
{
    frmTelnet::Send(bytes);
    return 0;
}
void DefaultTelnetClose() { UnloadForm<frmTelnet>(); }

bool DefaultPing(const std::string& host)
{
    std::string roundTrip;
    bool same = false;
    std::int32_t size = 100;
    return modWinsock::PingOnce(host, roundTrip, same, size, 200) == 0;
}

} // namespace

void UpgradeSeams::Reset()
{
    ping = DefaultPing;
    telnetOpen = DefaultTelnetOpen;
    telnetSend = DefaultTelnetSend;
    telnetClose = DefaultTelnetClose;
}

Upgrade::Upgrade()
{
    if (!UpgradeSeams::ping)
        UpgradeSeams::Reset();
    setObjectName("Upgrade");
    setWindowTitle(U(" Aggiornamento"));

    UPGTimer1 = Named(new QTimer(this), "UPGTimer1");
    UPGTimer1->setInterval(100);
    Ser = Named(new platform::SerialPort(this), "Ser");
    UPGsocket = Named(new platform::SocketControl(this), "UPGsocket");

    // Status group.
    Frame1 = Named(new QGroupBox(U(" Stato "), this), "Frame1");
    lbStatUPGQuick = Named(new QLineEdit(U("Pronto..."), Frame1), "lbStatUPGQuick");
    lbStatUPGQuick->setReadOnly(true);
    Label9 = Lbl(Frame1, "Label9", "File:");
    SendingFile = Lbl(Frame1, "SendingFile", "");
    Label3 = Lbl(Frame1, "Label3", "Trasmissione");
    Label6 = Lbl(Frame1, "Label6", "Blocchi : ");
    lbupgtxblk = Lbl(Frame1, "lbupgtxblk", "0");
    Label8 = Lbl(Frame1, "Label8", "Byte : ");
    lbupgtx = Lbl(Frame1, "lbupgtx", "0");
    pbUpgTx = Named(new QProgressBar(Frame1), "pbUpgTx");
    pbUpgTx->setRange(0, 1000);
    pbUpgTx->setValue(0);
    lbNoPowerOff = Lbl(Frame1, "lbNoPowerOff",
                       " ATTENZIONE: non spegnere il router fino al termine dell'aggiornamento!");
    lbNoPowerOff->setStyleSheet("QLabel { color: #b00000; font-weight: bold; }");
    lbNoPowerOff->setWordWrap(true);
    lbNoPowerOff->hide();
    auto* g1 = new QGridLayout(Frame1);
    g1->addWidget(lbStatUPGQuick, 0, 0, 1, 4);
    g1->addWidget(Label9, 1, 0);
    g1->addWidget(SendingFile, 1, 1, 1, 3);
    g1->addWidget(Label3, 2, 0);
    g1->addWidget(Label8, 3, 0);
    g1->addWidget(lbupgtx, 3, 1);
    g1->addWidget(Label6, 3, 2);
    g1->addWidget(lbupgtxblk, 3, 3);
    g1->addWidget(pbUpgTx, 4, 0, 1, 4);
    g1->addWidget(lbNoPowerOff, 5, 0, 1, 4);

    // Control group.
    UPGdo = Named(new QGroupBox(U("Aggiornamento "), this), "UPGdo");
    Combo1 = Named(new QComboBox(UPGdo), "Combo1");
    Combo1->setEditable(true);
    Combo1->addItems({"COM1", "COM2"});
    // The design shows the text "COM1" with no item chosen (port 1 then).
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText("COM1");
    Label4 = Lbl(UPGdo, "Label4", "Controllo via :");
    OptTelnet = Named(new QRadioButton(U("Telnet"), UPGdo), "OptTelnet");
    OptSeriale = Named(new QRadioButton(U("Seriale"), UPGdo), "OptSeriale");
    OptSeriale->setChecked(true);
    StartUPG = Named(new QPushButton(U("Avvia"), UPGdo), "StartUPG");
    auto* g2 = new QGridLayout(UPGdo);
    g2->addWidget(Label4, 0, 0);
    g2->addWidget(OptTelnet, 0, 1);
    g2->addWidget(OptSeriale, 0, 2);
    g2->addWidget(Combo1, 0, 3);
    g2->addWidget(StartUPG, 1, 3);

    // File group.
    UPGFile = Named(new QGroupBox(U("Selezione file Firmware "), this), "UPGFile");
    Label1 = Lbl(UPGFile, "Label1", "Boot Code");
    BrowsedFileboot = Named(new QLineEdit(UPGFile), "BrowsedFileboot");
    Command1 = Named(new QPushButton(U("Seleziona File"), UPGFile), "Command1");
    Label2 = Lbl(UPGFile, "Label2", "Op. Code");
    BrowsedFileOpcode = Named(new QLineEdit(UPGFile), "BrowsedFileOpcode");
    Command2 = Named(new QPushButton(U("Seleziona File"), UPGFile), "Command2");
    Label10 = Lbl(UPGFile, "Label10", "Config.txt");
    BrowsedFileConfig = Named(new QLineEdit(UPGFile), "BrowsedFileConfig");
    BrowsedFileConfig->setEnabled(false);
    Command3 = Named(new QPushButton(U("Seleziona File"), UPGFile), "Command3");
    Command3->setEnabled(false);
    auto* g3 = new QGridLayout(UPGFile);
    g3->addWidget(Label1, 0, 0);
    g3->addWidget(BrowsedFileboot, 0, 1);
    g3->addWidget(Command1, 0, 2);
    g3->addWidget(Label2, 1, 0);
    g3->addWidget(BrowsedFileOpcode, 1, 1);
    g3->addWidget(Command2, 1, 2);
    g3->addWidget(Label10, 2, 0);
    g3->addWidget(BrowsedFileConfig, 2, 1);
    g3->addWidget(Command3, 2, 2);
    for (QLineEdit* box : {BrowsedFileboot, BrowsedFileOpcode, BrowsedFileConfig})
        box->installEventFilter(this);

    // Router address group.
    UPGIP = Named(new QGroupBox(U("Frame1"), this), "UPGIP");
    lbIPQuick = Lbl(UPGIP, "lbIPQuick", "IP Address");
    tbUpgIPQuick = Named(new QLineEdit(QString::fromStdString(Settings::RouterAddress()), UPGIP), "tbUpgIPQuick");
    tbUpgIPQuick->setEnabled(false);
    IPChange = Named(new QPushButton(U("Modifica"), UPGIP), "IPChange");
    auto* g4 = new QHBoxLayout(UPGIP);
    g4->addWidget(lbIPQuick);
    g4->addWidget(tbUpgIPQuick);
    g4->addWidget(IPChange);

    UPGExit = Named(new QPushButton(U("Chiudi"), this), "UPGExit");

    auto* top = new QVBoxLayout(this);
    top->addWidget(Frame1);
    top->addWidget(UPGdo);
    top->addWidget(UPGFile);
    top->addWidget(UPGIP);
    top->addWidget(UPGExit);

    // The shared TFTP engine on this window's socket, with the upgrade's texts.
    tftp::TftpSettings settings;
    settings.texts.connectError = " Errore Connect, ";
    settings.texts.writeSendError = " Errore Comunicazione, ";
    settings.texts.connected = "";   // the upgrade shows nothing on connect
    settings.writeLocalPort = 54321;
    tftp::TftpLink link;
    link.open = [this](const std::string& host, std::uint16_t localPort, std::uint16_t remotePort) {
        // The port this run opened before touching the router is the one used.
        if (heldPort_ != 0 && UPGsocket->BoundLocalPort() == heldPort_ && UPGsocket->RemoteHost == host) {
            UPGsocket->RemotePort = remotePort;
            return 0;
        }
        heldPort_ = 0;
        UPGsocket->Close();
        UPGsocket->protocol = platform::SocketControl::sckUDPProtocol;
        UPGsocket->LocalPort = localPort;
        UPGsocket->RemotePort = remotePort;
        UPGsocket->RemoteHost = host;
        return UPGsocket->Connect();
    };
    link.peerAddress = [this] { return UPGsocket->RemoteHostIP(); };
    link.send = [this](const std::string& d, std::uint16_t port) {
        // RFC 1350: after the first answer the transfer port is the server's.
        UPGsocket->RemotePort = port;
        return UPGsocket->SendData(d);
    };
    link.close = [this] {
        heldPort_ = 0;
        UPGsocket->Close();
    };
    link.unreachable = [this](std::uint16_t port) { return UPGsocket->TakeUnreachable(port); };
    tftp::TftpView view;
    view.status = [this](const std::string& t) { lbStatUPGQuick->setText(U(t)); };
    view.counters = [this] { ShowCounters(); };
    view.socketLibraryStart = [this] { UpgWinsockStart(); };
    view.note = [](const std::string& text) { LogText(true, text); };
    engine_ = std::make_unique<tftp::TftpEngine>(std::move(link), std::move(view), settings);

    UPGsocket->OnDataArrival = [this](int) {
        const std::string d = UPGsocket->GetData();
        engine_->OnDatagram(d, UPGsocket->LastSenderAddress(), UPGsocket->LastSenderPort());
    };
    UPGsocket->OnError = [this](int n, const std::string&) { engine_->OnSocketError(n); };
    UPGsocket->OnConnect = [this] { engine_->OnConnect(); };

    // The serial line's received characters join RxBuffer (event 2 only).
    Ser->OnComm = [this](int event) {
        if (event == platform::SerialPort::comEvReceive) {
            const std::string got = Ser->Input();
            AppendRx(got);
            LogText(false, got);   // the raw text received, as the terminal logs its own
        }
    };

    // Each browser target fills its box; a file name enables "Avvia".
    auto target = [this](QLineEdit* box) {
        QPointer<Upgrade> self(this);
        return [self, box](const QString& path, const QString& fileName) {
            if (!self)
                return;
            box->setText(path);
            if (!fileName.isEmpty())
                self->StartUPG->setEnabled(true);
        };
    };
    SetBrowseTarget(BrowseTarget::Upg1, target(BrowsedFileboot));
    SetBrowseTarget(BrowseTarget::Upg2, target(BrowsedFileOpcode));
    SetBrowseTarget(BrowseTarget::Upg3, target(BrowsedFileConfig));

    connect(UPGTimer1, &QTimer::timeout, this, &Upgrade::UPGTimer1_Timer);
    connect(Command1, &QPushButton::clicked, this, &Upgrade::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Upgrade::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Upgrade::Command3_Click);
    // "Salva" confirms the address: every window offers it from now on.
    connect(IPChange, &QPushButton::clicked, this, [this] {
        if (IPChange->text() == U("Salva"))
            Settings::SetRouterAddress(tbUpgIPQuick->text().toStdString());
    });
    connect(IPChange, &QPushButton::clicked, this, &Upgrade::IPChange_Click);
    connect(StartUPG, &QPushButton::clicked, this, &Upgrade::StartUPG_Click);
    connect(UPGExit, &QPushButton::clicked, this, &Upgrade::UPGExit_Click);
}

Upgrade::~Upgrade()
{
    if (engine_)
        engine_->Shutdown();
}

bool Upgrade::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == BrowsedFileboot)
            BrowsedFileboot_Click();
        else if (watched == BrowsedFileOpcode)
            BrowsedFileOpcode_Click();
        else if (watched == BrowsedFileConfig && BrowsedFileConfig->isEnabled())
            BrowsedFileConfig_Click();
    }
    return Form::eventFilter(watched, event);
}

void Upgrade::Form_Load()
{
    BrowsedFileboot->clear();
    BrowsedFileOpcode->clear();
    BrowsedFileConfig->clear();
    UpgSel1 = UpgSel2 = UpgSel3 = false;
    UPGTimer1->start();
    upgrade::UpgStopTimeout();
    adjustSize();
    if (const QScreen* s = screen())
        move((s->availableGeometry().width() - frameGeometry().width()) / 2, 22);   // 330 twips
    engine_->State().WinsockStopped = false;
    UpgWinsockStart();
    UpgResetCounters();
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    IPChange->setEnabled(true);
    StartUPG->setEnabled(false);
}

void Upgrade::Form_Unload()
{
    // However the window goes, the procedure and the transfer end here: the
    // router is told a running transfer ends, then no packet after this, the
    // port and the log closed, the loops see it.
    TellRouterTransferEnds();
    engine_->Shutdown();
    UPGTimer1->stop();
    UPGsocket->Close();
    Ser->Close();
    UpgXferBusy = false;
    StepUpgrade = 1000;
    upgrade::UpgStopTimeout();
    LogClose();
    engine_->State().WinsockStopped = true;
    CloseRunTerminal();
}

void Upgrade::CloseRunTerminal()
{
    // Only a terminal a run loaded for itself: one the user opened stays.
    if (runTerminal_ && UpgradeSeams::telnetClose)
        UpgradeSeams::telnetClose();
    runTerminal_ = false;
}

void Upgrade::UpgWinsockStart() { WinsockStartup(); }

void Upgrade::UpgResetCounters()
{
    tftp::TftpState& s = engine_->State();
    s.TftpRxBytes = s.TftpTxBytes = 0;
    s.TftpAckDue = s.TftpAckIn = false;
    lbupgtx->setText("0");
}

void Upgrade::ShowCounters()
{
    const tftp::TftpState& s = engine_->State();
    lbupgtx->setText(QString::number(s.TftpTxBytes));
    lbupgtxblk->setText(QString::number(s.TftpBlock));
    const std::uint64_t total = engine_->TotalBytes();
    if (total > 0)
        pbUpgTx->setValue(int(std::uint64_t(s.TftpTxBytes) * 1000 / total));
    else
        pbUpgTx->setValue(s.TftpLastBlock ? 1000 : 0);
}

void Upgrade::UPGTimer1_Timer()
{
    upgrade::UpgTimerTick();
    engine_->Tick();
}

void Upgrade::Command1_Click() { OpenFileBrowser(BrowseTarget::Upg1); }
void Upgrade::Command2_Click() { OpenFileBrowser(BrowseTarget::Upg2); }
void Upgrade::Command3_Click() { OpenFileBrowser(BrowseTarget::Upg3); }

void Upgrade::IPChange_Click()
{
    if (IPChange->text() == U("Salva")) {
        StartUPG->setEnabled(true);
        tbUpgIPQuick->setEnabled(false);
        IPChange->setText(U("Modifica"));
    } else {
        StartUPG->setEnabled(false);
        tbUpgIPQuick->setEnabled(true);
        IPChange->setText(U("Salva"));
    }
}

void Upgrade::UPGExit_Click() { Unload(); }

void Upgrade::SetRunning(bool running)
{
    Command1->setEnabled(!running);
    Command2->setEnabled(!running);
    Command3->setEnabled(false);   // the configuration row stays off
    IPChange->setEnabled(!running);
    // The control path and the port are read once per run.
    OptTelnet->setEnabled(!running);
    OptSeriale->setEnabled(!running);
    Combo1->setEnabled(!running);
}

void Upgrade::RunEnded()
{
    // Whatever the end, the window is ready for another "Avvia": nothing
    // half-chosen stays marked, the buttons come back, the serial port and
    // the UDP port are closed, so the next run opens the port chosen then.
    UpgSel1 = UpgSel2 = UpgSel3 = false;
    CloseRunTerminal();
    Ser->Close();
    heldPort_ = 0;
    UPGsocket->Close();
    StartUPG->setText(U("Avvia"));
    StartUPG->setEnabled(true);
    SetRunning(false);
}

std::string Upgrade::CheckFile(const std::string& path, std::string& name)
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
    if (!fs::is_regular_file(st))
        return " Non è un file: " + path;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return " File non leggibile: " + path;
    if (std::uint64_t(f.size()) > tftp::MaxFileBytes)
        return " File troppo grande (oltre 32767 blocchi): " + path;
    return {};
}

upgrade::UpgradeBounds Upgrade::ReadBounds()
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
    const upgrade::UpgradeBounds d;
    upgrade::UpgradeBounds b;
    b.loginTicks = ticks("upgrade/loginSeconds", d.loginTicks);
    b.restartTicks = ticks("upgrade/restartSeconds", d.restartTicks);
    b.flashTicks = ticks("upgrade/flashSeconds", d.flashTicks);
    return b;
}

void Upgrade::StartUPG_Click()
{
    if (StartUPG->text() != U("Avvia")) {
        // "Abort": the window goes, and with it the procedure.
        StartUPG->setText(U("Avvia"));
        Unload();
        return;
    }

    struct File { QLineEdit* box; Str* name; bool* sel; std::uint8_t mode; std::string sendName; };
    File files[] = {
        {BrowsedFileboot, &UpgFile1, &UpgSel1, 2, {}},
        {BrowsedFileOpcode, &UpgFile3, &UpgSel2, 2, {}},
        {BrowsedFileConfig, &UpgFile2, &UpgSel3, 1, {}},
    };
    // Checked before the router is touched: at least one file, and each
    // chosen one a readable regular file that fits the transfer. A failure
    // names the file; nothing starts.
    bool any = false;
    for (File& f : files) {
        if (f.box->text().isEmpty())
            continue;
        any = true;
        const std::string problem = CheckFile(f.box->text().toStdString(), f.sendName);
        if (!problem.empty()) {
            lbStatUPGQuick->setText(U(problem));
            platform::MsgBox(U(problem).trimmed(), platform::MsgOkOnly, platform::MsgExclamation,
                             platform::AppTitle());
            return;
        }
    }
    if (!any) {
        platform::MsgBox(U("Nessun file selezionato: scegliere il file con \"Seleziona File\"."),
                         platform::MsgOkOnly, platform::MsgExclamation, platform::AppTitle());
        return;
    }

    StartUPG->setText(U("Abort"));
    for (File& f : files)
        *f.sel = !f.box->text().isEmpty();
    SetRunning(true);
    lbNoPowerOff->hide();
    UpgradeVars::UpgRunFailed = false;
    portFailed_ = false;

    const QPointer<Upgrade> self(this);
    for (File& f : files) {
        if (!self || !IsLoaded() || IsUnloading() || ProgramEnding)
            return;
        if (f.box->text().isEmpty())
            continue;
        StartUPG->setEnabled(true);
        SendingFile->clear();
        lbupgtx->setText("0");
        lbupgtxblk->setText("0");
        pbUpgTx->setValue(0);
        // The name the router stores is the chosen file's own.
        *f.name = f.sendName;
        SendFileName = f.sendName;
        engine_->State().TftpLocalFile = f.box->text().toStdString();
        UpgFileMode = f.mode;
        UpgradeRun();
        if (!self || !IsLoaded() || IsUnloading())
            return;
        // A file that did not go in stops the sequence: a later file must not
        // load on top of a half-done router, and a port that will not open
        // for one file will not open for the next.
        if (UpgradeVars::UpgRunFailed || portFailed_)
            break;
    }
    RunEnded();
}

void Upgrade::UpgSendLine(const std::string& text)
{
    if (OptSeriale->isChecked())
        Ser->Output(text);
    else if (UpgradeSeams::telnetSend)
        UpgradeSeams::telnetSend(text);
}

upgrade::UpgradeIo Upgrade::MakeIo()
{
    const QPointer<Upgrade> self(this);
    upgrade::UpgradeIo io;
    io.serial = OptSeriale->isChecked();
    io.sendRaw = [self](const std::string& s) { if (self) self->UpgSendLine(s); };
    io.status = [self](const std::string& s) { if (self) self->lbStatUPGQuick->setText(U(s)); };
    io.captionAvvia = [self] { if (self) self->StartUPG->setText(U("Avvia")); };
    io.unloadTerminal = [self] { if (self) self->CloseRunTerminal(); };
    io.loadPing = [] {};     // the echo needs no window here: PingOnce is a plain function
    io.unloadPing = [] {};
    io.ping = [] { return UpgradeSeams::ping && UpgradeSeams::ping(TelnetHost); };
    io.releaseSocketLibrary = [self] { if (self) self->engine_->State().WinsockStopped = true; };
    io.sendFile = [self] { return self ? self->UpgSendFile() : XferOutcome::Stopped; };
    io.password = [] { return Settings::RouterLoginPassword(); };
    io.lineLost = [self] { return self && self->SerialLineLost(); };
    io.powerWarning = [self](bool on) { if (self) self->lbNoPowerOff->setVisible(on); };
    return io;
}

bool Upgrade::SerialLineLost() const { return OptSeriale->isChecked() && Ser->LineLost(); }

bool Upgrade::OpenLocalPort()
{
    constexpr std::uint16_t designPort = 54321;
    heldPort_ = 0;
    UPGsocket->Close();
    UPGsocket->protocol = platform::SocketControl::sckUDPProtocol;
    UPGsocket->RemoteHost = tbUpgIPQuick->text().toStdString();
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
        lbStatUPGQuick->setText(U(" Errore apertura porta UDP locale " + std::to_string(UPGsocket->LocalPort) +
                                  ", " + std::to_string(err) + " !"));
        UPGsocket->Close();
        return false;
    }
    heldPort_ = UPGsocket->BoundLocalPort();
    return true;
}

void Upgrade::TellRouterTransferEnds()
{
    // Only once the router answered: before that no transfer port is known
    // and the router has nothing to end.
    if (!engine_ || engine_->CurrentPhase() != tftp::TftpEngine::Phase::Transferring || !UPGsocket->IsConnected())
        return;
    UPGsocket->RemotePort = engine_->TransferPort();
    UPGsocket->SendData(tftp::BuildError(0, "Trasferimento interrotto"));
}

void Upgrade::UpgradeRun()
{
    LogOpen();
    TelnetHost = tbUpgIPQuick->text().toStdString();
    RxBuffer.clear();
    upgrade::UpgradeRunState::Bounds = ReadBounds();
    // The local port first: a port that will not open is found before the
    // router is sent into load mode.
    if (!OpenLocalPort()) {
        UpgradeVars::UpgRunFailed = true;
        return;
    }
    if (OptSeriale->isChecked()) {
        if (!Ser->IsOpen()) {
            Ser->CommPort = Combo1->currentIndex() < 0 ? 1 : Combo1->currentIndex() + 1;
            Ser->RTSEnable = true;
            Ser->DTREnable = true;
            Ser->SetSettings("9600,N,8,1");
            if (!Ser->Open()) {
                platform::MsgBox(U("COM non disponibile."), platform::MsgOkOnly, platform::MsgNoIcon,
                                 platform::AppTitle());
                portFailed_ = true;
                return;
            }
        }
        Ser->FlushInput();
        upgrade::UpgStartTimeout(10);
    } else {
        if (engine_->State().WinsockStopped)
            UpgWinsockStart();
        if (UpgradeSeams::telnetOpen)
            UpgradeSeams::telnetOpen();
        runTerminal_ = true;
        upgrade::UpgStartTimeout(50);
    }
    upgrade::UpgradeRunBegin();
    StepUpgrade = 1;

    upgrade::UpgradeIo io = MakeIo();
    const QPointer<Form> self(this);
    while (StepUpgrade != 1000) {
        upgrade::UpgradeTrace();
        if (!PumpWhileAlive(self))
            return;
        upgrade::UpgradeStep(io);
    }
}

std::string Upgrade::SendingFileText(const std::string& name, std::int64_t length)
{
    const std::int64_t fullBlocks = length <= 512 ? 0 : length / 512;
    return name + "  -" + std::to_string(fullBlocks + 1) + " Blocchi";
}

XferOutcome Upgrade::UpgSendFile()
{
    UpgResetCounters();
    const std::string local = engine_->State().TftpLocalFile;
    const QFileInfo info(QString::fromStdString(local));
    SendingFile->setText(U(SendingFileText(SendFileName, info.exists() ? info.size() : 0)));
    lbupgtx->setText("0");
    lbupgtxblk->setText("0");
    pbUpgTx->setValue(0);
    if (!engine_->StartWrite(tbUpgIPQuick->text().toStdString(), SendFileName, local, UpgFileMode))
        return XferOutcome::Failed;
    const QPointer<Form> self(this);
    while (UpgXferBusy && engine_->Busy() && !SerialLineLost() && PumpWhileAlive(self))
        engine_->Pass();
    if (!self || !IsLoaded() || IsUnloading() || ProgramEnding)
        return XferOutcome::Stopped;
    if (engine_->Busy()) {
        TellRouterTransferEnds();
        engine_->Abort();
        return XferOutcome::Stopped;
    }
    UpgXferBusy = false;
    engine_->State().WinsockStopped = true;
    return engine_->LastOutcome() == tftp::Outcome::Sent ? XferOutcome::Done : XferOutcome::Failed;
}
