/*
 * Builds the quick-configuration window, keeps its boxes within the router's length limits and
 * runs the send, verify and test dialogues from its click handlers. Each dialogue handler ignores
 * a click while busy_ is set, raises busy_ through a Busy object, opens the log, builds a dialogue
 * with an Io bundle of callbacks into this window, starts the terminal and runs the dialogue's
 * loop inside the click. The callbacks hold QPointer copies, so a dialogue that outlives the
 * window writes nowhere. QuickPassword mirrors the password box, and FieldsReady only lets "Invia"
 * on while the user, password and number boxes hold real values rather than a length message.
 */
#include "quick/Quick.h"

#include "app/DebugCenter.h"
#include "app/Module1.h"
#include "diag/WinsockStartup.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"
#include "quick/DialogueLoop.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using namespace Module1;

namespace {

// The length messages are written into the boxes themselves; FieldsReady compares with the same
// texts, so a box showing one never counts as filled.
const char* const kUserTooLong = "User id troppo lunga, max 32 caratteri";
const char* const kIsdnTooLong = "Numero troppo lungo, max 15 cifre";
const char* const kPasswordTooLong = "Max 16 caratteri, premere BACKSPACE";

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// One byte per character through Latin-1: the router values, the remote number and QuickPassword
// all pass through here.
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

QLineEdit* Box(QWidget* parent, const char* name, const char* text = "")
{
    auto* b = new QLineEdit(U(text), parent);
    b->setObjectName(name);
    return b;
}

// Status boxes start at the disconnected text and are read-only, so only code writes them.
QLineEdit* StatusBox(QWidget* parent, const char* name)
{
    QLineEdit* b = Box(parent, name, " Disconnesso");
    b->setReadOnly(true);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(U(caption), parent);
    l->setObjectName(name);
    return l;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(name);
    return b;
}

} // namespace

