/*
 * Builds the firmware upgrade window and hands the procedure to an UpgradeRunner, which owns the
 * timer, serial port and socket that the window only exposes under its own names. The runner
 * reaches the router through RunLinks, which call the replaceable UpgradeSeams functions. It
 * reports back through RunView callbacks that fill the status line, counters and progress bar.
 * "Avvia" checks the chosen files, copies the window's options into the runner and runs the files
 * to the end. Form_Load starts the runner and Form_Unload stops it, so closing the window also
 * ends a run.
 */
#include "upgrade/Upgrade.h"

#include "browser/FileBrowser.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"
#include "telnet/frmTelnet.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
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
// The bytes go to the terminal window's connection; the result is always 0.
int DefaultTelnetSend(const std::string& bytes)
{
    frmTelnet::Send(bytes);
    return 0;
}
void DefaultTelnetClose() { UnloadForm<frmTelnet>(); }

} // namespace

void UpgradeSeams::Reset()
{
    ping = upgrade::RouterPing;
    telnetOpen = DefaultTelnetOpen;
    telnetSend = DefaultTelnetSend;
    telnetClose = DefaultTelnetClose;
}

Upgrade::Upgrade()
{
    // Seams already set before the first window, for instance by a test, are kept; only an unset
    // ping makes every seam take its default.
    if (!UpgradeSeams::ping)
        UpgradeSeams::Reset();
    setObjectName("Upgrade");
    setWindowTitle(U(" Aggiornamento"));

    // The run, with its timer, serial port and socket; the window shows it.
    upgrade::RunLinks links;
    // Each link checks its seam at call time: a cleared ping makes the ping fail, and a cleared
    // telnet seam makes that call do nothing.
    links.ping = [](const std::string& host) { return UpgradeSeams::ping && UpgradeSeams::ping(host); };
    links.telnetOpen = [] { if (UpgradeSeams::telnetOpen) UpgradeSeams::telnetOpen(); };
    links.telnetSend = [](const std::string& b) { if (UpgradeSeams::telnetSend) UpgradeSeams::telnetSend(b); };
    links.telnetClose = [] { if (UpgradeSeams::telnetClose) UpgradeSeams::telnetClose(); };
    upgrade::RunView view;
    view.status = [this](const std::string& t) { lbStatUPGQuick->setText(U(t)); };
    view.message = [](const std::string& t, bool warning) {
        platform::MsgBox(U(t), platform::MsgOkOnly, warning ? platform::MsgExclamation : platform::MsgNoIcon,
                         platform::AppTitle());
    };
    view.sendingFile = [this](const std::string& t) { SendingFile->setText(U(t)); };
    view.clearProgress = [this] { ClearProgress(); };
    view.counters = [this] { ShowCounters(); };
    view.captionAvvia = [this] { StartUPG->setText(U("Avvia")); };
    view.powerWarning = [this](bool on) { lbNoPowerOff->setVisible(on); };
    // The runner asks this before it goes on, so a closing window or an ending program stops the
    // procedure.
    view.wanted = [this] { return Wanted(); };
    run_ = new upgrade::UpgradeRunner(std::move(links), std::move(view), this);
    // These are the runner's own objects, copied here so the window's names reach them.
    UPGTimer1 = run_->UPGTimer1;
    Ser = run_->Ser;
    UPGsocket = run_->UPGsocket;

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
    // Shown by the runner through powerWarning; each new run hides it first.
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
    // A mouse press in any of the three boxes reaches eventFilter, which opens the matching file
    // browser.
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

Upgrade::~Upgrade() = default;

bool Upgrade::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Only presses start a browse, and the configuration box only while it is enabled.
        if (watched == BrowsedFileboot)
            BrowsedFileboot_Click();
        else if (watched == BrowsedFileOpcode)
            BrowsedFileOpcode_Click();
        else if (watched == BrowsedFileConfig && BrowsedFileConfig->isEnabled())
            BrowsedFileConfig_Click();
    }
    // Every event goes on to the base filter, so the press still reaches the box.
    return Form::eventFilter(watched, event);
}

void Upgrade::Form_Load()
{
    // Each load starts with empty boxes and "Avvia" off until a file is chosen or an address
    // saved.
    BrowsedFileboot->clear();
    BrowsedFileOpcode->clear();
    BrowsedFileConfig->clear();
    // The runner is started before the window is sized and placed.
    run_->Start();
    adjustSize();
    if (const QScreen* s = screen())
        move((s->availableGeometry().width() - frameGeometry().width()) / 2, 22);   // 330 twips
    Command1->setEnabled(true);
    Command2->setEnabled(true);
    IPChange->setEnabled(true);
    StartUPG->setEnabled(false);
}

