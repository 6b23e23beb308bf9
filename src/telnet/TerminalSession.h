// The terminal session: the one TCP connection to a router's command line,
// the telnet parser, the VT100 screen model and the received text. It is
// plain QtCore/QtNetwork: the terminal window (frmTelnet) only shows it and
// hands it keys, and a host without any window (the command-line tool, a
// test) drives it the same way:
//
//     telnet::TerminalSession& s = telnet::TheSession();
//     s.StartTicks();                   // the 100 ms tick of the shared countdowns
//     s.Open("127.0.2.1", 23);          // step words go to 1, then 2 when up
//     // pump events until s.Connected() (or s.Ended(): refused, reset, closed)
//     s.Send("Configuration ");         // sent only while connected
//     // the router's text collects in Module1::RxBuffer, the screen in vt100::TheScreen()
//     s.Close();
//
// The state words the dialogues read (frmTelnetVars::Connected, Connecting,
// ConnectionEnded, the step words) are kept by the session, so they read the
// same with or without the window.
#pragma once

#include "platform/SocketControl.h"
#include "telnet/TelnetVars.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFile;
class QTimer;

namespace telnet {

class TerminalSession : public QObject {
    Q_OBJECT
public:
    TerminalSession();
    ~TerminalSession() override;

    // The socket the session owns (the window calls it WinsockClient).
    platform::SocketControl& Socket() { return *socket_; }
    QTimer& TickTimer() { return *tick_; }

    // Starts a connection to frmTelnetVars::HostAddress:HostPort; ignored
    // while one is started and not closed.
    void Open();
    void Open(const std::string& host, int port);
    // The connection ends here (also the handling of the peer's close):
    // status "Disconnesso" / "Connessione terminata", socket closed.
    void Close();
    // The window goes away: the socket is dropped without touching the
    // status texts.
    void Abandon();
    // Data bytes to the router (keys, pasted text, the dialogues' commands);
    // dropped unless connected. False when dropped. A data byte 255 goes
    // doubled (IAC IAC), as telnet wants it.
    // A router that does not take what is sent (more than the socket's
    // SendQueueLimit waiting) ends the connection: see QueueFullText.
    bool Send(const std::string& bytes);
    static constexpr const char* QueueFullText =
        "Connessione chiusa: il router non riceve quello che gli viene inviato (oltre 1 MiB in attesa)";
    // Received bytes are taken at most this many per event; the program runs
    // between slices, however fast the router sends.
    static constexpr std::size_t SliceBytes = 64 * 1024;

    bool Connected() const { return frmTelnetVars::Connected; }
    bool Connecting() const { return frmTelnetVars::Connecting; }
    bool Ended() const { return frmTelnetVars::ConnectionEnded; }
    // Bytes taken off the connection so far (all connections).
    std::uint64_t BytesReceived() const { return received_; }

    // Capture: the received text, as lines the way the screen showed them
    // (see vt100::Screen::TextTap), is written to this file, emptied first,
    // until StopCapture. False when the file cannot be opened. A file that
    // stops taking the text ends the capture: status panel 4 and stderr say
    // so, and CaptureEnded is emitted.
    bool StartCapture(const std::string& path);
    // False when the last of the text could not be written (said as above).
    bool StopCapture();
    bool Capturing() const { return capture_ != nullptr; }

    // The 100 ms tick that advances Module1's countdowns.
    void StartTicks();
    void StopTicks();

    // The four status texts: 1 connection state, 2 remote address, 3 local
    // address, 4 last event.
    const std::string& Status(int panel) const { return status_[std::size_t(panel - 1)]; }
    void SetStatus(int panel, const std::string& text);

    std::string LocalIPAddress() const;

    // The socket's events (public for tests that play them).
    void OnConnect();
    void OnDataArrival(int bytesTotal);
    void OnClose();
    void OnError(int number, const std::string& description);

signals:
    void StatusChanged(int panel);
    // Received bytes changed the screen model.
    void ScreenChanged();
    // The capture ended because its file could not be written.
    void CaptureEnded();

private:
    bool SendOrEnd(const std::string& bytes, bool now = true);
    void EndForFullQueue();
    // Writes the captured text out; false (and the capture ended) on failure.
    bool WriteCaptured();
    void CaptureFailed();
    // Status "Disconnesso" and this event, the socket closed, the state words cleared.
    void EndConnection(const std::string& event);

    std::unique_ptr<platform::SocketControl> socket_;
    QTimer* tick_;
    std::array<std::string, 4> status_;
    std::uint64_t received_ = 0;
    std::unique_ptr<QFile> capture_;
    std::string captured_; // text not yet written to the capture file
};

// `data` with every byte 255 doubled: telnet's escape for a data byte that
// would otherwise read as IAC.
std::string EscapeIac(const std::string& data);

// The one session of the program, made at first use (after the application
// object) and ended with it.
TerminalSession& TheSession();

} // namespace telnet