Quick::Quick()
{
    setObjectName("Quick");
    setWindowTitle(U(" Configurazione Rapida"));

    Frame1 = new QGroupBox(U("Config. Rapida Remote Site 1 (internet)"), this);
    Frame1->setObjectName("Frame1");
    lbIPQuick = Label(Frame1, "lbIPQuick", "IP Address");
    tbIPQuick = Box(Frame1, "tbIPQuick", Settings::RouterAddress().c_str());
    // Address and mask stay disabled until "Modifica" is pressed; QuickChange_Click toggles both.
    tbIPQuick->setEnabled(false);
    lbSubnetQuick = Label(Frame1, "lbSubnetQuick", "Subnet Mask");
    tbSubnetQuick = Box(Frame1, "tbSubnetQuick", "255.255.255.0");
    tbSubnetQuick->setEnabled(false);
    lbUseridQuick = Label(Frame1, "lbUseridQuick", "User ID");
    tbUserIdQuick = Box(Frame1, "tbUserIdQuick");
    lbPwdQuick = Label(Frame1, "lbPwdQuick", "Password");
    tbPasswordQuick = Box(Frame1, "tbPasswordQuick");
    tbPasswordQuick->setEchoMode(QLineEdit::Password);
    lbISDNQuick = Label(Frame1, "lbISDNQuick", "N. ISDN");
    // An 11-digit access number as the default.
    tbISDNNoQuick = Box(Frame1, "tbISDNNoQuick", "02123456789");
    lbISPStatQuick = Label(Frame1, "lbISPStatQuick", "Stato:");
    lbStatISPQuick = StatusBox(Frame1, "lbStatISPQuick");

    QuickWrite = Button(this, "QuickWrite", "Invia");
    // "Invia" starts off; UpdateQuickWrite switches it on once FieldsReady holds.
    QuickWrite->setEnabled(false);
    QuickReset = Button(this, "QuickReset", "Invia Default");
    QuickChange = Button(this, "QuickChange", "Modifica");
    QuickTestISP = Button(this, "QuickTestISP", "Prova ISP");
    // "Prova ISP" stays off until a verify pass succeeds: ConfigPass::Finish enables it through
    // Io.
    QuickTestISP->setEnabled(false);
    QuickCtrlPanel = Button(this, "QuickCtrlPanel", "Apri Control Panel");
    QuickQuit = Button(this, "QuickQuit", "Chiudi");

    Frame2 = new QGroupBox(U("Test ISDN"), this);
    Frame2->setObjectName("Frame2");
    LbRemoteQuick = Label(Frame2, "LbRemoteQuick", "ISDN remoto");
    tbRemoteISDN = Box(Frame2, "tbRemoteISDN");
    lbStatusISDNQuick = Label(Frame2, "lbStatusISDNQuick", "Stato:");
    lbStatusISDNTest = StatusBox(Frame2, "lbStatusISDNTest");
    QuickTest = Button(Frame2, "QuickTest", "Connetti");
    QuickDisc = Button(Frame2, "QuickDisc", "Disconnetti");
    // The call test switches "Disconnetti" on once a call is up.
    QuickDisc->setEnabled(false);

    auto* g1 = new QGridLayout(Frame1);
    int row = 0;
    // One grid row per label and box, top to bottom: the address on row 0, the status box on row
    // 5.
    for (auto [l, b] : {std::pair<QLabel*, QLineEdit*>{lbIPQuick, tbIPQuick}, {lbSubnetQuick, tbSubnetQuick},
                        {lbUseridQuick, tbUserIdQuick}, {lbPwdQuick, tbPasswordQuick},
                        {lbISDNQuick, tbISDNNoQuick}, {lbISPStatQuick, lbStatISPQuick}}) {
        g1->addWidget(l, row, 0);
        g1->addWidget(b, row++, 1);
    }
    auto* g2 = new QGridLayout(Frame2);
    g2->addWidget(LbRemoteQuick, 0, 0);
    g2->addWidget(tbRemoteISDN, 0, 1);
    g2->addWidget(lbStatusISDNQuick, 1, 0);
    g2->addWidget(lbStatusISDNTest, 1, 1);
    auto* testButtons = new QHBoxLayout;
    testButtons->addWidget(QuickTest);
    testButtons->addWidget(QuickDisc);
    g2->addLayout(testButtons, 2, 0, 1, 2);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {QuickWrite, QuickReset, QuickChange, QuickTestISP, QuickCtrlPanel, QuickQuit})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QGridLayout(this);
    top->addWidget(Frame1, 0, 0);
    // The button column spans both grid rows, beside both frames.
    top->addLayout(buttons, 0, 1, 2, 1);
    top->addWidget(Frame2, 1, 0);

    // "Salva" confirms the address: every window offers it from now on.
    connect(QuickChange, &QPushButton::clicked, this, [this] {
        if (QuickChange->text() == U("Salva"))
            Settings::SetRouterAddress(tbIPQuick->text().toStdString());
    });
    // Connected after the lambda above: Qt calls slots in connection order, so the lambda still
    // reads "Salva" before QuickChange_Click turns the caption back to "Modifica".
    connect(QuickChange, &QPushButton::clicked, this, &Quick::QuickChange_Click);
    connect(QuickWrite, &QPushButton::clicked, this, &Quick::QuickWrite_Click);
    connect(QuickReset, &QPushButton::clicked, this, &Quick::QuickReset_Click);
    connect(QuickCtrlPanel, &QPushButton::clicked, this, &Quick::QuickCtrlPanel_Click);
    connect(QuickQuit, &QPushButton::clicked, this, &Quick::QuickQuit_Click);
    connect(QuickTest, &QPushButton::clicked, this, &Quick::QuickTest_Click);
    connect(QuickDisc, &QPushButton::clicked, this, &Quick::QuickDisc_Click);
    connect(QuickTestISP, &QPushButton::clicked, this, &Quick::QuickTestISP_Click);
    connect(tbUserIdQuick, &QLineEdit::textChanged, this, &Quick::tbUserIdQuick_Change);
    connect(tbISDNNoQuick, &QLineEdit::textChanged, this, &Quick::tbISDNNoQuick_Change);
    connect(tbPasswordQuick, &QLineEdit::textChanged, this, &Quick::tbPasswordQuick_Change);
    connect(tbRemoteISDN, &QLineEdit::textChanged, this, &Quick::tbRemoteISDN_Change);
    // The filter sees password key presses before the box edits, and user-id key releases for the
    // debug chord.
    tbPasswordQuick->installEventFilter(this);
    tbUserIdQuick->installEventFilter(this);

    // Wakes the dialogue loops while no terminal timer runs (the loop blocks
    // in the event pump, it does not spin).
}

