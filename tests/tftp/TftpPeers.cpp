/*
 * Runs the two real peers of the TFTP tests: a tftpd-hpa child process, and an in-process UDP
 * proxy that sits between a client and a server and damages traffic on purpose. TftpdHpa::Start
 * launches the server, then sends it read requests until any answer comes back, so a test only
 * begins once the port is served. The proxy takes client datagrams on its port-69 socket or on a
 * per-server-port socket and sends them to the server from one back socket. It routes each server
 * answer out through the face that matches the server's source port. All loss, duplication and
 * delay decisions come from one seeded generator, so the same seed and traffic order give the same
 * damage.
 */
#include "TftpPeers.h"

#include "support/TestSupport.h"

#include <QFileInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>

bool TftpdHpa::Available() { return QFileInfo::exists("/usr/sbin/in.tftpd"); }

bool TftpdHpa::Start(const QString& address, const QString& dir, int retransmitUs)
{
    // Any earlier child is stopped first, so a second Start replaces the process instead of
    // leaving it running.
    Stop();
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    proc_->start("/usr/sbin/in.tftpd",
                 {"-L", "-s", "-c", "-u", "root", "-T", QString::number(retransmitUs), "-a",
                  address + ":69", dir});
    if (!proc_->waitForStarted(5000))
        return false;
    // Ready once its port answers: a request for a missing file gets an ERROR.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return false;
    // A read request (opcode bytes 0,1) for ".probe-missing" in octet mode; the explicit length 23
    // (2 + 14 + NUL + 5 + NUL) keeps the embedded NULs that a plain C-string constructor would
    // stop at.
    QByteArray rrq("\0\1.probe-missing\0octet\0", 23);
    // Up to 50 tries of 100 ms each, about five seconds; any reply proves the port is served, and
    // it is drained before returning.
    for (int i = 0; i < 50; ++i) {
        probe.writeDatagram(rrq, QHostAddress(address), 69);
        if (probe.waitForReadyRead(100)) {
            while (probe.hasPendingDatagrams())
                probe.receiveDatagram();
            return true;
        }
        // A child that has already exited will never answer, so the wait ends early with failure.
        if (proc_->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

void TftpdHpa::Stop()
{
    if (!proc_)
        return;
    testing_support::StopChild(*proc_);
    proc_.reset();
}

LossyProxy::LossyProxy(const QString& front, const QString& server, LossSettings s)
    : front_(front), server_(server), s_(s), rng_(s.seed)
{
}

bool LossyProxy::Start()
{
    // Both sockets sit on the front address: port 69 for clients' requests, and an ephemeral port
    // used as the single source towards the server.
    if (!front69_.bind(front_, 69) || !back_.bind(front_, 0))
        return false;
    connect(&front69_, &QUdpSocket::readyRead, this, [this] { OnFront(&front69_, 69); });
    connect(&back_, &QUdpSocket::readyRead, this, &LossyProxy::OnBack);
    return true;
}

void LossyProxy::Forward(QUdpSocket* via, const QByteArray& d, const QHostAddress& to, quint16 port)
{
    // Each datagram draws in a fixed order (drop, then duplicate, then delay), so a seed
    // reproduces the same damage for the same traffic; a dropped datagram uses only the first
    // draw.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (u(rng_) < s_.drop) {
        ++dropped_;
        return;
    }
    int copies = 1;
    if (u(rng_) < s_.duplicate) {
        ++duplicated_;
        copies = 2;
    }
    const bool hold = u(rng_) < s_.delay;
    // One delay is drawn per datagram; a duplicate goes out at ms + 1, so the second copy stays
    // behind the first.
    const int ms = hold ? std::uniform_int_distribution<int>(1, s_.maxDelayMs)(rng_) : 0;
    // The QPointer lets a timer that fires after the socket is gone skip the write.
    QPointer<QUdpSocket> guard(via);
    for (int i = 0; i < copies; ++i) {
        ++forwarded_;
        if (!hold) {
            via->writeDatagram(d, to, port);
            continue;
        }
        ++delayed_;
        QTimer::singleShot(ms + i, this, [guard, d, to, port] {
            if (guard)
                guard->writeDatagram(d, to, port);
        });
    }
}

QUdpSocket* LossyProxy::FrontFor(quint16 serverPort)
{
    // Faces are made lazily, one per server port seen, and live as long as the proxy; operator[]
    // inserts the empty slot on first use.
    auto& slot = fronts_[serverPort];
    if (!slot) {
        slot = std::make_unique<QUdpSocket>();
        slot->bind(front_, 0);
        QUdpSocket* s = slot.get();
        connect(s, &QUdpSocket::readyRead, this, [this, s, serverPort] { OnFront(s, serverPort); });
    }
    return slot.get();
}

void LossyProxy::OnFront(QUdpSocket* s, quint16 serverPort)
{
    while (s->hasPendingDatagrams()) {
        const QNetworkDatagram d = s->receiveDatagram();
        // Only the latest sender is remembered, so server answers always go back to whichever
        // client spoke last.
        client_ = d.senderAddress();
        clientPort_ = quint16(d.senderPort());
        Forward(&back_, d.data(), server_, serverPort);
    }
}

void LossyProxy::OnBack()
{
    while (back_.hasPendingDatagrams()) {
        const QNetworkDatagram d = back_.receiveDatagram();
        // Server datagrams that arrive before any client has spoken have nowhere to go and are
        // discarded.
        if (clientPort_ == 0)
            continue;
        const QByteArray b = d.data();
        // Scripted loss independent of the generator: a DATA datagram (second byte 3) whose
        // big-endian block number in bytes 2 and 3 equals dropBlock is lost, up to dropBlockCopies
        // times; e.g. dropBlock 2 with 1 copy loses the first DATA 2 and lets its repeat through.
        if (s_.dropBlock > 0 && blockCopiesDropped_ < s_.dropBlockCopies && b.size() >= 4 &&
            b[1] == 3 && ((quint8(b[2]) << 8) | quint8(b[3])) == s_.dropBlock) {
            ++blockCopiesDropped_;
            continue;
        }
        // Each server port gets a face of its own towards the client.
        const quint16 from = quint16(d.senderPort());
        // Answers from port 69 leave through front69_ and others through their own face, so the
        // client sees a distinct source port for each server transfer.
        Forward(from == 69 ? &front69_ : FrontFor(from), d.data(), client_, clientPort_);
    }
}
