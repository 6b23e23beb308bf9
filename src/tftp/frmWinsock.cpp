#include "tftp/frmWinsock.h"

#include "app/Module1.h"
#include "diag/WinsockStartup.h"
#include "platform/Settings.h"
#include "platform/SocketControl.h"
#include "platform/TextKind.h"
#include "platform/UiServices.h"
#include "tftp/FileLists.h"
#include "tftp/TftpSocketLink.h"

#include <QDir>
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

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

template <class W> W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* Lbl(QWidget* parent, const char* name, const char* text)
{
    return Named(new QLabel(U(text), parent), name);
}

} // namespace

frmWinsock::frmWinsock()
{
    setObjectName("frmWinsock");
    setWindowTitle(U(" TFTP"));

    TftpTimer = Named(new QTimer(this), "TftpTimer");
    TftpTimer->setInterval(100);

    Frame5 = Named(new QGroupBox(U(" Stato "), this), "Frame5");
    tftpabort = Named(new QPushButton(U("Abort"), Frame5), "tftpabort");
    ws1stat = Named(new QLineEdit(U(" Idle"), Frame5), "ws1stat");
    Label5 = Lbl(Frame5, "Label5", "Ricevuti ");
    Label3 = Lbl(Frame5, "Label3", "Trasmessi");
    Label7 = Lbl(Frame5, "Label7", "Blocchi : ");
    lbrxblk = Lbl(Frame5, "lbrxblk", "0");
    Label6 = Lbl(Frame5, "Label6", "Blocchi : ");
    lbtxblk = Lbl(Frame5, "lbtxblk", "0");
    Label2 = Lbl(Frame5, "Label2", "Byte : ");
    lbrx = Lbl(Frame5, "lbrx", "0");
    Label1 = Lbl(Frame5, "Label1", "Byte : ");
    lbtx = Lbl(Frame5, "lbtx", "0");
    pbtx = Named(new QProgressBar(Frame5), "pbtx");
    pbtx->setRange(0, 1000);
    pbtx->setValue(0);
    pbtx->setTextVisible(true);
    auto* g5 = new QGridLayout(Frame5);
    g5->addWidget(ws1stat, 0, 0, 1, 4);
    g5->addWidget(tftpabort, 0, 4);
    g5->addWidget(Label5, 1, 0, 1, 2);
    g5->addWidget(Label3, 1, 2, 1, 2);
    g5->addWidget(Label2, 2, 0);
    g5->addWidget(lbrx, 2, 1);
    g5->addWidget(Label1, 2, 2);
    g5->addWidget(lbtx, 2, 3);
    g5->addWidget(Label7, 3, 0);
    g5->addWidget(lbrxblk, 3, 1);
    g5->addWidget(Label6, 3, 2);
    g5->addWidget(lbtxblk, 3, 3);
    g5->addWidget(pbtx, 4, 0, 1, 5);

    Frame4 = Named(new QGroupBox(U(" Modalita' "), this), "Frame4");
    cmdPut = Named(new QPushButton(U("&Scrivi"), Frame4), "cmdPut");
    cmdGet = Named(new QPushButton(U("&Leggi"), Frame4), "cmdGet");
    optbinary = Named(new QRadioButton(U("Binario"), Frame4), "optbinary");
    optascii = Named(new QRadioButton(U("ASCII"), Frame4), "optascii");
    optascii->setChecked(true);
    auto* g4 = new QGridLayout(Frame4);
    g4->addWidget(optascii, 0, 0);
    g4->addWidget(optbinary, 1, 0);
    g4->addWidget(cmdGet, 0, 1);
    g4->addWidget(cmdPut, 1, 1);

    Frame3 = Named(new QGroupBox(U(" Host Remoto "), this), "Frame3");
    Label8 = Lbl(Frame3, "Label8", "Indirizzo IP");
    jpAddr = Named(new QLineEdit(QString::fromStdString(Settings::RouterAddress()), Frame3), "jpAddr");
    auto* h3 = new QHBoxLayout(Frame3);
    h3->addWidget(Label8);
    h3->addWidget(jpAddr);

    Frame2 = Named(new QGroupBox(U(" File Remoto "), this), "Frame2");
    tbFilerem = Named(new QLineEdit(U("config.txt"), Frame2), "tbFilerem");
    tbFilerem->setEnabled(false);
    (new QHBoxLayout(Frame2))->addWidget(tbFilerem);

    Frame1 = Named(new QGroupBox(U(" File Locale "), this), "Frame1");
    tbFileloc = Named(new QLineEdit(U("config.txt"), Frame1), "tbFileloc");
    Drive1 = Named(new TftpDriveList(Frame1), "Drive1");
    Dir1 = Named(new TftpDirList(Frame1), "Dir1");
    File1 = Named(new TftpFileList(Frame1), "File1");
    auto* g1 = new QGridLayout(Frame1);
    g1->addWidget(tbFileloc, 0, 0, 1, 2);
    g1->addWidget(Drive1, 1, 0);
    g1->addWidget(Dir1, 2, 0);
    g1->addWidget(File1, 1, 1, 2, 1);

    ws1 = Named(new platform::SocketControl(this), "ws1");
    cmdExit = Named(new QPushButton(U("&Esci"), this), "cmdExit");

    auto* top = new QVBoxLayout(this);
    top->addWidget(Frame5);
    top->addWidget(Frame4);
    top->addWidget(Frame3);
    top->addWidget(Frame2);
    top->addWidget(Frame1);
    top->addWidget(cmdExit);

    // The lists start at the current drive and directory.
    const QString cwd = QDir::currentPath();
    Drive1->SetDriveFor(cwd);
    Dir1->SetPath(cwd);
    File1->SetPath(Dir1->Path());

    // The engine on this window's socket, counters and status line.
    tftp::TftpView view;
    view.status = [this](const std::string& t) {
        const QString text = QString::fromUtf8(t.c_str());
        if (ws1stat->text() != text)
            ws1stat->setText(text);
    };
    // During a transfer the counters are drawn on the timer's tick, not for
    // every block: laying out text thousands of times a second would cost
    // more than the transfer itself.
    view.counters = [this] {
        if (engine_ && engine_->Busy())
            countersDirty_ = true;
        else
            ShowCounters();
    };
    view.finished = [this](tftp::Outcome o) {
        ShowCounters();
        if (o == tftp::Outcome::Received)
            File1->Refresh(); // the received file shows in the list
    };
    view.socketLibraryStart = [] { WinsockStartup(); };
    view.note = [](const std::string& text) { Module1::LogText(true, text); };
    engine_ = std::make_unique<tftp::TftpEngine>(tftp::SocketLink(*ws1), std::move(view));

    tftp::FeedEngine(*ws1, *engine_);

    connect(TftpTimer, &QTimer::timeout, this, &frmWinsock::TftpTimer_Timer);
    // A transfer confirms the address: every window offers it from now on.
    for (QPushButton* transfer : {cmdGet, cmdPut})
        connect(transfer, &QPushButton::clicked, this,
                [this] { Settings::SetRouterAddress(jpAddr->text().toStdString()); });
    connect(cmdGet, &QPushButton::clicked, this, &frmWinsock::cmdGet_Click);
    connect(cmdPut, &QPushButton::clicked, this, &frmWinsock::cmdPut_Click);
    connect(tftpabort, &QPushButton::clicked, this, &frmWinsock::tftpabort_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmWinsock::cmdExit_Click);
    connect(tbFileloc, &QLineEdit::textChanged, this, &frmWinsock::tbFileloc_Change);
    connect(Drive1, &QComboBox::currentIndexChanged, this, &frmWinsock::Drive1_Change);
    connect(Dir1, &TftpDirList::PathChanged, this, &frmWinsock::Dir1_Change);
    connect(File1, &TftpFileList::FileClicked, this, &frmWinsock::File1_Click);
}