void Quick::Form_Load()
{
    // QuickPassword is taken from the box right after, so the two start in step.
    ResetConfig();
    // A fresh window holds no password.
    QuickPassword = Bytes(tbPasswordQuick->text());
    // The address box is reread from Settings each time the window loads.
    tbIPQuick->setText(QString::fromStdString(Settings::RouterAddress()));
    // "Connetti" stays off until a remote number is typed (tbRemoteISDN_Change).
    QuickTest->setEnabled(false);
    // adjustSize comes first so frameGeometry holds the final width when centring.
    adjustSize();
    // Centred horizontally, the top edge 330 twips (22 pixels) down.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        // Example: an available width of 1920 and a frame 600 wide put the left edge at 660.
        const QRect avail = s->availableGeometry();
        move(avail.x() + (avail.width() - frameGeometry().width()) / 2, avail.y() + 22);
    }
}

// ---- fields -------------------------------------------------------------------

bool Quick::FieldsReady() const
{
    // Every condition must hold: the three boxes non-empty, neither user id nor number showing its
    // length message, a non-empty QuickPassword, and the password box masked (it shows in Normal
    // mode only while its own length message is up).
    return !tbUserIdQuick->text().isEmpty() && !tbPasswordQuick->text().isEmpty() &&
           !tbISDNNoQuick->text().isEmpty() && tbUserIdQuick->text() != U(kUserTooLong) &&
           tbISDNNoQuick->text() != U(kIsdnTooLong) && !QuickPassword.empty() &&
           tbPasswordQuick->echoMode() == QLineEdit::Password;
}

void Quick::UpdateQuickWrite() { QuickWrite->setEnabled(FieldsReady()); }

void Quick::tbUserIdQuick_Change()
{
    // Past 32 characters the whole text is replaced by the length message, not trimmed; the user
    // must clear it, and FieldsReady refuses the message as a user id.
    if (tbUserIdQuick->text().size() > 32) {
        tbUserIdQuick->setText(U(kUserTooLong));
        QuickWrite->setEnabled(false);
        return;
    }
    UpdateQuickWrite();
}

void Quick::tbISDNNoQuick_Change()
{
    // The same rule for the number at 15 characters, with its own message.
    if (tbISDNNoQuick->text().size() > 15) {
        tbISDNNoQuick->setText(U(kIsdnTooLong));
        QuickWrite->setEnabled(false);
        return;
    }
    UpdateQuickWrite();
}

bool Quick::tbPasswordQuick_KeyPress(const QString& keyText)
{
    if (keyText == QStringLiteral("\b")) {
        // Backspace clears the whole password, not one character, and
        // takes the length message away.
        tbPasswordQuick->setReadOnly(false);
        tbPasswordQuick->setEchoMode(QLineEdit::Password);
        tbPasswordQuick->clear();
        QuickPassword.clear();
        UpdateQuickWrite();
        return true;
    }
    if (tbPasswordQuick->echoMode() != QLineEdit::Password)
        return true; // the message stays until Backspace
    // The key replaces the selection, if there is one.
    const qsizetype after = tbPasswordQuick->text().size() -
                            tbPasswordQuick->selectedText().size() + keyText.size();
    // Example: 16 characters with 3 selected plus one key gives 16 - 3 + 1 = 14, so the key goes
    // in; with nothing selected it gives 17 and the message shows instead.
    if (after > 16) {
        ShowPasswordTooLong();
        return true;
    }
    return false; // the box takes the key; tbPasswordQuick_Change follows it
}

