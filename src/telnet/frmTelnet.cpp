#include "telnet/frmTelnet.h"

#include "app/Module1.h"
#include "telnet/TerminalSession.h"
#include "telnet/frmTCPIP.h"
#include "telnet/vt100.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

using V = frmTelnetVars;

// The widget the screen image is shown in. It takes no keys: the window
// itself receives them.
class TermScreenView : public QWidget {
public:
    explicit TermScreenView(frmTelnet* owner) : QWidget(owner), owner_(owner)
    {
        setObjectName("ScreenView");
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        owner_->PaintScreen(p, e->rect());
    }

private:
    frmTelnet* owner_;
};

namespace {

QString L1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Desktop key codes for the keys the terminal maps.
int KeyCodeOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Control: return 17;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: break;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 65 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 48 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return 112 + (qtKey - Qt::Key_F1);
    return 0;
}

} // namespace

frmTelnet::frmTelnet()
{
    setObjectName("frmTelnet");
    setWindowTitle(QString::fromUtf8(" Telnet"));
    setFocusPolicy(Qt::StrongFocus);

    surface_ = std::make_unique<platform::QImageSurface>();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName("MenuBar");
    mFile = MenuBar->addMenu(QString::fromUtf8("File"));
    mFile->setObjectName("mFile");
    mExit = mFile->addAction(QString::fromUtf8("Esci"));
    mExit->setObjectName("mExit");
    mConnection = MenuBar->addMenu(QString::fromUtf8("Connessione"));
    mConnection->setObjectName("mConnection");
    mSettings = mConnection->addAction(QString::fromUtf8("Impostazioni"));
    mSettings->setObjectName("mSettings");
    mOpen = mConnection->addAction(QString::fromUtf8("Connetti"));
    mOpen->setObjectName("mOpen");
    mClose = mConnection->addAction(QString::fromUtf8("Disconnetti"));
    mClose->setObjectName("mClose");
    layout->setMenuBar(MenuBar);

    ScreenView = new TermScreenView(this);
    ScreenView->setFixedSize(surface_->Image().size());
    layout->addWidget(ScreenView);

    stbStatusBar = new QStatusBar(this);
    stbStatusBar->setObjectName("stbStatusBar");
    stbStatusBar->setSizeGripEnabled(false);
    const int widths[4] = {110, 130, 130, 0};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(stbStatusBar);
        l->setObjectName(QStringLiteral("stbPanel%1").arg(i + 1));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        if (widths[i])
            l->setFixedWidth(widths[i]);
        stbStatusBar->addWidget(l, widths[i] ? 0 : 1);
        stbPanels[std::size_t(i)] = l;
    }
    layout->addWidget(stbStatusBar);

    telnet::TerminalSession& session = telnet::TheSession();
    Timer1 = &session.TickTimer();
    cursor_timer = new QTimer(this);
    cursor_timer->setObjectName("cursor_timer");
    cursor_timer->setInterval(300);
    WinsockClient = &session.Socket();

    connect(mExit, &QAction::triggered, this, &frmTelnet::mExit_Click);
    connect(mSettings, &QAction::triggered, this, &frmTelnet::mSettings_Click);
    connect(mOpen, &QAction::triggered, this, &frmTelnet::mOpen_Click);
    connect(mClose, &QAction::triggered, this, &frmTelnet::mClose_Click);
    connect(cursor_timer, &QTimer::timeout, this, &frmTelnet::cursor_timer_Timer);
    connect(&session, &telnet::TerminalSession::StatusChanged, this, [this](int i) { ShowStatus(i); });
    for (int i = 1; i <= 4; ++i)
        ShowStatus(i);

    surface_->Changed = [this](const QRect& r) { ScreenView->update(r); };
    surface_->IsSuspended = [this] { return isMinimized(); };
}

frmTelnet::~frmTelnet()
{
    vt100::Screen& s = vt100::TheScreen();
    if (s.Surface() == surface_.get())
        s.SetSurface(nullptr);
}

QString frmTelnet::Panel(int i) const { return stbPanels[std::size_t(i - 1)]->text(); }
void frmTelnet::SetPanel(int i, const QString& text) { telnet::TheSession().SetStatus(i, text.toStdString()); }
void frmTelnet::ShowStatus(int i)
{
    stbPanels[std::size_t(i - 1)]->setText(QString::fromStdString(telnet::TheSession().Status(i)));
}

void frmTelnet::Send(const std::string& bytes)
{
    if (FormIfLoaded<frmTelnet>())
        telnet::TheSession().Send(bytes);
}

void frmTelnet::ScreenInit()
{
    vt100::Screen& s = vt100::TheScreen();
    s.SetSurface(surface_.get());
    s.ScreenInit();
    cursor_timer->start();
}

void frmTelnet::PaintScreen(QPainter& p, const QRect& area)
{
    if (repaintDue_) {
        repaintDue_ = false;
        vt100::TheScreen().ScreenRepaint(V::InDataArrival);
    }
    p.drawImage(area, surface_->Image(), area);
}

void frmTelnet::changeEvent(QEvent* e)
{
    // While minimised nothing was drawn; the buffers were kept, so the
    // screen is drawn again from them when the window comes back.
    if (e->type() == QEvent::WindowStateChange && !isMinimized()) {
        repaintDue_ = true;
        ScreenView->update();
    }
    Form::changeEvent(e);
}

// ---- load, connection --------------------------------------------------------

