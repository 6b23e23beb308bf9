/*
 * Serves the telnet side. TelnetServer accepts connections and creates one self-deleting
 * TelnetConnection per socket, each with its own seed. A connection opens with its option offers
 * and a password prompt, then splits incoming bytes with an IAC state machine into data, option
 * commands and subnegotiations. Data goes to the login check and, after a good password, to a
 * MenuSession created for that connection. Output is either written at once or, with splitWrites,
 * queued and sent in small random pieces by a 1 ms timer. Events go to stdout, one line each.
 */
#include "TelnetServer.h"

#include <QHostAddress>
#include <cstdio>

namespace {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                        SE = 240;
constexpr unsigned char ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

// Lowercase hex bytes separated by blanks; "\r\n" gives "0d 0a", and an empty string gives an
// empty result.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const char* VerbName(unsigned char v)
{
    switch (v) {
    case DO: return "DO";
    case DONT: return "DONT";
    case WILL: return "WILL";
    case WONT: return "WONT";
    default: return "?";
    }
}

void PrintEvent(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

TelnetServer::TelnetServer(RouterState& state, const SimOptions& options, QObject* parent)
    : QObject(parent), state_(state), options_(options)
{
    connect(&server_, &QTcpServer::newConnection, this, &TelnetServer::OnNewConnection);
}

// Binds to the configured address and telnet port; on failure it prints the reason and returns
// false.
bool TelnetServer::Start()
{
    if (!server_.listen(QHostAddress(options_.address), options_.telnetPort)) {
        std::fprintf(stderr, "marbeck-sim: telnet: cannot listen on %s:%u: %s\n",
                     qPrintable(options_.address), unsigned(options_.telnetPort),
                     qPrintable(server_.errorString()));
        return false;
    }
    return true;
}

void TelnetServer::OnNewConnection()
{
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        // Connection k (counting from 1) gets seed + k - 1, so with seed 1 the first three
        // connections use 1, 2 and 3 and produce the same pieces on every run.
        ++connectionCount_;
        // Each connection gets its own stream of pieces, reproducible from the seed.
        new TelnetConnection(s, state_, options_, options_.seed + connectionCount_ - 1, this);
    }
}

TelnetConnection::TelnetConnection(QTcpSocket* socket, RouterState& state,
                                   const SimOptions& options, quint32 seed, QObject* parent)
    : QObject(parent), socket_(socket), state_(state), options_(options), rng_(seed)
{
    // The socket becomes a child of the connection, so both go together when the connection
    // deletes itself after a disconnect.
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &TelnetConnection::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        Event("telnet close");
        deleteLater();
    });
    // With splitWrites, one piece is sent about every millisecond.
    writeTimer_.setInterval(1);
    connect(&writeTimer_, &QTimer::timeout, this, &TelnetConnection::FlushOne);

    Event("telnet connect " + socket->peerAddress().toString().toStdString());
    // What the router opens with: it will echo and suppress go-ahead, and
    // wants the terminal type (RFC 1091) and the window size (RFC 1073).
    WriteRaw(std::string{char(IAC), char(WILL), char(ECHO), char(IAC), char(WILL), char(SGA),
                         char(IAC), char(DO), char(TTYPE), char(IAC), char(DO), char(NAWS),
                         char(IAC), char(SB), char(TTYPE), 1, char(IAC), char(SE)});
    // Goes through WriteData so that a 255 in the text would be doubled, unlike the raw option
    // bytes above.
    WriteData("\r\nMarbeck LAN\r\n\r\npassword:");
}

void TelnetConnection::Event(const std::string& line) { PrintEvent(line); }

void TelnetConnection::WriteData(const std::string& bytes)
{
    std::string escaped;
    escaped.reserve(bytes.size());
    for (char c : bytes) {
        escaped += c;
        if ((unsigned char)c == IAC)
            escaped += c; // RFC 854: a data byte 255 is sent as IAC IAC
    }
    WriteRaw(escaped);
}

