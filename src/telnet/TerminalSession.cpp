#include "telnet/TerminalSession.h"

#include "app/Module1.h"
#include "telnet/vt100.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace telnet {

using V = frmTelnetVars;

namespace {

void SetSteps(Module1::I16 v)
{
    Module1::StepQuickTest = v;
    Module1::StepQuickConfig = v;
    Module1::StepIspTest = v;
    Module1::StepUpgrade = v;
}

TerminalSession* theSession = nullptr;

void EndSession()
{
    delete theSession;
    theSession = nullptr;
}

} // namespace

TerminalSession& TheSession()
{
    if (!theSession) {
        theSession = new TerminalSession;
        // Sockets and timers must go before the application object does.
        qAddPostRoutine(EndSession);
    }
    return *theSession;
}

TerminalSession::TerminalSession() : socket_(std::make_unique<platform::SocketControl>())
{
    socket_->setObjectName("WinsockClient");
    tick_ = new QTimer(this);
    tick_->setObjectName("Timer1");
    tick_->setInterval(100);
    connect(tick_, &QTimer::timeout, this, [] { Module1::TickCountdowns(); });
    socket_->OnConnect = [this] { OnConnect(); };
    socket_->OnDataArrival = [this](int n) { OnDataArrival(n); };
    socket_->OnClose = [this] { OnClose(); };
    socket_->OnError = [this](int n, const std::string& d) { OnError(n, d); };
}

TerminalSession::~TerminalSession()
{
    StopCapture();
    socket_->OnConnect = nullptr;
    socket_->OnDataArrival = nullptr;
    socket_->OnClose = nullptr;
    socket_->OnError = nullptr;
    socket_->Close();
}

void TerminalSession::SetStatus(int panel, const std::string& text)
{
    status_[std::size_t(panel - 1)] = text;
    emit StatusChanged(panel);
}

std::string TerminalSession::LocalIPAddress() const
{
    const std::string own = socket_->LocalIP();
    if (!own.empty())
        return own;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString().toStdString();
    return "127.0.0.1";
}

bool TerminalSession::StartCapture(const std::string& path)
{
    StopCapture();
    auto f = std::make_unique<QFile>(QString::fromStdString(path));
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    capture_ = std::move(f);
    vt100::TheScreen().StartTextTap(&captured_);
    return true;
}

bool TerminalSession::StopCapture()
{
    if (!capture_)
        return true;
    vt100::Screen& screen = vt100::TheScreen();
    if (screen.TextTap == &captured_)
        screen.TextTap = nullptr;
    const bool written = WriteCaptured();
    if (written)
        capture_->close();
    if (written && capture_->error() != QFileDevice::NoError) {
        CaptureFailed(); // the last bytes did not reach the disk
        return false;
    }
    captured_.clear();
    capture_.reset();
    return written;
}

bool TerminalSession::WriteCaptured()
{
    if (!capture_ || captured_.empty())
        return true;
    const qint64 n = capture_->write(captured_.data(), qint64(captured_.size()));
    const bool ok = n == qint64(captured_.size()) && capture_->flush();
    captured_.clear();
    if (!ok)
        CaptureFailed();
    return ok;
}

// The file no longer takes the text (a full disk, a file system gone
// read-only): the capture ends, and says so once, in the status bar and on
// stderr, instead of going on without a word.
void TerminalSession::CaptureFailed()
{
    if (!capture_)
        return;
    const std::string text = "Salvataggio della sessione interrotto: impossibile scrivere " +
                             capture_->fileName().toStdString() + " (" +
                             capture_->errorString().toStdString() + ")";
    vt100::Screen& screen = vt100::TheScreen();
    if (screen.TextTap == &captured_)
        screen.TextTap = nullptr;
    captured_.clear();
    // Whatever QFile still holds cannot be written either.
    std::unique_ptr<QFile> gone = std::move(capture_);
    gone->close();
    std::fprintf(stderr, "%s\n", text.c_str());
    SetStatus(4, text);
    emit CaptureEnded();
}

void TerminalSession::StartTicks() { tick_->start(); }
void TerminalSession::StopTicks() { tick_->stop(); }

