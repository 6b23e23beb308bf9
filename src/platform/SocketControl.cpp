#include "platform/SocketControl.h"

#include "platform/ErrorQueue.h"
#include "platform/NetworkGuard.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

namespace {

int WinsockNumber(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return SocketControl::ErrConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError: return SocketControl::ErrConnectionReset;
    case QAbstractSocket::HostNotFoundError: return SocketControl::ErrHostNotFound;
    case QAbstractSocket::SocketTimeoutError: return SocketControl::ErrTimedOut;
    case QAbstractSocket::AddressInUseError: return SocketControl::ErrAddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError: return SocketControl::ErrAddressNotAvailable;
    case QAbstractSocket::NetworkError: return SocketControl::ErrNetUnreachable;
    default: return SocketControl::ErrNotConnected;
    }
}

} // namespace

std::string ResolveIPv4(const std::string& host)
{
    QHostAddress direct;
    if (direct.setAddress(QString::fromStdString(host)) &&
        direct.protocol() == QAbstractSocket::IPv4Protocol)
        return direct.toString().toStdString();
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString().toStdString();
    return {};
}

std::string SocketControl::ErrorDescription(int number)
{
    switch (number) {
    case ErrAddressInUse: return "Address already in use";
    case ErrAddressNotAvailable: return "Cannot assign requested address";
    case ErrNetUnreachable: return "Network is unreachable";
    case ErrConnectionReset: return "Connection reset by peer";
    case ErrNotConnected: return "Socket is not connected";
    case ErrTimedOut: return "Connection timed out";
    case ErrConnectionRefused: return "Connection is forcefully rejected";
    case ErrHostUnreachable: return "No route to host";
    case ErrHostNotFound: return "Authoritative answer: Host not found";
    case ErrInvalidArgument: return "Invalid argument";
    case ErrSendQueueFull: return "No buffer space available";
    default: return "Socket error";
    }
}

SocketControl::SocketControl(QObject* parent) : QObject(parent) {}

SocketControl::~SocketControl() { Close(); }

std::string SocketControl::RemoteHostIP() const
{
    if (tcp_ && tcp_->state() == QAbstractSocket::ConnectedState)
        return tcp_->peerAddress().toString().toStdString();
    return peerAddress_;
}

std::string SocketControl::LocalIP() const
{
    if (tcp_ && tcp_->state() == QAbstractSocket::ConnectedState)
        return tcp_->localAddress().toString().toStdString();
    if (udp_)
        return udp_->localAddress().toString().toStdString();
    return {};
}

std::uint16_t SocketControl::BoundLocalPort() const
{
    if (tcp_)
        return tcp_->localPort();
    if (udp_)
        return udp_->localPort();
    return 0;
}

bool SocketControl::IsConnected() const
{
    if (tcp_)
        return tcp_->state() == QAbstractSocket::ConnectedState;
    return udp_ != nullptr;
}

std::size_t SocketControl::BytesWaiting() const
{
    return protocol == sckTCPProtocol ? pendingTcp_.size() : udpTail_ - udpHead_;
}

void SocketControl::Close()
{
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_->deleteLater();
        tcp_ = nullptr;
    }
    if (udp_) {
        udp_->disconnect(this);
        udp_->close();
        udp_->deleteLater();
        udp_ = nullptr;
    }
    pendingTcp_.clear();
    udpHead_ = udpTail_ = 0;
    peerAddress_.clear();
    peerIPv4_ = 0;
}

