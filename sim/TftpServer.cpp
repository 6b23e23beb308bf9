/*
 * Serves TFTP for the simulated router. Each datagram on the server socket either goes to a
 * running Transfer, found by the sender's "address:port", or is parsed as a new RRQ or WRQ.
 * OnRequest builds the Transfer, stores it in transfers_ with either a freshly bound socket or the
 * server socket, then sends the first DATA or ACK 0. Every tracked packet restarts the transfer's
 * single-shot timer, and a timeout repeats the last one until maxRetransmits runs out. Once the
 * transfer is done, the same timer runs a linger, after which a queued call erases it. While the
 * load procedure is in load mode, only its one write request is taken and every other request gets
 * an error.
 */
#include "TftpServer.h"

#include "ConfigTxt.h"
#include "LoadProcedure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace {

// Opcodes as RFC 1350 numbers them. They all fit in the low byte of the big-endian 16-bit field,
// so the code compares d[1] alone.
enum : int { kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5 };
// Every DATA block carries exactly 512 bytes except the last, which carries 0 to 511. A file whose
// size is a multiple of 512 therefore ends with an empty block.
constexpr int kBlock = 512;

// The caller must make sure at + 1 is inside d. OnTransferDatagram checks for at least 4 bytes
// before reading at 2.
quint16 Be16(const QByteArray& d, int at)
{
    return quint16((quint8(d[at]) << 8) | quint8(d[at + 1]));
}

// Builds the 4-byte opcode-plus-number prefix shared by DATA, ACK and ERROR. Byte 0 stays zero
// because every opcode is below 256. For example, Header(kData, 258) gives the bytes 00 03 01 02.
QByteArray Header(int op, quint16 n)
{
    QByteArray b(4, '\0');
    b[1] = char(op);
    b[2] = char(n >> 8);
    b[3] = char(n & 0xFF);
    return b;
}

// The error text must be followed by a zero byte, which is appended here.
QByteArray ErrorPacket(quint16 code, const QByteArray& text)
{
    return Header(kError, code) + text + QByteArray(1, '\0');
}

// A name the server accepts: a plain file name, no folders, not hidden.
bool PlainName(const QString& n)
{
    // Rejecting both slash kinds keeps a request name from naming a subfolder or leaving
    // tftp_.root. ".." and "." are caught by the leading-dot test.
    return !n.isEmpty() && !n.contains('/') && !n.contains('\\') && !n.startsWith('.');
}

} // namespace

// Owned by transfers_ under the peer's Key. Its timer and own socket are members, so the lambdas
// that capture a raw pointer to it are disconnected when it is destroyed.
struct TftpServer::Transfer {
    std::unique_ptr<QUdpSocket> own; // the transfer's port (null: the server port answers)
    // The socket every packet of this transfer goes out on: own.get(), or &server_ when samePort
    // is set.
    QUdpSocket* sock = nullptr;
    QHostAddress peer;
    quint16 peerPort = 0;
    bool read = true;
    QString name;
    QByteArray data;       // read: the whole file; write: what has arrived
    quint16 block = 0;     // read: last block sent; write: last block taken
    bool lastSent = false; // read: the short block went out
    bool done = false;
    // The last tracked packet, sent again on each timeout.
    QByteArray last;
    QTimer timer;
    // Timeouts since the last tracked packet. Only a tracked Send resets it.
    int retries = 0;
    // Datagrams actually sent, repeats included. This is the count compared against stallAfter.
    int packets = 0;
    bool stallSaid = false; // "tftp stalled" logged
};

TftpServer::TftpServer(RouterState& state, const SimOptions& options, TftpServerOptions tftp,
                       QObject* parent)
    : QObject(parent), state_(state), options_(options), tftp_(std::move(tftp))
{
}

TftpServer::~TftpServer() = default;

bool TftpServer::Start()
{
    // Binding fails, for example, when another process holds the port or when port 69 needs
    // privileges the process lacks.
    if (!server_.bind(QHostAddress(options_.address), options_.tftpPort)) {
        std::fprintf(stderr, "marbeck-sim: cannot bind TFTP port %u of %s\n", unsigned(options_.tftpPort),
                     qPrintable(options_.address));
        return false;
    }
    connect(&server_, &QUdpSocket::readyRead, this, &TftpServer::OnServerDatagram);
    return true;
}

