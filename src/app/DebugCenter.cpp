#include "app/DebugCenter.h"

#include "app/Logo.h"
#include "app/Module1.h"
#include "app/SiteInfo.h"
#include "platform/UiServices.h"
#include "platform/WindowSetup.h"
#include "telnet/TelnetVars.h"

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
    // A public variable of the terminal: written without loading the terminal.
    frmTelnetVars::TraceNego = d.chkTelnetNego->checkState() == Qt::Checked;
}

void ResetConfig()
{
    using namespace Module1;
    // 1. and 3. and 4.: the parsed record; TelnetInteractive is cleared with the flags.
    ResetParsedConfig();
    TelnetInteractive = false;
    // 2. the debug switches follow the (hidden) debug window.
    Debugp();
    // 5.
    TcpipDone = false;
    TimerCount1 = TimerCount2 = TimerCount3 = 0;
    TimerExpired1 = TimerExpired2 = TimerExpired3 = false;
    StepQuickTest = StepIspTest = StepUpgrade = NextStepUpgrade = 0;
    SendDefaults = Link2TempOn = TftpActive = false;
    BrowseForAnalyzer = BrowseForUpg1 = BrowseForUpg2 = false;
    UpgXferBusy = false;
    // 6. the analyzer's controls.
    if (resetFormStep)
        resetFormStep();
}