void Quick::tbPasswordQuick_Change()
{
    // The box is the password: whatever changed it (a key, typing over a
    // selection, Delete, a paste), QuickPassword is what it now holds. While
    // the length message shows, it holds none.
    if (tbPasswordQuick->echoMode() != QLineEdit::Password) {
        QuickPassword.clear();
        QuickWrite->setEnabled(false);
        return;
    }
    if (tbPasswordQuick->text().size() > 16) {
        ShowPasswordTooLong(); // a paste past the limit
        return;
    }
    // Past both checks the box holds at most 16 masked characters; QuickPassword is their Latin-1
    // bytes.
    QuickPassword = Bytes(tbPasswordQuick->text());
    UpdateQuickWrite();
}

void Quick::ShowPasswordTooLong()
{
    // The echo mode changes before the text: the textChanged from setText then finds Normal mode
    // in tbPasswordQuick_Change and clears QuickPassword, rather than seeing a 35-character masked
    // text and calling back here. The echo mode is the flag that the message shows, read by the
    // key handler, the change handler and FieldsReady.
    tbPasswordQuick->setEchoMode(QLineEdit::Normal);
    tbPasswordQuick->setText(U(kPasswordTooLong));
    // Only Backspace leaves the message: no paste or Delete edits it.
    tbPasswordQuick->setReadOnly(true);
    QuickPassword.clear();
    QuickWrite->setEnabled(false);
}

void Quick::tbUserIdQuick_KeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    // The hidden chord: Shift+Ctrl+Alt+D shows the debug options.
    const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // Further modifiers held with the three, such as Meta, do not stop the chord.
    if (key == Qt::Key_D && (modifiers & chord) == chord)
        TheForm<DebugCenter>().Show();
}

bool Quick::eventFilter(QObject* o, QEvent* e)
{
    if (o == tbPasswordQuick && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Only keys that give a character reach KeyPress (Backspace gives 8).
        QString text = k->text();
        // Backspace is mapped to "\b" by its key, not by the text it carries.
        if (k->key() == Qt::Key_Backspace)
            text = QStringLiteral("\b");
        // Delete (127) and the control chords (Ctrl+V, ...) are the box's own.
        const bool typed = !text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() != 127;
        // Arrow keys, Delete and Ctrl chords fall through to the box untouched.
        if (typed || text == QStringLiteral("\b"))
            return tbPasswordQuick_KeyPress(text);
    }
    if (o == tbUserIdQuick && e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The release is only observed; the event still goes on to the base filter.
        tbUserIdQuick_KeyUp(k->key(), k->modifiers());
    }
    return Form::eventFilter(o, e);
}

void Quick::QuickChange_Click()
{
    // The caption is the mode: "Modifica" unlocks address and mask, "Salva" locks them again, the
    // save itself done by the lambda connected earlier.
    if (QuickChange->text() != U("Salva")) {
        tbIPQuick->setEnabled(true);
        tbSubnetQuick->setEnabled(true);
        QuickChange->setText(U("Salva"));
    } else {
        tbIPQuick->setEnabled(false);
        tbSubnetQuick->setEnabled(false);
        QuickChange->setText(U("Modifica"));
    }
}

// Io's enable callback keeps the same rule when a dialogue switches "Connetti" back on.
void Quick::tbRemoteISDN_Change() { QuickTest->setEnabled(!tbRemoteISDN->text().isEmpty()); }

// ---- leaving ----------------------------------------------------------------------