frmWinsock::~frmWinsock()
{
    if (engine_)
        engine_->Shutdown();
}

void frmWinsock::Form_Load()
{
    adjustSize();
    if (const QScreen* s = screen())
        move(s->availableGeometry().width() - frameGeometry().width(), 0);
    TftpTimer->start();
    engine_->State().WinsockStopped = false;
    WinsockStartup();
    // TftpResetCounters: counters at 0, the local file from its box, shown.
    engine_->State().TftpRxBytes = engine_->State().TftpTxBytes = 0;
    engine_->State().TftpAckDue = engine_->State().TftpAckIn = false;
    engine_->State().TftpLocalFile = tbFileloc->text().toStdString();
    lbrx->setText("0");
    lbtx->setText("0");
    show();
}

void frmWinsock::Form_Unload()
{
    // However the window goes, nothing is sent after this and the loop ends.
    engine_->Shutdown();
    TftpTimer->stop();
    Module1::TftpActive = false;
}

int frmWinsock::ModeCode() const
{
    return optascii->isChecked() ? tftp::ModeCodeNetascii : tftp::ModeCodeOctet;
}

void frmWinsock::ShowCounters()
{
    countersDirty_ = false;
    const tftp::TftpState& s = engine_->State();
    lbtx->setText(QString::number(s.TftpTxBytes));
    lbtxblk->setText(QString::number(s.TftpBlock));
    lbrx->setText(QString::number(s.TftpRxBytes));
    lbrxblk->setText(QString::number(s.TftpRxBlock));
    const std::uint64_t total = engine_->TotalBytes();
    if (s.TftpDirection == 2 && total > 0)
        pbtx->setValue(int(std::uint64_t(s.TftpTxBytes) * 1000 / total));
    else
        // An empty file: all or nothing, once its one empty block is acknowledged.
        pbtx->setValue(s.TftpDirection == 2 && s.TftpBlock >= 1 && !engine_->Busy() &&
                               engine_->LastOutcome() == tftp::Outcome::Sent
                           ? 1000
                           : 0);
}

