#include "telnet/frmTelnet.h"

#include "app/Module1.h"
#include "telnet/frmTCPIP.h"
#include "telnet/vt100.h"

#include <QEvent>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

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

void SetSteps(Module1::I16 v)
{
    Module1::StepQuickTest = v;
    Module1::StepQuickConfig = v;
    Module1::StepIspTest = v;
    Module1::StepUpgrade = v;
}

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

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    cursor_timer = new QTimer(this);
    cursor_timer->setObjectName("cursor_timer");
    cursor_timer->setInterval(300);

    WinsockClient = new platform::SocketControl(this);
    WinsockClient->setObjectName("WinsockClient");

    connect(mExit, &QAction::triggered, this, &frmTelnet::mExit_Click);
    connect(mSettings, &QAction::triggered, this, &frmTelnet::mSettings_Click);
    connect(mOpen, &QAction::triggered, this, &frmTelnet::mOpen_Click);
    connect(mClose, &QAction::triggered, this, &frmTelnet::mClose_Click);
    connect(Timer1, &QTimer::timeout, this, &frmTelnet::Timer1_Timer);
    connect(cursor_timer, &QTimer::timeout, this, &frmTelnet::cursor_timer_Timer);
    WinsockClient->OnConnect = [this] { WinsockClient_Connect(); };
    WinsockClient->OnDataArrival = [this](int n) { WinsockClient_DataArrival(n); };
    WinsockClient->OnClose = [this] { WinsockClient_Close(); };
    WinsockClient->OnError = [this](int n, const std::string& d) { WinsockClient_Error(n, d); };

    surface_->Changed = [this](const QRect& r) { ScreenView->update(r); };
    surface_->IsSuspended = [this] { return isMinimized(); };
}

frmTelnet::~frmTelnet()
{
    vt100::Screen& s = vt100::TheScreen();
    if (s.Surface() == surface_.get())
        s.SetSurface(nullptr);
    if (WinsockClient) {
        WinsockClient->OnConnect = nullptr;
        WinsockClient->OnDataArrival = nullptr;
        WinsockClient->OnClose = nullptr;
        WinsockClient->OnError = nullptr;
    }
}

QString frmTelnet::Panel(int i) const { return stbPanels[std::size_t(i - 1)]->text(); }
void frmTelnet::SetPanel(int i, const QString& text) { stbPanels[std::size_t(i - 1)]->setText(text); }

std::string frmTelnet::LocalIPAddress() const
{
    const std::string own = WinsockClient->LocalIP();
    if (!own.empty())
        return own;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString().toStdString();
    return "127.0.0.1";
}

void frmTelnet::Send(const std::string& bytes)
{
    frmTelnet* t = FormIfLoaded<frmTelnet>();
    if (t && V::Connected)
        t->WinsockClient->SendData(bytes);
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
    Timer1->start();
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
        SetPanel(2, L1(LocalIPAddress()));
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
    SetPanel(2, L1(LocalIPAddress()));
    ScreenInit();
    mOpen_Click();
}

void frmTelnet::mOpen_Click()
{
    if (V::Connecting)
        return;
    V::Connecting = true;
    V::ConnectionEnded = false;
    WinsockClient->RemoteHost = V::HostAddress;
    WinsockClient->RemotePort = std::uint16_t(V::HostPort < 0 ? 0 : V::HostPort);
    WinsockClient->Connect();
    ScreenInit();
    SetPanel(4, QString::fromUtf8("In connessione verso ") + L1(V::HostAddress) + QStringLiteral("..."));
    SetSteps(1);
}

void frmTelnet::WinsockClient_Connect()
{
    const std::string opening = V::Nego.Connected();
    WinsockClient->SendData(opening);
    V::Connected = true;
    SetSteps(2);
    SetPanel(1, QString::fromUtf8("Connesso"));
    SetPanel(3, L1(LocalIPAddress()));
    SetPanel(2, L1(WinsockClient->RemoteHostIP()));
    SetPanel(4, QString::fromUtf8("Connessione accettata dall'Host remoto ") + L1(V::HostAddress));
}

void frmTelnet::WinsockClient_Close()
{
    SetPanel(1, QString::fromUtf8("Disconnesso"));
    SetPanel(3, L1(LocalIPAddress()));
    SetPanel(2, QString());
    SetPanel(4, QString::fromUtf8("Connessione terminata"));
    WinsockClient->Close();
    WinsockClient->RemotePort = 0;
    WinsockClient->LocalPort = 0;
    V::Connecting = false;
    V::Connected = false;
    V::ConnectionEnded = true;
}

void frmTelnet::WinsockClient_Error(int number, const std::string& description)
{
    SetPanel(4, QString::number(number) + QStringLiteral(" - ") + L1(description));
    V::Connecting = false;
    V::Connected = false;
    V::ConnectionEnded = true;
}

void frmTelnet::WinsockClient_DataArrival(int bytesTotal)
{
    if (V::InDataArrival)
        return; // the bytes wait in the socket for the next event
    V::InDataArrival = true;
    vt100::Screen& screen = vt100::TheScreen();
    screen.CursorHold(true);
    if (bytesTotal < 1) {
        screen.CursorHold(false);
        V::InDataArrival = false;
        return;
    }
    const std::string data = WinsockClient->GetData(std::size_t(bytesTotal));
    QPointer<frmTelnet> self(this);
    if (V::TraceNego)
        V::Nego.Trace = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    else
        V::Nego.Trace = nullptr;
    V::Nego.Feed(
        data, [&screen](unsigned char b) { return screen.TermPutChar(b); },
        [this, self](const std::string& bytes) {
            if (self)
                WinsockClient->SendData(bytes);
        });
    screen.CursorHold(false);
    V::InDataArrival = false;
}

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

void frmTelnet::Timer1_Timer() { Module1::TickCountdowns(); }

void frmTelnet::cursor_timer_Timer()
{
    if (!V::InDataArrival)
        vt100::TheScreen().CursorBlink();
}

// ---- unload ---------------------------------------------------------------------

void frmTelnet::Form_QueryUnload(bool& cancel)
{
    WinsockClient->Close();
    WinsockClient->RemoteHost = "0.0.0.0";
    WinsockClient->RemotePort = 0;
    V::Connecting = false;
    V::Connected = false;
}

void frmTelnet::Form_Unload()
{
    WinsockClient_Close();
    if (frmTCPIP* d = FormIfLoaded<frmTCPIP>())
        if (d->isVisible())
            d->Unload();
    Module1::TelnetInteractive = false;
    Timer1->stop();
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
    if (!bytes.empty() && V::Connected)
        WinsockClient->SendData(bytes);
}

void frmTelnet::Form_KeyPress(int keyAscii)
{
    if (!V::Connected)
        return;
    const std::string bytes = KeyPressBytes(keyAscii, V::CtrlDown);
    if (!bytes.empty())
        WinsockClient->SendData(bytes);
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