void Quick::QuickCtrlPanel_Click()
{
    // This window unloads before the form named Form4 is shown, and it is shown only when
    // TouchForm returns one.
    Unload();
    if (Form* panel = TouchForm("Form4"))
        panel->Show();
}

void Quick::QuickQuit_Click()
{
    // With the control panel showing, only this window and its log close; otherwise the program
    // ends.
    Form* panel = LoadedForm("Form4");
    if (panel && panel->isVisible()) {
        Unload();
        LogClose();
    } else {
        EndProgram();
    }
}

// ---- dialogues ----------------------------------------------------------------------

struct Quick::Busy {
    // Scoped flag: raises busy_ and the global QuickDialogueRunning for one handler's dialogue and
    // lowers both on every return path.
    explicit Busy(Quick* q) : q_(q)
    {
        q->busy_ = true;
        QuickDialogueRunning = true;
    }
    ~Busy()
    {
        QuickDialogueRunning = false;
        // The QPointer is null when the window was destroyed during the loop, so busy_ is touched
        // only on a living window; the global flag is lowered either way.
        if (q_)
            q_->busy_ = false;
    }
    QPointer<Quick> q_;
};

// The writer holds a QPointer to the field, so text arriving after the field is destroyed is
// dropped.
std::function<void(const std::string&)> Quick::ShowIn(QLineEdit* statusField)
{
    return [field = QPointer<QLineEdit>(statusField)](const std::string& text) {
        if (field)
            field->setText(QString::fromUtf8(text.c_str()));
    };
}

// Bundles what a dialogue needs to reach the terminal, this window and the user; each callback
// touching the window checks the QPointer first and, once the window is gone, does nothing or
// returns an empty string.
quick::DialogueIo Quick::Io(QLineEdit* statusField)
{
    quick::DialogueIo io;
    QPointer<Quick> self(this);
    io.send = [](const std::string& bytes) { frmTelnet::Send(bytes); };
    io.status = [self, statusField](const std::string& text) {
        if (self)
            statusField->setText(QString::fromUtf8(text.c_str()));
    };
    io.unloadTerminal = [] { UnloadForm<frmTelnet>(); };
    // The link counts as down when the terminal reports the connection ended or its form is no
    // longer loaded.
    io.linkDown = [] { return frmTelnetVars::ConnectionEnded || !FormIfLoaded<frmTelnet>(); };
    io.enable = [self](quick::Button b, bool on) {
        if (!self)
            return;
        switch (b) {
        // A dialogue cannot switch "Invia" on over incomplete fields: FieldsReady still gates it.
        case quick::Button::QuickWrite: self->QuickWrite->setEnabled(on && self->FieldsReady()); break;
        case quick::Button::QuickReset: self->QuickReset->setEnabled(on); break;
        // "Connetti" needs a number to dial.
        case quick::Button::QuickTest:
            self->QuickTest->setEnabled(on && !self->tbRemoteISDN->text().isEmpty());
            break;
        case quick::Button::QuickTestISP: self->QuickTestISP->setEnabled(on); break;
        case quick::Button::QuickDisc: self->QuickDisc->setEnabled(on); break;
        }
    };
    io.ispCaption = [self](const std::string& caption) {
        if (self)
            self->QuickTestISP->setText(QString::fromUtf8(caption.c_str()));
    };
    // A yes/no question with an exclamation icon; its answer goes back to the call test as a
    // number.
    io.askLink2 = [] {
        return platform::MsgBox(QString::fromUtf8(quick::Link2QuestionText().c_str()),
                                platform::MsgYesNo, platform::MsgExclamation,
                                QString::fromUtf8(quick::kLink2QuestionTitle));
    };
    io.remoteIsdn = [self] { return self ? Bytes(self->tbRemoteISDN->text()) : std::string(); };
    io.expectedUser = [self] { return self ? Bytes(self->tbUserIdQuick->text()) : std::string(); };
    io.expectedIsdn = [self] { return self ? Bytes(self->tbISDNNoQuick->text()) : std::string(); };
    // Dialogues read field values from the terminal's screen rows; without this callback they
    // would split RxBuffer at each CR.
    io.screenRows = &quick::TerminalScreenRows;
    return io;
}