void Upgrade::Form_Unload() { run_->Stop(); }

void Upgrade::ClearProgress()
{
    lbupgtx->setText("0");
    lbupgtxblk->setText("0");
    pbUpgTx->setValue(0);
}

void Upgrade::ShowCounters()
{
    const tftp::TftpState& s = run_->Engine().State();
    lbupgtx->setText(QString::number(s.TftpTxBytes));
    lbupgtxblk->setText(QString::number(s.TftpBlock));
    const std::uint64_t total = run_->Engine().TotalBytes();
    // Per mille of the file: 131072 of 262144 bytes gives 500. The 64-bit product is needed, as a
    // file near its 16776703-byte limit times 1000 exceeds a 32-bit int.
    if (total > 0)
        pbUpgTx->setValue(int(std::uint64_t(s.TftpTxBytes) * 1000 / total));
    else
        pbUpgTx->setValue(s.TftpLastBlock ? 1000 : 0);
}

void Upgrade::Command1_Click() { OpenFileBrowser(BrowseTarget::Upg1); }
void Upgrade::Command2_Click() { OpenFileBrowser(BrowseTarget::Upg2); }
void Upgrade::Command3_Click() { OpenFileBrowser(BrowseTarget::Upg3); }

void Upgrade::IPChange_Click()
{
    // The caption holds the state: "Modifica" means the address is locked, "Salva" means it is
    // being edited, and "Avvia" stays off while editing.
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
    // Whatever the state, Command3 is turned off here.
    Command3->setEnabled(false);   // the configuration row stays off
    IPChange->setEnabled(!running);
    // The control path and the port are read once per run.
    OptTelnet->setEnabled(!running);
    OptSeriale->setEnabled(!running);
    Combo1->setEnabled(!running);
}

void Upgrade::RunEnded()
{
    // Whatever the end, the window is ready for another "Avvia" (the run
    // closed its ports, so the next one opens the port chosen then).
    StartUPG->setText(U("Avvia"));
    // "Avvia" is enabled even when no file was chosen again.
    StartUPG->setEnabled(true);
    SetRunning(false);
}

// The window counts as wanted only while it is loaded, not unloading, and the program is not
// ending.
bool Upgrade::Wanted() const { return IsLoaded() && !IsUnloading() && !ProgramEnding; }

void Upgrade::TakeOptions()
{
    run_->options.router = tbUpgIPQuick->text().toStdString();
    run_->options.serial = OptSeriale->isChecked();
    // Item index 0 is COM1, so index 1 gives port 2; no item chosen gives port 1.
    run_->options.commPort = Combo1->currentIndex() < 0 ? 1 : Combo1->currentIndex() + 1;
    // The file mode comes from UpgFileMode, not from this window's controls.
    run_->fileMode = UpgFileMode;
}

void Upgrade::StartUPG_Click()
{
    // The caption tells the state: "Avvia" starts a run, and any other caption means a run is in
    // progress.
    if (StartUPG->text() != U("Avvia")) {
        // "Abort": the window goes, and with it the procedure.
        StartUPG->setText(U("Avvia"));
        // Form_Unload stops the runner, which ends the run.
        Unload();
        return;
    }

    std::vector<upgrade::RunFile> files =
        upgrade::StandardFiles(BrowsedFileboot->text().toStdString(), BrowsedFileOpcode->text().toStdString(),
                               BrowsedFileConfig->text().toStdString());
    // Checked before the router is touched; a failure names the file and
    // nothing starts.
    if (run_->CheckFiles(files) != upgrade::RunEnd::Done)
        return;

    // The same button now aborts, so it stays enabled while every other control is locked.
    StartUPG->setText(U("Abort"));
    StartUPG->setEnabled(true);
    SetRunning(true);
    lbNoPowerOff->hide();
    // Options are read here, after the file check, so the run uses what the window shows at this
    // moment.
    TakeOptions();
    const QPointer<Upgrade> self(this);
    // RunFiles returns only when the run ends; the window may have been destroyed meanwhile, and
    // the guarded pointer then keeps it untouched.
    const upgrade::RunEnd end = run_->RunFiles(files);
    // A stopped run leaves the controls as they are; any other end restores them through RunEnded.
    if (!self || end == upgrade::RunEnd::Stopped)
        return;
    RunEnded();
}

XferOutcome Upgrade::UpgSendFile()
{
    // A single file goes with the options the window shows now, just as a full run takes them.
    TakeOptions();
    return run_->UpgSendFile();
}