// Once the phase is Closing, nothing more is sent. Without splitWrites the bytes go straight to
// the socket; otherwise they join the queue and the timer is started if it is idle.
void TelnetConnection::WriteRaw(const std::string& bytes)
{
    if (!socket_ || phase_ == Phase::Closing)
        return;
    if (!options_.splitWrites) {
        socket_->write(bytes.data(), qint64(bytes.size()));
        return;
    }
    outQueue_ += bytes;
    if (!writeTimer_.isActive())
        writeTimer_.start();
}

// An empty queue stops the timer, and a close deferred by CloseSoon is carried out here once
// everything has gone.
void TelnetConnection::FlushOne()
{
    if (!socket_ || outQueue_.empty()) {
        writeTimer_.stop();
        if (closeAfterDrain_ && socket_)
            socket_->disconnectFromHost();
        return;
    }
    // Pieces of 1 to 7 bytes, each its own write a millisecond apart, so the
    // client meets IAC sequences and escape sequences cut across reads.
    std::uniform_int_distribution<std::size_t> len(1, 7);
    // The piece length is drawn from 1 to 7 and capped by what is left; with 3 bytes queued and a
    // draw of 6, all 3 are sent.
    const std::size_t n = std::min(len(rng_), outQueue_.size());
    socket_->write(outQueue_.data(), qint64(n));
    socket_->flush();
    outQueue_.erase(0, n);
}

// With queued pieces still to go, the disconnect waits for FlushOne to drain the queue; otherwise
// it happens now after a flush.
void TelnetConnection::CloseSoon()
{
    if (options_.splitWrites && !outQueue_.empty()) {
        closeAfterDrain_ = true;
        return;
    }
    if (socket_) {
        socket_->flush();
        socket_->disconnectFromHost();
    }
}

// rxState_ is 0 for data, 1 after IAC, 2 after a verb, 3 inside a subnegotiation and 4 after IAC
// inside one. It survives between reads, so a sequence cut across reads still parses.
// Subnegotiation bytes beyond 256 are dropped until IAC SE.
void TelnetConnection::OnReadyRead()
{
    if (!socket_)
        return;
    const QByteArray chunk = socket_->readAll();
    std::string data;
    for (char ch : chunk) {
        const unsigned char c = (unsigned char)ch;
        switch (rxState_) {
        case 0:
            if (c == IAC)
                rxState_ = 1;
            else
                data += ch;
            break;
        case 1:
            if (c == IAC) {
                data += ch;
                rxState_ = 0;
            } else if (c == DO || c == DONT || c == WILL || c == WONT) {
                rxVerb_ = c;
                rxState_ = 2;
            } else if (c == SB) {
                sb_.clear();
                rxState_ = 3;
            } else {
                rxState_ = 0; // NOP, GA and the other two-byte commands
            }
            break;
        case 2:
            OnCommand(rxVerb_, c);
            rxState_ = 0;
            break;
        case 3:
            if (c == IAC)
                rxState_ = 4;
            else if (sb_.size() < 256)
                sb_ += ch;
            break;
        case 4:
            if (c == SE) {
                OnSubnegotiation(sb_);
                rxState_ = 0;
            } else {
                // Inside a subnegotiation, IAC IAC gives one 255 byte; IAC followed by any other
                // byte except SE drops both and stays in the subnegotiation.
                if (c == IAC && sb_.size() < 256)
                    sb_ += ch;
                rxState_ = 3;
            }
            break;
        }
    }
    // The data of a whole read is handed on at once, after all commands in that read were
    // answered.
    if (!data.empty())
        OnData(data);
}

// DO is refused with WONT unless it asks for ECHO or SGA, and WILL is refused with DONT unless it
// offers TTYPE, NAWS or SGA. Accepted requests, DONT and WONT get no reply, so no negotiation loop
// can start.
void TelnetConnection::OnCommand(unsigned char verb, unsigned char option)
{
    Event(std::string("telnet rx-cmd ") + VerbName(verb) + " " + std::to_string(option));
    // The router keeps its own choices and refuses what it does not do.
    if (verb == DO && option != ECHO && option != SGA)
        WriteRaw(std::string{char(IAC), char(WONT), char(option)});
    else if (verb == WILL && option != TTYPE && option != NAWS && option != SGA)
        WriteRaw(std::string{char(IAC), char(DONT), char(option)});
}