void TftpServer::Event(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

QString TftpServer::Key(const QHostAddress& a, quint16 port)
{
    return a.toString() + ":" + QString::number(port);
}

void TftpServer::OnServerDatagram()
{
    // Every pending datagram is read in one pass, because readyRead is not raised again for
    // datagrams already queued.
    while (server_.hasPendingDatagrams()) {
        QByteArray d(int(server_.pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        const qint64 n = server_.readDatagram(d.data(), d.size(), &from, &port);
        if (n < 0)
            continue;
        d.resize(int(n));
        // The datagram is dropped with no answer, so a client sees only silence until the load
        // procedure is reachable again.
        if (LoadProcedure* lp = LoadProcedure::Instance(); lp && !lp->Reachable())
            continue; // restarting or programming: the router is deaf
        auto it = transfers_.find(Key(from, port));
        // A transfer with its own socket receives its datagrams there. A packet from its peer that
        // reaches port 69 falls through and is only handled if it is a request.
        if (it != transfers_.end() && !it->second->own) {
            // Answering from port 69: the sender's address and port tell
            // which transfer a datagram belongs to.
            OnTransferDatagram(*it->second, d, port);
            continue;
        }
        // Only the low opcode byte is tested. Any other packet from an unknown sender is ignored
        // without an ERROR.
        if (d.size() >= 2 && (d[1] == kRrq || d[1] == kWrq))
            OnRequest(d, from, port);
    }
}

void TftpServer::OnRequest(const QByteArray& d, const QHostAddress& from, quint16 port)
{
    const int op = d[1];
    const int nameEnd = d.indexOf('\0', 2);
    const int modeEnd = nameEnd < 0 ? -1 : d.indexOf('\0', nameEnd + 1);
    // A request is opcode, name, zero, mode, zero. For "\0\x01a.txt\0octet\0": nameEnd is 7,
    // modeEnd is 13, name is "a.txt" and mode is "octet". The mode is only logged, and anything
    // after it is ignored.
    if (modeEnd < 0)
        return; // not a request
    const QString name = QString::fromLatin1(d.mid(2, nameEnd - 2));
    const QString mode = QString::fromLatin1(d.mid(nameEnd + 1, modeEnd - nameEnd - 1));

    if (LoadProcedure* lp = LoadProcedure::Instance(); lp && lp->CurrentMode() == LoadProcedure::Mode::LoadMode) {
        // The loader takes the one write; nothing else is served then.
        if (op == kWrq && lp->TakeWriteRequest(d, from, port))
            return;
        // The error goes out from the server port itself, since no transfer exists for this
        // request.
        server_.writeDatagram(ErrorPacket(4, "Illegal op"), from, port);
        return;
    }

    Event(std::string(op == kRrq ? "tftp rrq " : "tftp wrq ") + name.toStdString() + " " +
          mode.toStdString() + " " + std::to_string(port));
    // The request is still logged, so a test can see that it arrived.
    if (tftp_.ignoreRequests)
        return;

    const QString key = Key(from, port);
    // A done transfer that is still lingering does not block a new request. It is replaced at the
    // assignment into transfers_ below.
    if (auto it = transfers_.find(key); it != transfers_.end() && !it->second->done)
        return; // the client repeated its request: the running transfer answers it
    auto t = std::make_unique<Transfer>();
    t->peer = from;
    t->peerPort = port;
    t->read = op == kRrq;
    t->name = name;
    if (tftp_.samePort) {
        t->sock = &server_;
    } else {
        t->own = std::make_unique<QUdpSocket>();
        // Port 0 lets the system pick a free port. If binding fails, the request gets no answer
        // and nothing is stored.
        if (!t->own->bind(QHostAddress(options_.address), 0))
            return;
        t->sock = t->own.get();
    }
    // The pointer stays valid after the unique_ptr moves into the map, because the Transfer itself
    // never moves.
    Transfer* raw = t.get();
    t->timer.setSingleShot(true);
    // A transfer is dropped from the event loop, never inside its own
    // timer's or socket's signal.
    const auto drop = [this, raw, key] {
        // Erasing directly would destroy the QTimer or QUdpSocket whose signal is still being
        // delivered. The queued call runs after that signal returns.
        QMetaObject::invokeMethod(this, [this, raw, key] {
            auto it = transfers_.find(key);
            // Compares pointers so that an older transfer's drop cannot erase a newer one stored
            // under the same key.
            if (it != transfers_.end() && it->second.get() == raw)
                transfers_.erase(it);
        }, Qt::QueuedConnection);
    };
    connect(&t->timer, &QTimer::timeout, this, [this, raw, drop] {
        if (raw->done) {
            drop(); // the linger after the end is over
            return;
        }
        // With maxRetransmits 6, timeouts 1 to 6 resend and timeout 7 ends the transfer. A packet
        // therefore goes out at most 7 times.
        if (++raw->retries > tftp_.maxRetransmits) {
            Event("tftp timeout " + raw->name.toStdString());
            raw->done = true;
            drop();
            return;
        }
        // Sent untracked, so retries keeps counting and last is kept.
        Send(*raw, raw->last, false);
    });
    if (t->own)
        connect(t->own.get(), &QUdpSocket::readyRead, this, [this, raw] {
            while (raw->own && raw->own->hasPendingDatagrams()) {
                QByteArray dg(int(raw->own->pendingDatagramSize()), '\0');
                QHostAddress a;
                quint16 p = 0;
                const qint64 n = raw->own->readDatagram(dg.data(), dg.size(), &a, &p);
                if (n < 0)
                    continue;
                dg.resize(int(n));
                // Only the IPv4 address is compared here. A datagram from another port of the peer
                // still reaches OnTransferDatagram, which answers it as a stranger.
                if (a.toIPv4Address() != raw->peer.toIPv4Address())
                    continue;
                OnTransferDatagram(*raw, dg, p);
            }
        });
    transfers_[key] = std::move(t);

    // The ERROR goes out from the transfer's own socket. Starting the timer at 0 makes the next
    // loop turn drop the transfer, since done is set.
    const auto refuse = [&](quint16 code, const QByteArray& text) {
        Event("tftp refused " + name.toStdString() + " " + std::to_string(code));
        raw->sock->writeDatagram(ErrorPacket(code, text), from, port);
        raw->done = true;
        raw->timer.start(0);
    };
    if (tftp_.refuseCode >= 0) {
        refuse(quint16(tftp_.refuseCode), tftp_.refuseText.toLatin1());
        return;
    }
    if (raw->read) {
        // config.txt is generated fresh from state_ on every request and never comes from
        // tftp_.root.
        if (name == "config.txt") {
            raw->data = QByteArray::fromStdString(MakeConfigTxt(state_));
        } else {
            QFile f(QDir(tftp_.root).filePath(name));
            if (tftp_.root.isEmpty() || !PlainName(name) || !f.open(QIODevice::ReadOnly)) {
                refuse(1, "File not found");
                return;
            }
            raw->data = f.readAll();
        }
        // Block numbers are 16-bit, and a file needs size / 512 + 1 blocks. 33553919 bytes needs
        // 65535 blocks and is served. 33553920 bytes needs 65536 and is refused.
        if (raw->data.size() / kBlock + 1 > 65535) {
            refuse(3, "File too large");
            return;
        }
        SendNextData(*raw);
    } else {
        // Only the folder is checked here. The file is created only when the last block arrives.
        if (tftp_.root.isEmpty() || !PlainName(name) || !QFileInfo(tftp_.root).isDir()) {
            refuse(2, "Access violation");
            return;
        }
        // ACK 0 invites DATA 1. It is tracked, so it repeats until that block arrives.
        Send(*raw, Header(kAck, 0));
    }
}

void TftpServer::Send(Transfer& t, const QByteArray& packet, bool track)
{
    // With stallAfter 3, the first three datagrams go out. Every later one, repeats included, is
    // swallowed without restarting the timer.
    if (tftp_.stallAfter >= 0 && t.packets >= tftp_.stallAfter) {
        // Told to fall silent mid-transfer. Said once, at the first new
        // packet held back (not a repeat): the peer has answered the last
        // packet that went out.
        if (track && !t.stallSaid) {
            t.stallSaid = true;
            Event("tftp stalled " + t.name.toStdString() + " " + std::to_string(t.packets));
        }
        return;
    }
    ++t.packets;
    if (track) {
        t.last = packet;
        t.retries = 0;
    }
    t.sock->writeDatagram(packet, t.peer, t.peerPort);
    // Packets sent after done leave the timer alone, so the linger chosen by the caller is not cut
    // short.
    if (!t.done)
        t.timer.start(tftp_.retransmitMs);
}

void TftpServer::SendNextData(Transfer& t)
{
    ++t.block;
    // Block 1 covers bytes 0 to 511. A 1024-byte file sends two full blocks, then block 3, which
    // is empty and sets lastSent.
    const qsizetype from = qsizetype(t.block - 1) * kBlock;
    const QByteArray chunk = from < t.data.size() ? t.data.mid(from, kBlock) : QByteArray();
    if (chunk.size() < kBlock)
        t.lastSent = true;
    Send(t, Header(kData, t.block) + chunk);
}

void TftpServer::Finish(Transfer& t, int lingerMs)
{
    t.done = true;
    t.timer.start(lingerMs);
}

void TftpServer::OnTransferDatagram(Transfer& t, const QByteArray& d, quint16 fromPort)
{
    // With samePort, datagrams only get here through a key match, so the ports always agree. This
    // branch serves transfers that have their own socket.
    if (fromPort != t.peerPort) {
        // RFC 1350: not this transfer's client; tell it, carry on.
        Event("tftp stranger " + std::to_string(fromPort));
        t.sock->writeDatagram(ErrorPacket(5, "Unknown transfer ID"), t.peer, fromPort);
        return;
    }
    if (d.size() < 4)
        return;
    const int op = quint8(d[1]);
    const quint16 n = Be16(d, 2);
    // An ERROR from the peer ends the transfer at once. The timer at 0 drops it on the next loop
    // turn.
    if (op == kError) {
        Event("tftp peer error " + std::to_string(n));
        Finish(t, 0);
        return;
    }
    if (t.read) {
        if (op != kAck || t.done || n != t.block)
            return; // a stale ACK never resends DATA (RFC 1123 4.2.3.1)
        // The ACK for the short block confirms the whole file.
        if (t.lastSent) {
            Event("tftp sent " + t.name.toStdString() + " " + std::to_string(t.data.size()));
            Finish(t, 0);
            return;
        }
        SendNextData(t);
        return;
    }
    if (op != kData)
        return;
    const QByteArray chunk = d.mid(4);
    // This also covers a repeated last block while lingering after done. The stall test repeats
    // Send's test without counting a packet.
    if (n == t.block) {
        // A repeated block (our ACK was lost): acknowledge it again.
        if (!(tftp_.stallAfter >= 0 && t.packets >= tftp_.stallAfter))
            t.sock->writeDatagram(Header(kAck, n), t.peer, t.peerPort);
        return;
    }
    // Out-of-order, oversized and post-end blocks are ignored. quint16 makes block 65535 + 1 wrap
    // to 0.
    if (t.done || n != quint16(t.block + 1) || chunk.size() > kBlock)
        return;
    t.block = n;
    t.data.append(chunk);
    if (chunk.size() < kBlock) {
        // The file is written in one go only at the end. QSaveFile leaves any existing file
        // unchanged when open, write or commit fails.
        QSaveFile f(QDir(tftp_.root).filePath(t.name));
        bool ok = f.open(QIODevice::WriteOnly) && f.write(t.data) == t.data.size() && f.commit();
        Event(std::string(ok ? "tftp received " : "tftp store failed ") + t.name.toStdString() + " " +
              std::to_string(t.data.size()));
        // done is set before the final ACK, so Send arms no retransmit timer for it.
        t.done = true;
        Send(t, Header(kAck, n), false);
        // Linger to acknowledge a repeated last block (RFC 1350 section 6).
        t.timer.start(3000);
        return;
    }
    // Tracked, so this ACK is repeated on timeout until the next DATA arrives.
    Send(t, Header(kAck, n));
}
