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
    tbUpgIPQuick = Named(new QLineEdit(U("192.168.1.1"), UPGIP), "tbUpgIPQuick");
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
    link.close = [this] { UPGsocket->Close(); };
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
    // However the window goes, the procedure and the transfer end here: no
    // packet after this, the port and the log closed, the loops see it.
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

void Upgrade::Browse(bool& flag)
{
    flag = true;
    TheForm<FileBrowser>().Show();
}

void Upgrade::Command1_Click() { Browse(BrowseForUpg1); }
void Upgrade::Command2_Click() { Browse(BrowseForUpg2); }
void Upgrade::Command3_Click() { Browse(BrowseForUpg3); }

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

void Upgrade::RestoreAfterFailure()
{
    // A run that failed leaves the window ready for another try: nothing
    // half-chosen stays marked, "Avvia" and the file choice come back.
    UpgSel1 = UpgSel2 = UpgSel3 = false;
    StartUPG->setText(U("Avvia"));
    StartUPG->setEnabled(true);
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    IPChange->setEnabled(true);
}

void Upgrade::StartUPG_Click()
{
    if (StartUPG->text() != U("Avvia")) {
        // "Abort": the window goes, and with it the procedure.
        StartUPG->setText(U("Avvia"));
        Unload();
        return;
    }
    StartUPG->setText(U("Abort"));
    if (!BrowsedFileboot->text().isEmpty())
        UpgSel1 = true;
    if (!BrowsedFileOpcode->text().isEmpty())
        UpgSel2 = true;
    if (!BrowsedFileConfig->text().isEmpty())
        UpgSel3 = true;
    Command1->setEnabled(false);
    Command2->setEnabled(false);
    Command3->setEnabled(false);
    IPChange->setEnabled(false);
    UpgradeVars::UpgRunFailed = false;
    portFailed_ = false;

    struct File { QLineEdit* box; const Str* name; std::uint8_t mode; };
    const File files[] = {
        {BrowsedFileboot, &UpgFile1, 2},
        {BrowsedFileOpcode, &UpgFile3, 2},
        {BrowsedFileConfig, &UpgFile2, 1},
    };
    const QPointer<Upgrade> self(this);
    for (const File& f : files) {
        if (!self || !IsLoaded() || IsUnloading() || ProgramEnding)
            return;
        if (f.box->text().isEmpty())
            continue;
        StartUPG->setEnabled(true);
        SendingFile->clear();
        lbupgtx->setText("0");
        lbupgtxblk->setText("0");
        pbUpgTx->setValue(0);
        SendFileName = *f.name;
        engine_->State().TftpLocalFile = f.box->text().toStdString();
        UpgFileMode = f.mode;
        UpgradeRun();
        if (!self || !IsLoaded() || IsUnloading())
            return;
        // A file that did not go in stops the sequence: a later file must not
        // load on top of a half-done router, and a port that will not open
        // for one file will not open for the next.
        if (UpgradeVars::UpgRunFailed || portFailed_) {
            // The run loaded the terminal for itself: it goes with the run,
            // so the next try connects afresh.
            CloseRunTerminal();
            RestoreAfterFailure();
            return;
        }
    }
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
    return io;
}

void Upgrade::UpgradeRun()
{
    LogOpen();
    TelnetHost = tbUpgIPQuick->text().toStdString();
    RxBuffer.clear();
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
    while (UpgXferBusy && engine_->Busy() && PumpWhileAlive(self))
        engine_->Pass();
    if (!self || !IsLoaded() || IsUnloading() || ProgramEnding)
        return XferOutcome::Stopped;
    if (engine_->Busy()) {
        engine_->Abort();
        return XferOutcome::Stopped;
    }
    UpgXferBusy = false;
    engine_->State().WinsockStopped = true;
    return engine_->LastOutcome() == tftp::Outcome::Sent ? XferOutcome::Done : XferOutcome::Failed;
}