void TerminalSession::Open(const std::string& host, int port)
{
    V::HostAddress = host;
    V::HostPort = std::int16_t(port);
    Open();
}

void TerminalSession::Open()
{
    if (V::Connecting)
        return;
    V::Connecting = true;
    V::ConnectionEnded = false;
    socket_->RemoteHost = V::HostAddress;
    socket_->RemotePort = std::uint16_t(V::HostPort < 0 ? 0 : V::HostPort);
    socket_->Connect();
    vt100::TheScreen().ScreenInit();
    SetStatus(4, "In connessione verso " + V::HostAddress + "...");
    SetSteps(1);
}

std::string EscapeIac(const std::string& data)
{
    const std::size_t iacs = std::size_t(std::count(data.begin(), data.end(), '\xff'));
    if (iacs == 0)
        return data;
    std::string out;
    out.reserve(data.size() + iacs);
    for (const char c : data) {
        out += c;
        if (c == '\xff')
            out += c;
    }
    return out;
}

bool TerminalSession::Send(const std::string& bytes)
{
    if (!V::Connected)
        return false;
    // Every byte sent from here is data: a 255 (Latin-1 "ÿ") goes as IAC IAC, or the
    // router would read it as the start of a telnet command. The session's own
    // commands (the opening offers, the answers to the router's) do not pass here.
    return SendOrEnd(EscapeIac(bytes));
}

bool TerminalSession::SendOrEnd(const std::string& bytes, bool now)
{
    const int err = now ? socket_->SendData(bytes) : socket_->QueueData(bytes);
    if (err == platform::SocketControl::ErrSendQueueFull)
        EndForFullQueue();
    return err == 0;
}

// The router sends but does not read: what it owes us to take would only
// grow. The connection ends; the window and the screen stay as they are.
void TerminalSession::EndForFullQueue()
{
    if (socket_->IsConnected() || V::Connected)
        EndConnection(QueueFullText);
}

void TerminalSession::OnConnect()
{
    socket_->SendData(V::Nego.Connected());
    V::Connected = true;
    SetSteps(2);
    SetStatus(1, "Connesso");
    SetStatus(3, LocalIPAddress());
    SetStatus(2, socket_->RemoteHostIP());
    SetStatus(4, "Connessione accettata dall'Host remoto " + V::HostAddress);
}

void TerminalSession::OnClose() { EndConnection("Connessione terminata"); }

void TerminalSession::EndConnection(const std::string& event)
{
    SetStatus(1, "Disconnesso");
    SetStatus(3, LocalIPAddress());
    SetStatus(2, std::string());
    SetStatus(4, event);
    socket_->Close();
    socket_->RemotePort = 0;
    socket_->LocalPort = 0;
    V::Connecting = false;
    V::Connected = false;
    V::ConnectionEnded = true;
}

void TerminalSession::Close() { OnClose(); }

void TerminalSession::Abandon()
{
    socket_->Close();
    socket_->RemoteHost = "0.0.0.0";
    socket_->RemotePort = 0;
    V::Connecting = false;
    V::Connected = false;
}

void TerminalSession::OnError(int number, const std::string& description)
{
    SetStatus(4, std::to_string(number) + " - " + description);
    V::Connecting = false;
    V::Connected = false;
    V::ConnectionEnded = true;
}

void TerminalSession::OnDataArrival(int bytesTotal)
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
    // One slice per event: the socket offers the rest from the event loop.
    const std::string data = socket_->GetData(std::min<std::size_t>(std::size_t(bytesTotal), SliceBytes));
    received_ += data.size();
    QPointer<TerminalSession> self(this);
    if (V::TraceNego)
        V::Nego.Trace = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    else
        V::Nego.Trace = nullptr;
    V::Nego.Feed(
        data, [&screen](unsigned char b) { return screen.TermPutChar(b); },
        [this, self](const std::string& bytes) {
            if (self && V::Connected)
                SendOrEnd(bytes, false);
        });
    // The answers to this slice go out together.
    if (self)
        socket_->Flush();
    screen.CursorHold(false);
    V::InDataArrival = false;
    if (!self)
        return;
    WriteCaptured();
    emit ScreenChanged();
}

} // namespace telnet