void Quick::StartTerminal()
{
    // The terminal connects to whatever the address box holds now, saved with "Salva" or not.
    TelnetHost = Bytes(tbIPQuick->text());
    WinsockStartup();
    TheForm<frmTelnet>();
}

bool Quick::RunLoop(quick::Dialogue& d)
{
    // The loop stops once the window is gone, unloaded or unloading, or the program is ending.
    const QPointer<Form> self(this);
    return quick::RunDialogue(
        d, [self] { return self && self->IsLoaded() && !self->IsUnloading() && !Module1::ProgramEnding; });
}

bool Quick::RunConfigPass(quick::ConfigPass::Mode mode)
{
    // "Connetti" is switched off for the pass.
    QuickTest->setEnabled(false);
    // With SendDefaults the typed values are ignored and fixed defaults are sent.
    const auto values = quick::ConfigPass::SendValues(
        SendDefaults, Bytes(tbUserIdQuick->text()), QuickPassword, Bytes(tbISDNNoQuick->text()));
    quick::ConfigPass pass(mode, SendDefaults, values, Io(lbStatISPQuick), DialogueLimits);
    pass.Start();
    StartTerminal();
    // A refused login password would be refused again by the verify pass.
    return RunLoop(pass) && !pass.LoginWasRefused();
}

void Quick::SendAndVerify()
{
    // The loop pumps events, so buttons still fire while a dialogue runs; a second click is
    // ignored here.
    if (busy_)
        return;
    const Busy busy(this);
    // Held so the verify pass starts only if the window survived the send pass's loop.
    const QPointer<Quick> self(this);
    const LogProblemTo logProblem(ShowIn(lbStatISPQuick));
    LogOpen();
    // After a failed send pass the verify pass still runs: it tells what the
    // router holds now. Not after a refused login: it cannot log in either.
    if (!RunConfigPass(quick::ConfigPass::Sending) || !self)
        return;
    LogContinue(); // one operation, one log: the one before stays LOG.PREV.TXT
    RunConfigPass(quick::ConfigPass::Verifying);
}

void Quick::QuickWrite_Click()
{
    // SendDefaults is global and read by RunConfigPass for both passes, so it is set before
    // SendAndVerify.
    SendDefaults = false;
    SendAndVerify();
}

void Quick::QuickReset_Click()
{
    SendDefaults = true;
    SendAndVerify();
}

void Quick::QuickTest_Click()
{
    if (busy_)
        return;
    const Busy busy(this);
    const LogProblemTo logProblem(ShowIn(lbStatusISDNTest));
    LogOpen();
    quick::IsdnCallTest test(Io(lbStatusISDNTest), DialogueLimits);
    test.Start();
    StartTerminal();
    RunLoop(test);
}

// Only moves the running call test's step word to 12, its forced disconnect; the loop already
// running in QuickTest_Click takes it up on its next pass.
void Quick::QuickDisc_Click() { StepQuickTest = 12; }

void Quick::QuickTestISP_Click()
{
    // While the ISP call is up the same button reads "Sconnetti" and jumps the running IspTest to
    // step 15; this check comes before busy_, since that test is what set busy_.
    if (QuickTestISP->text() == U("Sconnetti")) {
        StepIspTest = 15;
        return;
    }
    if (busy_)
        return;
    const Busy busy(this);
    const LogProblemTo logProblem(ShowIn(lbStatISPQuick));
    LogOpen();
    quick::IspTest test(Io(lbStatISPQuick), DialogueLimits);
    test.Start();
    StartTerminal();
    RunLoop(test);
}