void TelnetConnection::OnSubnegotiation(const std::string& sb)
{
    // TTYPE needs the IS byte 0 before the name. NAWS carries width and height as two big-endian
    // 16-bit numbers, so bytes 31 0 80 0 24 log "naws 80x24". Anything else is logged as hex.
    if (sb.size() >= 2 && (unsigned char)sb[0] == TTYPE && sb[1] == 0)
        Event("telnet ttype " + sb.substr(2));
    else if (sb.size() >= 5 && (unsigned char)sb[0] == NAWS)
        Event("telnet naws " +
              std::to_string(((unsigned char)sb[1] << 8) | (unsigned char)sb[2]) + "x" +
              std::to_string(((unsigned char)sb[3] << 8) | (unsigned char)sb[4]));
    else
        Event("telnet rx-sb " + Hex(sb));
}

// Data is dropped in the Closing phase, or when no menu session exists yet.
void TelnetConnection::OnData(const std::string& data)
{
    Event("telnet rx-data " + Hex(data));
    if (phase_ == Phase::Password)
        OnLoginInput(data);
    else if (phase_ == Phase::Menus && menus_)
        menus_->OnInput(data);
}

void TelnetConnection::OnLoginInput(const std::string& data)
{
    // The loop stops as soon as the phase changes, so bytes after the password are never read as
    // further login input.
    for (std::size_t i = 0; i < data.size() && phase_ == Phase::Password; ++i) {
        const char c = data[i];
        // A line ends with CR (what the tool's dialogues send), CR LF, CR NUL or LF.
        if ((c == '\n' || c == '\0') && lastWasCr_) {
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            // The test peer tells which password it was given (a real router
            // would not): tests check what the tool sends.
            Event("telnet login password " + loginLine_);
            // The comparison is exact and case-sensitive.
            const bool good = loginLine_ == options_.password.toStdString();
            loginLine_.clear();
            if (good) {
                Event("telnet login ok");
                phase_ = Phase::Menus;
                SessionIo io;
                // The callbacks hold a QPointer, so once the connection is deleted they do nothing
                // instead of touching freed memory, however long the menu session keeps them.
                QPointer<TelnetConnection> self(this);
                io.write = [self](const std::string& b) {
                    if (self)
                        self->WriteData(b);
                };
                io.close = [self] {
                    if (self)
                        self->CloseSoon();
                };
                io.event = [](const std::string& line) { PrintEvent(line); };
                menus_ = MakeMenuSession(std::move(io), state_, options_);
                // Whatever followed the password on the same read goes to the menus.
                std::string rest = data.substr(i + 1);
                if (!rest.empty() && (rest[0] == '\n' || rest[0] == '\0') && c == '\r')
                    rest.erase(0, 1);
                // The menu session tracks line ends itself from here on.
                lastWasCr_ = false;
                menus_->Start();
                if (!rest.empty())
                    menus_->OnInput(rest);
                return;
            }
            Event("telnet login failed");
            // The third wrong password closes the connection. The message is written before the
            // phase becomes Closing, because WriteRaw sends nothing after that.
            if (++failures_ >= 3) {
                WriteData("\r\nAccesso negato\r\n");
                CloseSoon();
                phase_ = Phase::Closing;
                return;
            }
            WriteData("\r\npassword:");
        } else if (c == 8 || c == 127) {
            if (!loginLine_.empty())
                loginLine_.pop_back();
        } else if (loginLine_.size() < 64) {
            loginLine_ += c; // the password is not echoed (unless told to)
            if (options_.echoSecrets)
                WriteData(std::string(1, c));
        }
    }
}
