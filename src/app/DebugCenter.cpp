#include "app/DebugCenter.h"

#include "app/Logo.h"
#include "app/Module1.h"
#include "app/SiteInfo.h"
#include "platform/UiServices.h"
#include "platform/WindowSetup.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
std::function<void()> resetFormStep;
} // namespace

DebugCenter::DebugCenter()
{
    setObjectName("DebugCenter");
    setWindowTitle(QString::fromUtf8(" Debug Center"));
    auto* top = new QHBoxLayout(this);

    Frame1 = new QGroupBox(QString::fromUtf8("Debug attivi "), this);
    Frame1->setObjectName("Frame1");
    auto* fl = new QVBoxLayout(Frame1);
    chklogmode = new QCheckBox(QString::fromUtf8("Crea File di LOG"), Frame1);
    chklogmode->setObjectName("chklogmode");
    chklogmode->setChecked(true);
    chkViewTelnet = new QCheckBox(QString::fromUtf8("Visualizza Terminale Telnet"), Frame1);
    chkViewTelnet->setObjectName("chkViewTelnet");
    chkTelnetNego = new QCheckBox(QString::fromUtf8("Traccia Negoz.Telnet"), Frame1);
    chkTelnetNego->setObjectName("chkTelnetNego");
    fl->addWidget(chklogmode);
    fl->addWidget(chkViewTelnet);
    fl->addWidget(chkTelnetNego);
    ButtChiudiDebug = new QPushButton(QString::fromUtf8("Chiudi"), Frame1);
    ButtChiudiDebug->setObjectName("ButtChiudiDebug");
    fl->addWidget(ButtChiudiDebug);
    top->addWidget(Frame1);

    auto* right = new QVBoxLayout;
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(MakerLogo(96));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->installEventFilter(this);
    Label1 = new QLabel(QString::fromUtf8("Marbeck LAN/FRAD Config Tool"), this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(QString::fromUtf8("Feltrion"), this);
    Label2->setObjectName("Label2");
    Label3 = new QLabel(SiteInfo::WebSite, this);
    Label3->setObjectName("Label3");
    right->addWidget(Image1);
    right->addWidget(Label1);
    right->addWidget(Label2);
    right->addWidget(Label3);
    top->addLayout(right);

    // Each box's click re-reads all three switches.
    for (QCheckBox* box : {chklogmode, chkViewTelnet, chkTelnetNego})
        connect(box, &QCheckBox::clicked, this, [] { Debugp(); });
    connect(ButtChiudiDebug, &QPushButton::clicked, this, &DebugCenter::ButtChiudiDebug_Click);
    platform::SetDialogKeys(this, ButtChiudiDebug, ButtChiudiDebug);
}

void DebugCenter::ButtChiudiDebug_Click() { hide(); }

void DebugCenter::Image1_Click() { platform::OpenWebAddress(SiteInfo::WebSite); }

bool DebugCenter::eventFilter(QObject* o, QEvent* e)
{
    if (o == Image1 && e->type() == QEvent::MouseButtonRelease) {
        Image1_Click();
        return true;
    }
    return Form::eventFilter(o, e);
}

void SetResetConfigFormStep(std::function<void()> step) { resetFormStep = std::move(step); }

void Debugp()
{
    DebugCenter& d = TheForm<DebugCenter>();
    Module1::LogEnabled = d.chklogmode->checkState() == Qt::Checked;
    Module1::TelnetHidden = d.chkViewTelnet->checkState() != Qt::Checked;
    // The terminal's TraceNego: written without loading the terminal.
    Module1::TelnetTraceNego = d.chkTelnetNego->checkState() == Qt::Checked;
}

namespace {

// A window of that name is open (and not on its way out).
bool WindowOpen(const char* name)
{
    for (const QPointer<Form>& f : Form::LoadedForms())
        if (f && !f->IsUnloading() && f->objectName() == QLatin1String(name))
            return true;
    return false;
}

} // namespace

void ResetConfig()
{
    using namespace Module1;
    // What the reset clears is also what running work and open windows live
    // on: the analyzer or the quick configuration opened mid-upgrade must not
    // send the upgrade to step 0, nor stop an open TFTP window's next read.
    // So each group is cleared only while nobody needs it.
    const bool dialogue = QuickDialogueRunning;   // its countdowns, step words, muted log
    const bool upgrade = WindowOpen("Upgrade");   // its steps and its transfer loop
    const bool tftp = WindowOpen("frmWinsock");   // its service loop's flag
    const bool quick = WindowOpen("Quick");       // what it switched on at the router
    const bool terminal = WindowOpen("frmTelnet");

    // 1. and 3. and 4.: the parsed record; TelnetInteractive is cleared with
    // the flags unless the terminal is open.
    ResetParsedConfig();
    if (!terminal)
        TelnetInteractive = false;
    // 2. the debug switches follow the (hidden) debug window, but not under
    // a running dialogue: it mutes the log while a secret's echo comes back.
    if (!dialogue)
        Debugp();
    // 5.
    TcpipDone = false;
    if (!dialogue) {
        TimerCount1 = TimerCount2 = TimerCount3 = 0;
        TimerExpired1 = TimerExpired2 = TimerExpired3 = false;
        StepQuickTest = StepIspTest = 0;
        SendDefaults = false;
    }
    // Link 2 switched on for a call is switched off by the next "Disconnetti".
    if (!dialogue && !quick)
        Link2TempOn = false;
    if (!upgrade) {
        StepUpgrade = NextStepUpgrade = 0;
        UpgXferBusy = false;
    }
    if (!tftp && !upgrade)
        TftpActive = false;
    BrowseForAnalyzer = BrowseForUpg1 = BrowseForUpg2 = false;
    // 6. the analyzer's controls.
    if (resetFormStep)
        resetFormStep();
}