int SocketControl::Connect()
{
    Close();
    if (!DestinationAllowed(RemoteHost))
        return ErrAddressNotAvailable;
    if (protocol == sckTCPProtocol) {
        tcp_ = new QTcpSocket(this);
        // Qt's own buffer is bounded too: what does not fit stays in the system.
        tcp_->setReadBufferSize(qint64(ReadLimit));
        connect(tcp_, &QTcpSocket::connected, this, [this] {
            // Keys and command lines are small: each goes out at once
            // instead of waiting for the previous one's acknowledgement.
            tcp_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            if (OnConnect)
                OnConnect();
        });
        connect(tcp_, &QTcpSocket::readyRead, this, &SocketControl::OnTcpReadyRead);
        connect(tcp_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError) {
                // A peer that closes is the Close event, not an error. Whatever
                // it sent before closing is offered first (bounded: the
                // socket holds at most two read limits by now).
                QPointer<SocketControl> self(this);
                std::size_t before = SIZE_MAX;
                while (self && tcp_ && OnDataArrival && !inDataArrival_) {
                    TakeFromTcp();
                    if (pendingTcp_.empty() || pendingTcp_.size() >= before)
                        break; // all taken, or the handler takes no more
                    before = pendingTcp_.size();
                    OfferTcp();
                }
                if (self && OnClose)
                    OnClose();
                return;
            }
            ReportError(WinsockNumber(e));
        });
        tcp_->connectToHost(QString::fromStdString(RemoteHost), RemotePort);
        return 0;
    }

    peerAddress_ = ResolveIPv4(RemoteHost);
    if (peerAddress_.empty())
        return ErrHostNotFound;
    peerIPv4_ = QHostAddress(QString::fromStdString(peerAddress_)).toIPv4Address();
    udp_ = new QUdpSocket(this);
    if (!udp_->bind(QHostAddress(QHostAddress::AnyIPv4), LocalPort)) {
        const int err = WinsockNumber(udp_->error());
        udp_->deleteLater();
        udp_ = nullptr;
        return err;
    }
    connect(udp_, &QUdpSocket::readyRead, this, &SocketControl::OnUdpReadyRead);
    udpBuffer_.resize(65536);
    // ICMP errors reach an unconnected UDP socket only on request; they are
    // read off its error queue by TakeUnreachable.
    const int on = 1;
    ::setsockopt(int(udp_->socketDescriptor()), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    return 0;
}

int SocketControl::TakeUnreachable(std::uint16_t port)
{
    if (!udp_ || udp_->socketDescriptor() < 0)
        return 0;
    const int fd = int(udp_->socketDescriptor());
    int found = 0;
    platform::QueuedError q;
    for (int i = 0; i < 64 && platform::TakeQueuedError(fd, q); ++i) { // the queue is short; bounded all the same
        // Only an answer to what went to the peer counts.
        if (ntohl(q.original.sin_addr.s_addr) != peerIPv4_ || ntohs(q.original.sin_port) != port)
            continue;
        if (q.error.ee_origin != SO_EE_ORIGIN_ICMP)
            continue;
        found = q.error.ee_errno == ECONNREFUSED ? ErrConnectionReset
                : q.error.ee_errno == ENETUNREACH ? ErrNetUnreachable
                                                  : ErrHostUnreachable;
    }
    return found;
}

int SocketControl::SendData(const std::string& bytes)
{
    if (protocol == sckTCPProtocol) {
        const int err = QueueData(bytes);
        if (err == 0)
            tcp_->flush();
        return err;
    }
    if (!udp_ || udp_->socketDescriptor() < 0)
        return ErrNotConnected;
    // Straight to the system, to the address resolved (and allowed) at
    // Connect: a transfer sends one datagram per block, and building the
    // address again for each one cost more than the send itself.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(RemotePort);
    to.sin_addr.s_addr = htonl(peerIPv4_);
    ssize_t n;
    do {
        n = ::sendto(int(udp_->socketDescriptor()), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(bytes.size()))
        return 0;
    // The numbers a datagram socket reported for these failures before.
    switch (n < 0 ? errno : 0) {
    case ECONNRESET: return ErrConnectionReset;
    case EAGAIN: return ErrSendQueueFull;
    case EMSGSIZE: return ErrNotConnected;
    default: return ErrNetUnreachable;
    }
}

int SocketControl::QueueData(const std::string& bytes)
{
    if (!tcp_ || tcp_->state() != QAbstractSocket::ConnectedState)
        return ErrNotConnected;
    if (std::size_t(tcp_->bytesToWrite()) + bytes.size() > SendQueueLimit)
        return ErrSendQueueFull;
    if (tcp_->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        return ErrConnectionReset;
    return 0;
}

void SocketControl::Flush()
{
    if (tcp_)
        tcp_->flush();
}

std::string SocketControl::GetData(std::size_t maxBytes)
{
    if (protocol == sckTCPProtocol) {
        const std::size_t n = std::min(maxBytes, pendingTcp_.size());
        std::string out = pendingTcp_.substr(0, n);
        pendingTcp_.erase(0, n);
        return out;
    }
    std::string out;
    TakeDatagram(out);
    return out;
}

bool SocketControl::TakeDatagram(std::string& into)
{
    if (protocol != sckUDPProtocol || udpHead_ == udpTail_)
        return false;
    WaitingDatagram& d = udpSlots_[udpHead_++];
    into.swap(d.bytes);
    if (lastSenderAddress_ != peerAddress_)
        lastSenderAddress_ = peerAddress_;
    lastSenderPort_ = d.port;
    if (udpHead_ == udpTail_)
        udpHead_ = udpTail_ = 0;
    return true;
}

bool SocketControl::NoDelay() const
{
    return tcp_ && tcp_->socketOption(QAbstractSocket::LowDelayOption).toInt() != 0;
}

void SocketControl::TakeFromTcp()
{
    if (!tcp_ || pendingTcp_.size() >= ReadLimit)
        return;
    const QByteArray chunk = tcp_->read(qint64(ReadLimit - pendingTcp_.size()));
    pendingTcp_.append(chunk.constData(), std::size_t(chunk.size()));
}

void SocketControl::OnTcpReadyRead()
{
    TakeFromTcp();
    OfferTcp();
}

void SocketControl::OfferTcp()
{
    if (!tcp_ || pendingTcp_.empty() || !OnDataArrival)
        return;
    if (inDataArrival_) {
        // The handler is still busy with earlier data; it is offered again
        // as soon as that handler returns.
        arrivedDuringHandler_ = true;
        return;
    }
    inDataArrival_ = true;
    arrivedDuringHandler_ = false;
    const std::size_t offered = pendingTcp_.size();
    QPointer<SocketControl> self(this);
    OnDataArrival(int(offered));
    if (!self)
        return;
    inDataArrival_ = false;
    if (!tcp_)
        return; // closed by the handler
    // A handler that took a part gets the rest from the event loop, so the
    // program runs between slices; one that took nothing is not asked again
    // until more comes.
    const bool took = pendingTcp_.size() < offered;
    if ((took || arrivedDuringHandler_) && (!pendingTcp_.empty() || tcp_->bytesAvailable() > 0))
        OfferAgainLater();
}

void SocketControl::OfferAgainLater()
{
    if (offerQueued_)
        return;
    offerQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            offerQueued_ = false;
            OnTcpReadyRead();
        },
        Qt::QueuedConnection);
}

