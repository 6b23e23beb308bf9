/*
 * Terminal window over the shared session and VT100 screen: the session and the screen outlive it,
 * and Form_Load attaches its image surface while Form_Unload detaches it. Received bytes change
 * the screen model and emit ScreenChanged. ScheduleFrame starts a 16 ms single-shot timer, and
 * RenderFrame then draws the changed cells into surface_, whose Changed hook gathers drawnArea_
 * for ScreenView to repaint. Keys become bytes in two steps: a key-down code through KeyDownBytes,
 * then the typed character through KeyPressBytes, both sent by the session. Copy, paste, looking
 * back, capture and font size are handled locally and never reach the router.
 */
#include "telnet/frmTelnet.h"

#include "app/Module1.h"
#include "platform/UiServices.h"
#include "telnet/TerminalSession.h"
#include "telnet/frmTCPIP.h"
#include "telnet/vt100.h"

#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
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
        // No focus of its own, so every key event goes to frmTelnet's keyPressEvent.
        setFocusPolicy(Qt::NoFocus);
        // PaintScreen covers the whole paint area itself, the image and the background beside it,
        // so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        // Drawing is left to the window, which owns the surface and the record of changed cells.
        owner_->PaintScreen(p, e->rect());
    }
    // The drawing is as wide as the window: where the window is wider than
    // the 80 columns (its menu or status bar at a small font), the screen's
    // background goes on to the window's edge.
    QSize sizeHint() const override { return minimumSize(); }
    // Mouse and wheel go to the window, which keeps the selection anchor and the dragging state.
    void mousePressEvent(QMouseEvent* e) override { owner_->MousePress(e); }
    void mouseMoveEvent(QMouseEvent* e) override { owner_->MouseMove(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { owner_->MouseRelease(e); }
    void wheelEvent(QWheelEvent* e) override { owner_->Wheel(e); }

private:
    frmTelnet* owner_;
};

namespace {

// The explicit length keeps embedded zero bytes, and each byte becomes the character of the same
// code.
QString L1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Desktop key codes for the keys the terminal maps.
int KeyCodeOf(int qtKey)
{
    // Maps Qt keys to the desktop codes the key handlers use: Key_C gives 65 + 2 = 67, F3 gives
    // 114. Any other key gives 0, which KeyDownBytes turns into nothing.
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
    // The window always takes the size of its contents and cannot be resized by hand; Zoom and
    // FitsScreen rely on this.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName("MenuBar");
    mFile = MenuBar->addMenu(QString::fromUtf8("File"));
    mFile->setObjectName("mFile");
    mSaveSession = mFile->addAction(QString::fromUtf8("Salva sessione..."));
    mSaveSession->setObjectName("mSaveSession");
    // The check mark shows whether a capture is running; mSaveSession_Click and CaptureEnded keep
    // it in step.
    mSaveSession->setCheckable(true);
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
    // The height is fixed to the image, and the width may grow past it; SizeScreenView sets both
    // from the surface.
    ScreenView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    SizeScreenView();
    layout->addWidget(ScreenView);

    stbStatusBar = new QStatusBar(this);
    stbStatusBar->setObjectName("stbStatusBar");
    stbStatusBar->setSizeGripEnabled(false);
    // Three panels of fixed width; the fourth, with width 0, gets stretch 1 and takes the rest of
    // the bar.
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
    // Both point at objects the session owns, so they live on when the window is unloaded.
    Timer1 = &session.TickTimer();
    cursor_timer = new QTimer(this);
    cursor_timer->setObjectName("cursor_timer");
    cursor_timer->setInterval(300);
    WinsockClient = &session.Socket();

    connect(mSaveSession, &QAction::triggered, this, &frmTelnet::mSaveSession_Click);
    connect(mExit, &QAction::triggered, this, &frmTelnet::mExit_Click);
    connect(mSettings, &QAction::triggered, this, &frmTelnet::mSettings_Click);
    connect(mOpen, &QAction::triggered, this, &frmTelnet::mOpen_Click);
    connect(mClose, &QAction::triggered, this, &frmTelnet::mClose_Click);
    connect(cursor_timer, &QTimer::timeout, this, &frmTelnet::cursor_timer_Timer);
    // Session status texts reach the labels only through this signal; the loop below shows the
    // texts the session held before this window existed.
    connect(&session, &telnet::TerminalSession::StatusChanged, this, [this](int i) { ShowStatus(i); });
    for (int i = 1; i <= 4; ++i)
        ShowStatus(i);

    // The screen is drawn by frame: the bytes change the model, a frame at
    // most every 16 ms draws the cells that changed.
    frameTimer_ = new QTimer(this);
    // Single shot and started only when idle, so a burst of ScreenChanged within 16 ms is drawn by
    // one RenderFrame.
    frameTimer_->setSingleShot(true);
    frameTimer_->setInterval(16);
    connect(frameTimer_, &QTimer::timeout, this, &frmTelnet::RenderFrame);
    connect(&session, &telnet::TerminalSession::ScreenChanged, this, &frmTelnet::ScheduleFrame);
    // A capture that failed on its own unchecks the menu item.
    connect(&session, &telnet::TerminalSession::CaptureEnded, this, [this] { mSaveSession->setChecked(false); });
    vt100::TheScreen().SetFrameDrawing(true);

    // Changed widens drawnArea_ to the union of every rectangle drawn; while minimised the surface
    // reports itself suspended, and changeEvent redraws on restore.
    surface_->Changed = [this](const QRect& r) { drawnArea_ |= r; };
    surface_->IsSuspended = [this] { return isMinimized(); };
}

void frmTelnet::ScheduleFrame()
{
    if (!frameTimer_->isActive())
        frameTimer_->start();
}

void frmTelnet::RenderFrame()
{
    vt100::Screen& s = vt100::TheScreen();
    // Another window may hold the screen's surface; only this one's is rendered here.
    if (s.Surface() == surface_.get())
        s.Render();
    // Only the rectangle that changed is repainted; it is then cleared for the next frame.
    if (!drawnArea_.isEmpty())
        ScreenView->update(drawnArea_);
    drawnArea_ = QRect();
}

const platform::QImageSurface& frmTelnet::Surface() const
{
    // Whoever reads the pixels sees the model as it is now.
    const_cast<frmTelnet*>(this)->RenderFrame();
    return *surface_;
}

frmTelnet::~frmTelnet()
{
    vt100::Screen& s = vt100::TheScreen();
    // The screen must not keep a pointer to the surface this window is about to destroy.
    if (s.Surface() == surface_.get())
        s.SetSurface(nullptr);
}

QString frmTelnet::Panel(int i) const { return stbPanels[std::size_t(i - 1)]->text(); }
// The text goes through the session and returns by StatusChanged to ShowStatus, so the session and
// the label stay the same.
void frmTelnet::SetPanel(int i, const QString& text) { telnet::TheSession().SetStatus(i, text.toStdString()); }
void frmTelnet::ShowStatus(int i)
{
    stbPanels[std::size_t(i - 1)]->setText(QString::fromStdString(telnet::TheSession().Status(i)));
}

void frmTelnet::Send(const std::string& bytes)
{
    // Keys from the dialogs reach the router only while the terminal window is loaded.
    if (FormIfLoaded<frmTelnet>())
        telnet::TheSession().Send(bytes);
}

void frmTelnet::ScreenInit()
{
    vt100::Screen& s = vt100::TheScreen();
    // The screen is attached to this window's surface before it is cleared, so the cleared screen
    // is drawn here.
    s.SetSurface(surface_.get());
    s.ScreenInit();
    cursor_timer->start();
}

void frmTelnet::PaintScreen(QPainter& p, const QRect& area)
{
    vt100::Screen& s = vt100::TheScreen();
    // Cells changed since the last frame are drawn before the image is copied, so a paint never
    // shows stale pixels.
    if (s.Surface() == surface_.get())
        s.Render();
    const QImage& image = surface_->Image();
    // The same rectangle on both sides: the image's pixel coordinates match the view's.
    p.drawImage(area, image, area);
    // Beside and below the 80 x 25 cells, the screen's own background.
    const QColor bg = QColor::fromRgb(QRgb(vt100::TheScreen().DefaultBg));
    const QRect cells(QPoint(0, 0), image.size());
    const QRect all = ScreenView->rect() & area;
    // If the view is wider than the cells, e.g. 800 pixels against 720, columns 720 to 799 of the
    // area are filled with the screen's background.
    if (all.right() >= cells.width())
        p.fillRect(QRect(QPoint(cells.width(), all.top()), QPoint(all.right(), all.bottom())), bg);
    // The band below the cells stops at the last cell column, so the corner already filled above
    // is not painted twice.
    if (all.bottom() >= cells.height())
        p.fillRect(QRect(QPoint(all.left(), cells.height()), QPoint(std::min(all.right(), cells.width() - 1),
                                                                     all.bottom())),
                   bg);
    // Cells drawn just now outside the area are shown by the next paint.
    if (!drawnArea_.isEmpty() && !area.contains(drawnArea_))
        ScreenView->update(drawnArea_);
    drawnArea_ = QRect();
}

void frmTelnet::changeEvent(QEvent* e)
{
    // While minimised nothing was drawn; the buffers were kept, so the
    // screen is drawn again from them when the window comes back.
    if (e->type() == QEvent::WindowStateChange && !isMinimized()) {
        // Every cell is marked for redrawing, since nothing was drawn while the surface reported
        // itself suspended.
        vt100::TheScreen().Invalidate();
        ScheduleFrame();
    }
    // A key released while another window has the keyboard never reaches
    // this one: no modifier is taken as held from here on.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        V::CtrlDown = false;
    // The base class still sees every change event.
    Form::changeEvent(e);
}

// ---- load, connection --------------------------------------------------------

void frmTelnet::Form_Load()
{
    // The countdown tick runs while the terminal is loaded; Form_Unload stops it.
    telnet::TheSession().StartTicks();
    // The screen lives on across reloads: a new window shows what it holds.
    vt100::TheScreen().SetSurface(surface_.get());
    // Redraws what the screen holds on the new window's surface, so a reload shows the last
    // session's text.
    vt100::TheScreen().ScreenRepaint();
    // The screen kept from before is no connection: the status bar says so.
    if (!V::Connected && !V::Connecting)
        SetPanel(1, QString::fromUtf8("Disconnesso"));
    // A hidden terminal stays hidden unless it is also interactive.
    if (!Module1::TelnetHidden || Module1::TelnetInteractive) {
        show();
        raise();
        activateWindow();
        setFocus();
    }
    // A host set in Module1 bypasses the dialog: it is connected to at once on port 23.
    if (!Module1::TelnetHost.empty()) {
        V::HostAddress = Module1::TelnetHost;
        V::HostPort = 23;
        SetPanel(2, L1(telnet::TheSession().LocalIPAddress()));
        ScreenInit();
        mOpen_Click();
        return;
    }
    // Hidden and not interactive: the terminal is loaded and waits for a connection started
    // elsewhere.
    if (Module1::TelnetHidden && !Module1::TelnetInteractive)
        return; // loaded, hidden, unconnected
    // Sets the port the dialog shows by default.
    V::HostPort = 23;
    // Cleared before the dialog opens, so only its "Connetti" can end the wait with a connection.
    Module1::TcpipDone = false;
    // The window may be destroyed while events are pumped below; the guard tells whether it still
    // exists.
    QPointer<Form> self(this);
    // Loading the dialog is enough: its Form_Load shows it, so this window is not blocked.
    TheForm<frmTCPIP>();
    while (!Module1::TcpipDone) {
        // "Cancel" (or closing the dialog) ends the wait: the terminal stays
        // loaded and unconnected; the menu's "Connetti" connects later.
        if (!FormIfLoaded<frmTCPIP>())
            break;
        // False means this window was destroyed during the pump: return without touching any
        // member.
        if (!PumpWhileAlive(self))
            return;
    }
    // The wait ended by Cancel, by the dialog closing, or by this window going away; only a live
    // window updates its status.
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
    // A second "Connetti" while connecting is ignored, in step with the session's own check.
    if (V::Connecting)
        return;
    // The session clears the screen for the new connection: on this window.
    vt100::TheScreen().SetSurface(surface_.get());
    telnet::TheSession().Open();
    // Restarted here as well, since Form_Unload stopped it and mOpen_Click may run without
    // ScreenInit.
    cursor_timer->start();
}

// Socket events are handled by the session; these keep the window's handler names.
void frmTelnet::WinsockClient_Connect() { telnet::TheSession().OnConnect(); }
void frmTelnet::WinsockClient_Close() { telnet::TheSession().OnClose(); }
void frmTelnet::WinsockClient_Error(int number, const std::string& description)
{
    telnet::TheSession().OnError(number, description);
}
void frmTelnet::WinsockClient_DataArrival(int bytesTotal) { telnet::TheSession().OnDataArrival(bytesTotal); }

void frmTelnet::mClose_Click()
{
    // The connection ends with the status "Connessione terminata" before the window unloads.
    WinsockClient_Close();
    Unload();
}

void frmTelnet::mExit_Click()
{
    // Same as "Disconnetti": close the connection, then unload.
    WinsockClient_Close();
    Unload();
}

// The dialog shows itself at load, beside the terminal, without blocking it.
void frmTelnet::mSettings_Click() { TheForm<frmTCPIP>().Show(); }

void frmTelnet::cursor_timer_Timer()
{
    // No blink while received bytes are being applied; a frame is still scheduled so pending
    // changes get drawn.
    if (!V::InDataArrival)
        vt100::TheScreen().CursorBlink();
    ScheduleFrame();
}

// ---- unload ---------------------------------------------------------------------

void frmTelnet::Form_QueryUnload(bool& cancel) { telnet::TheSession().Abandon(); }

void frmTelnet::Form_Unload()
{
    // The connection is ended here too, so closing the window always leaves the state words
    // cleared.
    WinsockClient_Close();
    // An open connection dialog goes with the terminal; a loaded but hidden one stays.
    if (frmTCPIP* d = FormIfLoaded<frmTCPIP>())
        if (d->isVisible())
            d->Unload();
    Module1::TelnetInteractive = false;
    telnet::TheSession().StopTicks();
    // Writes out what the capture holds and closes its file, so no capture outlives the window.
    telnet::TheSession().StopCapture();
    mSaveSession->setChecked(false);
    cursor_timer->stop();
    vt100::Screen& s = vt100::TheScreen();
    // Detach only if the screen still points at this window's surface.
    if (s.Surface() == surface_.get())
        s.SetSurface(nullptr);
    // Ctrl is not taken as held into the next load of the window.
    V::CtrlDown = false;
}

// ---- keyboard ---------------------------------------------------------------------

std::string frmTelnet::KeyDownBytes(int keyCode, bool ctrlDown)
{
    // The cursor and Home/End codes and F1 to F4 each have a fixed sequence; F1 sends ESC O P.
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
    // Ctrl with a key code from 65 up sends code minus 64: Ctrl+C, code 67, sends byte 3.
    if (keyCode >= 65 && ctrlDown && keyCode - 64 < 256)
        return std::string(1, char(keyCode - 64));
    return {};
}

std::string frmTelnet::KeyPressBytes(int keyAscii, bool ctrlDown)
{
    int a = keyAscii;
    if (ctrlDown) {
        // A control character below 64 with Ctrl held was already sent by KeyDownBytes; dropping
        // it here keeps it from going twice.
        if (a < 64)
            return {}; // a Ctrl+letter was sent once, by the key-down
        a -= 64;
    }
    // Only bytes 1 to 255 are sent; 0 and anything wider give nothing.
    if (a <= 0 || a > 255)
        return {};
    // Enter sends CR LF.
    if (a == 13)
        return "\r\n";
    return std::string(1, char(a));
}

void frmTelnet::Form_KeyDown(int keyCode)
{
    if (keyCode == 17) {
        // Ctrl alone sends nothing; it only changes how later keys are read.
        V::CtrlDown = true;
        return;
    }
    const std::string bytes = KeyDownBytes(keyCode, V::CtrlDown);
    if (!bytes.empty())
        telnet::TheSession().Send(bytes);
}

void frmTelnet::Form_KeyPress(int keyAscii)
{
    // Typed characters are dropped unless connected.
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

void frmTelnet::focusOutEvent(QFocusEvent* e)
{
    V::CtrlDown = false;
    Form::focusOutEvent(e);
}

void frmTelnet::keyPressEvent(QKeyEvent* e)
{
    // Ctrl as this very key event has it, not as remembered from earlier
    // events (its release may have gone to another window).
    const int key = e->key();
    // Ctrl's own key-down is left to Form_KeyDown, which sets the flag.
    if (key != Qt::Key_Control)
        V::CtrlDown = e->modifiers().testFlag(Qt::ControlModifier);
    // Local keys are consumed here and never reach the router.
    if (LocalKey(e)) {
        e->accept();
        return;
    }
    const bool modifierOnly =
        key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
    vt100::Screen& screen = vt100::TheScreen();
    // Any key but a bare modifier brings a scrolled-back view to the live screen before the key is
    // sent.
    if (!modifierOnly && screen.ViewOffset() > 0) {
        screen.SetViewOffset(0); // back to the live screen
        ScheduleFrame();
    }
    // Key-down first, then the typed character; KeyDownBytes and KeyPressBytes split the work so
    // each key is sent once.
    Form_KeyDown(KeyCodeOf(key));
    const QString text = e->text();
    if (!text.isEmpty()) {
        int a = text.at(0).unicode();
        // With Ctrl held the desktop delivers the control character
        // (Ctrl+C is 3), whatever text the toolkit attached to the event.
        if (V::CtrlDown && ((a >= 64 && a < 128)))
            a &= 31;
        // Only Latin-1 characters are passed on; others are dropped.
        if (a < 256)
            Form_KeyPress(a);
    }
    e->accept();
}

void frmTelnet::keyReleaseEvent(QKeyEvent* e)
{
    // Auto-repeat releases are skipped, so Ctrl is cleared only by a real release.
    if (!e->isAutoRepeat())
        Form_KeyUp(KeyCodeOf(e->key()));
    e->accept();
}

// Tab goes to the router (it takes a menu up one level), not to the next control.
bool frmTelnet::focusNextPrevChild(bool) { return false; }

// ---- beyond the router's screen: copy, paste, looking back, capture, font size ----

bool frmTelnet::LocalKey(QKeyEvent* e)
{
    // Only Shift, Ctrl and Alt count, and the match is exact for copy, paste and scrolling, so
    // Ctrl+C still goes to the router.
    const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = e->key();
    // Ctrl+Shift is kept for local copy and paste because plain Ctrl+C and Ctrl+V are control
    // characters for the router.
    const bool ctrlShift = m == (Qt::ControlModifier | Qt::ShiftModifier);
    if (ctrlShift && key == Qt::Key_C)
        CopySelection();
    else if ((ctrlShift && key == Qt::Key_V) || (m == Qt::ShiftModifier && key == Qt::Key_Insert))
        Paste(false);
    else if (m == Qt::ShiftModifier && key == Qt::Key_PageUp)
        ScrollView(vt100::Rows - 1);
    else if (m == Qt::ShiftModifier && key == Qt::Key_PageDown)
        ScrollView(-(vt100::Rows - 1));
    else if (m.testFlag(Qt::ControlModifier) && (key == Qt::Key_Plus || key == Qt::Key_Equal))
        Zoom(+1);
    else if (m.testFlag(Qt::ControlModifier) && key == Qt::Key_Minus)
        Zoom(-1);
    else
        return false;
    return true;
}

void frmTelnet::CopySelection()
{
    // Nothing is selected: the clipboard keeps what it had.
    const std::string text = vt100::TheScreen().SelectedText();
    if (text.empty())
        return;
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText(L1(text), QClipboard::Clipboard);
    // Where the desktop has an X selection, it is set too.
    if (cb->supportsSelection())
        cb->setText(L1(text), QClipboard::Selection);
}

std::string frmTelnet::PasteBytes(const QString& text)
{
    // Turns clipboard text into bytes for the router: "a\r\nb\nc" gives "a\rb\rc". Tab and
    // printable Latin-1 stay, other control characters and 127 are dropped, and characters above
    // 255 become '?'.
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == '\r' || c == '\n') {
            out += '\r';
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i; // CR LF is one line end
        } else if (c == '\t' || (c >= 32 && c != 127 && c < 256)) {
            out += char(c);
        } else if (c >= 256) {
            out += '?';
        }
    }
    return out;
}

void frmTelnet::Paste(bool xSelection)
{
    QClipboard* cb = QGuiApplication::clipboard();
    const QClipboard::Mode mode =
        xSelection && cb->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard;
    const std::string bytes = PasteBytes(cb->text(mode));
    if (bytes.empty())
        return;
    // Pasting brings the view back to the live screen, as typing does.
    vt100::TheScreen().SetViewOffset(0);
    ScheduleFrame();
    telnet::TheSession().Send(bytes);
}

void frmTelnet::ScrollView(int lines)
{
    vt100::Screen& s = vt100::TheScreen();
    // Positive values look back into older lines; the key and wheel handlers pass Rows - 1 per
    // page and 3 per notch.
    s.SetViewOffset(s.ViewOffset() + lines);
    ScheduleFrame();
}

void frmTelnet::SizeScreenView()
{
    // Minimum width only, so the view can be stretched to the window's width; the height follows
    // the image exactly.
    ScreenView->setMinimumWidth(surface_->Image().width());
    ScreenView->setFixedHeight(surface_->Image().height());
}

bool frmTelnet::FitsScreen() const
{
    // The window cannot be resized by hand: a font that makes it larger than
    // the screen it is on would put part of the router's screen out of reach.
    const QScreen* on = screen();
    if (!on)
        return true;
    // Invalidated so the size hint reflects the pixel size just set.
    layout()->invalidate();
    // The window's size for its contents now, and its frame (title bar, borders).
    const QSize window = layout()->totalSizeHint() + (frameGeometry().size() - geometry().size());
    const QSize room = on->availableGeometry().size();
    return window.width() <= room.width() && window.height() <= room.height();
}

void frmTelnet::Zoom(int step)
{
    // The font size moves 2 per step within 9 to 31: at 29, +1 gives 31; at 31, +1 stays 31 and
    // returns below.
    const int size = std::clamp(surface_->PixelSize() + 2 * step, 9, 31);
    const int before = surface_->PixelSize();
    if (size == before)
        return;
    surface_->SetPixelSize(size);
    SizeScreenView();
    // Only growing is checked; a size that no longer fits the screen is undone and nothing is
    // redrawn.
    if (step > 0 && !FitsScreen()) {
        surface_->SetPixelSize(before);
        SizeScreenView();
        return;
    }
    // Every cell is redrawn at the new size before the view repaints.
    vt100::TheScreen().Invalidate();
    RenderFrame();
    ScreenView->update();
    // A larger window stays on its screen.
    if (const QScreen* on = screen()) {
        adjustSize();
        const QRect room = on->availableGeometry();
        QRect frame = frameGeometry();
        // A frame larger than the screen's room is bounded to it before placing.
        frame.setSize(frame.size().boundedTo(room.size()));
        if (!room.contains(frame)) {
            // The frame is moved only as far as needed: a right edge past the room puts the left
            // edge at room.right() - width + 1.
            const QPoint to(std::clamp(frame.left(), room.left(), room.right() - frame.width() + 1),
                            std::clamp(frame.top(), room.top(), room.bottom() - frame.height() + 1));
            move(to);
        }
    }
}

vt100::TextPos frmTelnet::PosAt(const QPoint& p) const
{
    // Pixel to cell, clamped onto the grid; max(1, ...) keeps a zero character size from dividing
    // by zero.
    const int col = std::clamp(p.x() / std::max(1, surface_->CharW()), 0, vt100::Cols - 1);
    const int row = std::clamp(p.y() / std::max(1, surface_->CharH()), 0, vt100::Rows - 1);
    // The row goes through ViewLine, so a selection made while looking back names the
    // scrolled-back line.
    return {vt100::TheScreen().ViewLine(row), col};
}

void frmTelnet::MousePress(QMouseEvent* e)
{
    if (e->button() == Qt::MiddleButton) {
        // A middle click pastes the X selection, as desktop terminals do.
        Paste(true);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // A left press sets the anchor and drops any earlier selection.
    selAnchor_ = PosAt(e->position().toPoint());
    dragging_ = true;
    vt100::TheScreen().ClearSelection();
    ScheduleFrame();
}

void frmTelnet::MouseMove(QMouseEvent* e)
{
    // Moves count only during a left drag started in this view.
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    vt100::TheScreen().SetSelection(selAnchor_, PosAt(e->position().toPoint()));
    ScheduleFrame();
}

void frmTelnet::MouseRelease(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    // What is selected is the X selection at once, as desktop terminals do.
    QClipboard* cb = QGuiApplication::clipboard();
    const std::string text = vt100::TheScreen().SelectedText();
    // Release copies to the X selection only; the clipboard is set by Ctrl+Shift+C.
    if (!text.empty() && cb->supportsSelection())
        cb->setText(L1(text), QClipboard::Selection);
}

void frmTelnet::Wheel(QWheelEvent* e)
{
    // 120 units per notch: a smaller delta, such as a high-resolution touchpad's, gives 0 and
    // scrolls nothing.
    const int notches = e->angleDelta().y() / 120;
    // Three lines per notch; turning the wheel away from the user looks back.
    if (notches != 0)
        ScrollView(3 * notches);
    e->accept();
}

void frmTelnet::mSaveSession_Click()
{
    telnet::TerminalSession& session = telnet::TheSession();
    // The item works as a toggle: a running capture is stopped, and the check is set to match
    // whatever happened.
    if (session.Capturing()) {
        const bool written = session.StopCapture();
        mSaveSession->setChecked(false);
        // On failure CaptureFailed has already put its own text in panel 4.
        if (written)
            SetPanel(4, QString::fromUtf8("Salvataggio della sessione terminato"));
        return;
    }
    // A caller may set AskCaptureFile to supply the path without a file dialog.
    const QString path = AskCaptureFile ? AskCaptureFile(this)
                                        : QFileDialog::getSaveFileName(this, QString::fromUtf8("Salva sessione"),
                                                                       QStringLiteral("sessione.txt"));
    // An empty path means the dialog was cancelled: no capture, item unchecked.
    if (path.isEmpty()) {
        mSaveSession->setChecked(false);
        return;
    }
    // The file could not be opened for writing; the capture does not start.
    if (!session.StartCapture(path.toStdString())) {
        mSaveSession->setChecked(false);
        platform::MsgBox(QString::fromUtf8("Impossibile scrivere il file ") + path, platform::MsgOkOnly,
                         platform::MsgExclamation);
        return;
    }
    mSaveSession->setChecked(true);
    SetPanel(4, QString::fromUtf8("Sessione salvata in ") + path);
}
