/*
 * Builds the control panel from which each tool is opened. The constructor creates six titled
 * group boxes in a two-column grid, each holding the buttons of one area. It also adds a router
 * choice whose second option is disabled, and a bottom row with the revision text, Help and
 * "Chiudi". Each button gets its tool's window through TheForm; some first set Module1 flags. The
 * panel is registered as "Form4" so that tools can return to it. Unloading it ends the program,
 * and so does "Chiudi" unless the quick configuration window is visible.
 */
#include "panel/Form4.h"

#include "analyzer/Form1.h"
#include "panel/Form2.h"
#include "app/Module1.h"
#include "panel/QuickFrad.h"
#include "diag/PingForm.h"
#include "diag/Seriale.h"
#include "diag/WinsockStartup.h"
#include "quick/Quick.h"
#include "telnet/frmTelnet.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Every panel button gets the same minimum width of 170 so that buttons in different boxes match.
QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setMinimumWidth(170);
    return b;
}

QGroupBox* Frame(QWidget* parent, const char* name, const char* caption)
{
    auto* f = new QGroupBox(QString::fromUtf8(caption), parent);
    f->setObjectName(name);
    // The box gets its vertical layout at once. The constructor later fills it through
    // layout()->addWidget, which depends on this.
    new QVBoxLayout(f);
    return f;
}

// The tools return to the panel by name: they sit below it.
const bool registered = (RegisterForm("Form4", []() -> Form& { return TheForm<Form4>(); }), true);
} // namespace

Form4::Form4()
{
    setObjectName("Form4");
    setWindowTitle(QString::fromUtf8(" Control Panel -  Configuration Tool"));

    FrameTool = Frame(this, "FrameTool", "Tool ");
    FrameFirmware = Frame(this, "FrameFirmware", "Firmware ");
    FrameFileConfig = Frame(this, "FrameFileConfig", "File Config ");
    FrameAccesso = Frame(this, "FrameAccesso", "Accesso ");
    FrameConfigurazione = Frame(this, "FrameConfigurazione", "Configurazione ");
    FrameRouter = Frame(this, "FrameRouter", "Router ");

    Command1 = Button(FrameFileConfig, "Command1", "Analizza Config.txt");
    Command2 = Button(FrameAccesso, "Command2", "Telnet");
    Command5 = Button(FrameTool, "Command5", "TFTP");
    Pinger = Button(FrameTool, "Pinger", "PING");
    Command7 = Button(FrameAccesso, "Command7", "Console");
    // "Console" starts disabled, so Command7_Click, which shows Seriale, cannot be reached from
    // this button.
    Command7->setEnabled(false);
    Command3 = Button(FrameConfigurazione, "Command3", "Configurazione Rapida");
    Command6 = Button(FrameFirmware, "Command6", "Aggiorna Firmware");
    PanelHelp = Button(this, "PanelHelp", "Help");
    Command4 = Button(this, "Command4", "Chiudi");
    QuickLan = new QRadioButton(QString::fromUtf8("Marbeck LAN"), FrameRouter);
    QuickLan->setObjectName("QuickLan");
    // LAN starts checked and FRAD disabled, so with the panel as built, Command3_Click takes the
    // Quick branch.
    QuickLan->setChecked(true);
    QuickMfrad = new QRadioButton(QString::fromUtf8("Marbeck FRAD"), FrameRouter);
    QuickMfrad->setObjectName("QuickMfrad");
    QuickMfrad->setEnabled(false);
    Label1 = new QLabel(QString::fromUtf8("Rev. 1.0 Beta 1"), this);
    Label1->setObjectName("Label1");

    FrameTool->layout()->addWidget(Pinger);
    FrameTool->layout()->addWidget(Command5);
    FrameFirmware->layout()->addWidget(Command6);
    FrameFileConfig->layout()->addWidget(Command1);
    FrameAccesso->layout()->addWidget(Command2);
    FrameAccesso->layout()->addWidget(Command7);
    FrameConfigurazione->layout()->addWidget(Command3);
    FrameRouter->layout()->addWidget(QuickLan);
    FrameRouter->layout()->addWidget(QuickMfrad);

    auto* grid = new QGridLayout(this);
    grid->addWidget(FrameRouter, 0, 0);
    grid->addWidget(FrameConfigurazione, 0, 1);
    grid->addWidget(FrameAccesso, 1, 0);
    grid->addWidget(FrameFileConfig, 1, 1);
    grid->addWidget(FrameTool, 2, 0);
    grid->addWidget(FrameFirmware, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label1);
    bottom->addStretch();
    bottom->addWidget(PanelHelp);
    bottom->addWidget(Command4);
    // The bottom row spans both columns of grid row 3.
    grid->addLayout(bottom, 3, 0, 1, 2);

    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form4::Command3_Click);
    connect(Command5, &QPushButton::clicked, this, &Form4::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form4::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &Form4::Command7_Click);
    connect(Pinger, &QPushButton::clicked, this, &Form4::Pinger_Click);
    connect(PanelHelp, &QPushButton::clicked, this, &Form4::PanelHelp_Click);
    connect(Command4, &QPushButton::clicked, this, &Form4::Command4_Click);
}

void Form4::Form_Load()
{
    // The size is fixed before frameGeometry is read, so the centring uses the laid-out width. For
    // example, with an available width of 1920 at x 0 and a 400-pixel frame, x is (1920 - 400) / 2
    // = 760.
    adjustSize();
    // Centred horizontally, top edge at the top of the screen.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        move(avail.x() + (avail.width() - frameGeometry().width()) / 2, avail.y());
    }
}

void Form4::Form_Unload()
{
    // Closing the panel ends the program.
    EndProgram();
}

void Form4::Command1_Click() { TheForm<Form1>().Show(); }

// Telnet opens in interactive mode with logging off and no host set. The socket start-up is called
// before the window is obtained, and no Show is called here.
void Form4::Command2_Click()
{
    Module1::LogEnabled = false;
    Module1::TelnetInteractive = true;
    Module1::TelnetHost.clear();
    WinsockStartup();
    TheForm<frmTelnet>();
}

void Form4::Command3_Click()
{
    if (QuickLan->isChecked())
        TheForm<Quick>().Show();
    else
        TheForm<QuickFrad>().Show();
}

// The TFTP flag is set before the window is obtained through TheForm; Show is not called here.
void Form4::Command5_Click()
{
    Module1::TftpActive = true;
    TheForm<frmWinsock>();
}

void Form4::Command6_Click() { TheForm<Upgrade>().Show(); }
void Form4::Command7_Click() { TheForm<Seriale>().Show(); }
void Form4::Pinger_Click() { TheForm<PingForm>().Show(); }
void Form4::PanelHelp_Click() { TheForm<Form2>(); }

// "Chiudi" always clears TelnetInteractive. FormIfLoaded tests the quick configuration window
// without creating it. While that window is visible, the panel only hides; otherwise the program
// ends.
void Form4::Command4_Click()
{
    Module1::TelnetInteractive = false;
    if (Quick* quick = FormIfLoaded<Quick>(); quick && quick->isVisible())
        hide();
    else
        EndProgram();
}