void SocketControl::OnUdpReadyRead()
{
    // One datagram per notification: reading it re-arms the notifier, so the
    // next one comes as its own event. Skipping the "anything pending?" peek
    // saves a system call per packet on a transfer's hot path.
    if (udp_) {
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 n = udp_->readDatagram(udpBuffer_.data(), qint64(udpBuffer_.size()), &sender, &senderPort);
        // Replies are taken only from the peer's address: anything else on
        // this port is somebody else's traffic.
        if (n >= 0 && sender.toIPv4Address() == peerIPv4_)
            KeepUdp(udpBuffer_.data(), std::size_t(n), std::uint16_t(senderPort));
    }
    OfferUdp();
}

void SocketControl::KeepUdp(const char* bytes, std::size_t size, std::uint16_t port)
{
    if (udpTail_ == udpSlots_.size())
        udpSlots_.emplace_back();
    WaitingDatagram& d = udpSlots_[udpTail_++];
    d.bytes.assign(bytes, size);
    d.port = port;
}

bool SocketControl::ReceiveWaiting(int timeoutMs)
{
    if (protocol != sckUDPProtocol || !udp_ || udp_->socketDescriptor() < 0)
        return false;
    const int fd = int(udp_->socketDescriptor());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, std::max(0, timeoutMs)) != 1 || (p.revents & POLLIN) == 0)
        return false;
    // Read straight from the system: the socket's own notification is not
    // involved (it would have found the same datagram), and the next one
    // still comes through it when this wait is not running.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, udpBuffer_.data(), udpBuffer_.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false; // an ICMP error: the notification path and TakeUnreachable deal with it
    // Only the peer's address counts, as for a notification.
    if (from.sin_family == AF_INET && ntohl(from.sin_addr.s_addr) == peerIPv4_)
        KeepUdp(udpBuffer_.data(), std::size_t(n), ntohs(from.sin_port));
    OfferUdp();
    return true;
}

void SocketControl::OfferUdp()
{
    QPointer<SocketControl> self(this);
    while (self && udpHead_ != udpTail_ && OnDataArrival) {
        const std::size_t before = udpTail_ - udpHead_;
        OnDataArrival(int(udpSlots_[udpHead_].bytes.size()));
        if (!self || udpTail_ - udpHead_ >= before)
            break; // the handler left it waiting
    }
}

void SocketControl::ReportError(int number)
{
    if (OnError)
        OnError(number, ErrorDescription(number));
}

} // namespace platform