void frmWinsock::TftpTimer_Timer()
{
    engine_->Tick();
    if (countersDirty_)
        ShowCounters();
}

void frmWinsock::ServiceLoop()
{
    // A transfer started while this loop runs is served by it: the click
    // that started it returns at once instead of nesting a second loop.
    if (loopRunning_)
        return;
    loopRunning_ = true;
    const QPointer<Form> self(this);
    while (Module1::TftpActive && engine_->Busy() && PumpWhileAlive(self)) {
        engine_->Pass();
        tftp::ServeFromSocket(*ws1, *engine_);
    }
    if (self)
        loopRunning_ = false;
}

void frmWinsock::cmdGet_Click()
{
    // The read always names the remote file "config.txt". The local file is
    // the box's text again (the transfer state is shared with the upgrade,
    // which may have named its own file there since).
    const std::string local = tbFileloc->text().toStdString();
    if (engine_->StartRead(jpAddr->text().toStdString(), "config.txt", local, ModeCode()))
        ServiceLoop();
}

bool frmWinsock::AsciiWriteConfirmed(const std::string& local)
{
    // In netascii a standard server turns every CR LF into LF and drops the
    // NUL behind each CR: a firmware image would be stored altered while the
    // window says the transfer ended. A file that is not text is asked about.
    // (A file that cannot be read is left to the engine's own report.)
    const std::optional<bool> text = platform::FileLooksLikeText(local);
    if (!text || *text)
        return true;
    const QString name = QString::fromStdString(local);
    const int answer = platform::MsgBox(
        U("Il file ") + name +
            U(" non è un file di testo (contiene byte NUL o soprattutto caratteri non stampabili).\n"
              "In modalità ASCII il router lo riceverebbe convertito, diverso dall'originale: "
              "per un file di firmware scegliere \"Binario\".\n\n"
              "Scriverlo comunque in modalità ASCII?"),
        platform::MsgYesNo, platform::MsgQuestion, platform::AppTitle());
    return answer == platform::MsgYes;
}

void frmWinsock::cmdPut_Click()
{
    const std::string local = tbFileloc->text().toStdString();
    // The name goes as single bytes (Latin-1), as the router reads it.
    const std::string remote = File1->FileName().toLatin1().toStdString();
    if (optascii->isChecked() && !AsciiWriteConfirmed(local))
        return;
    if (engine_->StartWrite(jpAddr->text().toStdString(), remote, local, ModeCode()))
        ServiceLoop();
}

void frmWinsock::tftpabort_Click()
{
    engine_->Abort();
}

void frmWinsock::cmdExit_Click()
{
    Module1::TftpActive = false;
    TftpTimer->stop();
    engine_->StopTimeout();
    Unload();
}

void frmWinsock::tbFileloc_Change()
{
    engine_->State().TftpLocalFile = tbFileloc->text().toStdString();
}

void frmWinsock::Drive1_Change()
{
    Dir1->SetPath(Drive1->Drive());
}

void frmWinsock::Dir1_Change()
{
    File1->SetPath(Dir1->Path());
}

void frmWinsock::File1_Click()
{
    const QString name = File1->FileName();
    if (name.isEmpty())
        return;
    tbFileloc->setText(JoinLocalPath(File1->Path(), name));
}
