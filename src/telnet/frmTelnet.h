// The terminal window: it shows the terminal session (telnet/TerminalSession:
// the connection, the telnet parser, the VT100 screen model) and hands it the
// keyboard. A host without windows drives the session directly.
//
// Using the connection from a dialogue (quick configuration, upgrade):
//
//     Module1::TelnetHost = address;     // e.g. "127.0.2.1" in a test
//     TheForm<frmTelnet>();              // loads: shows unless TelnetHidden, connects to port 23
//     // pump (PumpWhileAlive) until your step word is 2 (1 = connecting, 2 = connected),
//     // or until frmTelnetVars::ConnectionEnded (refused, reset, router closed): end at once.
//     frmTelnet::Send("Configuration ");  // = TheSession().Send while connected
//     // read the router's text from Module1::RxBuffer (printable bytes and CR only)
//     UnloadForm<frmTelnet>();           // closes the connection
//
// frmTelnetVars::Connected tells whether the connection is up now.
// Module1::TelnetHost = "" makes the window ask with frmTCPIP instead.
#pragma once

#include "app/Form.h"
#include "platform/QImageSurface.h"
#include "platform/SocketControl.h"
#include "telnet/TelnetVars.h"
#include "telnet/vt100.h"

#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;

class frmTelnet : public Form {
    Q_OBJECT
public:
    frmTelnet();
    ~frmTelnet() override;

    // Controls.
    QTimer* Timer1;        // 100 ms, drives the dialogue countdowns (the session's)
    QTimer* cursor_timer;  // 300 ms, blinks the cursor once the screen is set up
    platform::SocketControl* WinsockClient; // the session's socket
    QStatusBar* stbStatusBar;
    std::array<QLabel*, 4> stbPanels{}; // panels 1..4: objectNames "stbPanel1".."stbPanel4"
    QMenuBar* MenuBar;
    QMenu* mFile;
    QAction* mSaveSession; // "Salva sessione...": checked while capturing
    QAction* mExit;
    QMenu* mConnection;
    QAction* mSettings;
    QAction* mOpen;
    QAction* mClose;
    QWidget* ScreenView;   // shows the screen image

    // Panel i (1..4) of the status bar.
    QString Panel(int i) const;
    void SetPanel(int i, const QString& text);
    // The pixels, with every change of the model drawn.
    const platform::QImageSurface& Surface() const;

    // Bytes to the router if the connection is up; dropped otherwise.
    static void Send(const std::string& bytes);

    // Handlers.
    void mOpen_Click();
    void mClose_Click();
    void mExit_Click();
    void mSettings_Click();
    void WinsockClient_Connect();
    void WinsockClient_DataArrival(int bytesTotal);
    void WinsockClient_Close();
    void WinsockClient_Error(int number, const std::string& description);
    void cursor_timer_Timer();
    // Keyboard as the window gets it: key codes of the desktop (17 Ctrl,
    // 35..40 End/Home/arrows, 65..90 letters, 112.. F1..) and character codes.
    void Form_KeyDown(int keyCode);
    void Form_KeyPress(int keyAscii);
    void Form_KeyUp(int keyCode);
    // Conveniences beyond the router's screen: copy the selection (clipboard
    // and X selection), paste as typed keys, look back, font size.
    void mSaveSession_Click();
    void CopySelection();
    void Paste(bool xSelection);
    void ScrollView(int lines); // > 0 looks back
    // Ctrl+Plus / Ctrl+Minus: a font size step, as long as the window still
    // fits the screen it is on.
    void Zoom(int step);
    // Pasted text as the keys that type it: line ends as CR, control
    // characters but Tab dropped, characters past Latin-1 as '?'.
    static std::string PasteBytes(const QString& text);
    // Asks where to save the session; "" = cancelled. Tests replace it.
    inline static std::function<QString(QWidget* parent)> AskCaptureFile;

    // The bytes a key gives (nothing sent); for the tests and the handlers.
    static std::string KeyDownBytes(int keyCode, bool ctrlDown);
    static std::string KeyPressBytes(int keyAscii, bool ctrlDown);

    // A clean screen, the window fitted to it, the cursor blinking.
    void ScreenInit();

protected:
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel) override;
    void Form_Unload() override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void SizeScreenView();
    bool FitsScreen() const;
    friend class TermScreenView;
    void PaintScreen(class QPainter& p, const QRect& area);
    void ScheduleFrame();
    void RenderFrame();
    bool LocalKey(QKeyEvent* e);
    vt100::TextPos PosAt(const QPoint& p) const;
    void MousePress(class QMouseEvent* e);
    void MouseMove(QMouseEvent* e);
    void MouseRelease(QMouseEvent* e);
    void Wheel(class QWheelEvent* e);
    void ShowStatus(int panel);

    std::unique_ptr<platform::QImageSurface> surface_;
    QTimer* frameTimer_ = nullptr;
    QRect drawnArea_; // pixels drawn since the window was last told
    vt100::TextPos selAnchor_;
    bool dragging_ = false;
};