void frmTelnet::Form_Load()
{
    telnet::TheSession().StartTicks();
    // The screen lives on across reloads: a new window shows what it holds.
    vt100::TheScreen().SetSurface(surface_.get());
    vt100::TheScreen().ScreenRepaint();
    if (!Module1::TelnetHidden || Module1::TelnetInteractive) {
        show();
        raise();
        activateWindow();
        setFocus();
    }
    if (!Module1::TelnetHost.empty()) {
        V::HostAddress = Module1::TelnetHost;
        V::HostPort = 23;
        SetPanel(2, L1(telnet::TheSession().LocalIPAddress()));
        ScreenInit();
        mOpen_Click();
        return;
    }
    if (Module1::TelnetHidden && !Module1::TelnetInteractive)
        return; // loaded, hidden, unconnected
    V::HostPort = 23;
    Module1::TcpipDone = false;
    QPointer<Form> self(this);
    TheForm<frmTCPIP>();
    while (!Module1::TcpipDone) {
        // "Cancel" (or closing the dialog) ends the wait: the terminal stays
        // loaded and unconnected; the menu's "Connetti" connects later.
        if (!FormIfLoaded<frmTCPIP>())
            break;
        if (!PumpWhileAlive(self))
            return;
    }
    if (!self || !Module1::TcpipDone) {
        if (self)
            SetPanel(1, QString::fromUtf8("Disconnesso"));
        return;
    }
    SetPanel(2, L1(telnet::TheSession().LocalIPAddress()));
    ScreenInit();
    mOpen_Click();
}

void frmTelnet::mOpen_Click()
{
    if (V::Connecting)
        return;
    // The session clears the screen for the new connection: on this window.
    vt100::TheScreen().SetSurface(surface_.get());
    telnet::TheSession().Open();
    cursor_timer->start();
}

void frmTelnet::WinsockClient_Connect() { telnet::TheSession().OnConnect(); }
void frmTelnet::WinsockClient_Close() { telnet::TheSession().OnClose(); }
void frmTelnet::WinsockClient_Error(int number, const std::string& description)
{
    telnet::TheSession().OnError(number, description);
}
void frmTelnet::WinsockClient_DataArrival(int bytesTotal) { telnet::TheSession().OnDataArrival(bytesTotal); }

void frmTelnet::mClose_Click()
{
    WinsockClient_Close();
    Unload();
}

void frmTelnet::mExit_Click()
{
    WinsockClient_Close();
    Unload();
}

// The dialog shows itself at load, beside the terminal, without blocking it.
void frmTelnet::mSettings_Click() { TheForm<frmTCPIP>().Show(); }

void frmTelnet::cursor_timer_Timer()
{
    if (!V::InDataArrival)
        vt100::TheScreen().CursorBlink();
}

// ---- unload ---------------------------------------------------------------------

void frmTelnet::Form_QueryUnload(bool& cancel) { telnet::TheSession().Abandon(); }

void frmTelnet::Form_Unload()
{
    WinsockClient_Close();
    if (frmTCPIP* d = FormIfLoaded<frmTCPIP>())
        if (d->isVisible())
            d->Unload();
    Module1::TelnetInteractive = false;
    telnet::TheSession().StopTicks();
    cursor_timer->stop();
    vt100::Screen& s = vt100::TheScreen();
    if (s.Surface() == surface_.get())
        s.SetSurface(nullptr);
    V::CtrlDown = false;
}

// ---- keyboard ---------------------------------------------------------------------

std::string frmTelnet::KeyDownBytes(int keyCode, bool ctrlDown)
{
    switch (keyCode) {
    case 35: return "\x1b[K";
    case 36: return "\x1b[H";
    case 37: return "\x1b[D";
    case 38: return "\x1b[A";
    case 39: return "\x1b[C";
    case 40: return "\x1b[B";
    case 112: return "\x1bOP";
    case 113: return "\x1bOQ";
    case 114: return "\x1bOR";
    case 115: return "\x1bOS";
    default: break;
    }
    if (keyCode >= 65 && ctrlDown && keyCode - 64 < 256)
        return std::string(1, char(keyCode - 64));
    return {};
}

std::string frmTelnet::KeyPressBytes(int keyAscii, bool ctrlDown)
{
    int a = keyAscii;
    if (ctrlDown) {
        if (a < 64)
            return {}; // a Ctrl+letter was sent once, by the key-down
        a -= 64;
    }
    if (a <= 0 || a > 255)
        return {};
    if (a == 13)
        return "\r\n";
    return std::string(1, char(a));
}

void frmTelnet::Form_KeyDown(int keyCode)
{
    if (keyCode == 17) {
        V::CtrlDown = true;
        return;
    }
    const std::string bytes = KeyDownBytes(keyCode, V::CtrlDown);
    if (!bytes.empty())
        telnet::TheSession().Send(bytes);
}

void frmTelnet::Form_KeyPress(int keyAscii)
{
    if (!V::Connected)
        return;
    const std::string bytes = KeyPressBytes(keyAscii, V::CtrlDown);
    if (!bytes.empty())
        telnet::TheSession().Send(bytes);
}

void frmTelnet::Form_KeyUp(int keyCode)
{
    if (keyCode == 17)
        V::CtrlDown = false;
}

void frmTelnet::keyPressEvent(QKeyEvent* e)
{
    Form_KeyDown(KeyCodeOf(e->key()));
    const QString text = e->text();
    if (!text.isEmpty()) {
        int a = text.at(0).unicode();
        // With Ctrl held the desktop delivers the control character
        // (Ctrl+C is 3), whatever text the toolkit attached to the event.
        if (V::CtrlDown && ((a >= 64 && a < 128)))
            a &= 31;
        if (a < 256)
            Form_KeyPress(a);
    }
    e->accept();
}

void frmTelnet::keyReleaseEvent(QKeyEvent* e)
{
    if (!e->isAutoRepeat())
        Form_KeyUp(KeyCodeOf(e->key()));
    e->accept();
}

// Tab goes to the router (it takes a menu up one level), not to the next control.
bool frmTelnet::focusNextPrevChild(bool) { return false; }
