// The socket control three windows hold: the terminal's TCP connection and the
// UDP sockets of the TFTP and upgrade windows.
//
// Events are delivered on the UI thread through the On... callbacks, also
// while a handler pumps events. Failures of Connect and SendData come back as
// Winsock-style error numbers (0 = done), the way the windows judge them.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTcpSocket;
class QUdpSocket;

namespace platform {

class SocketControl : public QObject {
    Q_OBJECT
public:
    enum Protocol { sckTCPProtocol = 0, sckUDPProtocol = 1 };

    explicit SocketControl(QObject* parent = nullptr);
    ~SocketControl() override;

    Protocol protocol = sckTCPProtocol;
    std::string RemoteHost;       // host name or dotted address
    std::uint16_t RemotePort = 0;
    std::uint16_t LocalPort = 0;  // 0 = any

    // Dotted address of the peer and of this end ("" when unknown).
    std::string RemoteHostIP() const;
    std::string LocalIP() const;
    // The local port actually bound (UDP) or used (TCP).
    std::uint16_t BoundLocalPort() const;

    // Ends any connection or binding. Safe on a control never opened.
    void Close();
    // TCP: starts connecting and returns 0 at once; the outcome comes as
    // OnConnect or OnError. UDP: binds LocalPort and makes RemoteHost:RemotePort
    // the peer; returns an error number when that fails.
    int Connect();
    // TCP: the bytes in order. UDP: one datagram to the peer. 0 or an error number.
    // TCP refuses with ErrSendQueueFull (sending nothing) when the bytes the
    // peer has not taken yet would pass SendQueueLimit.
    int SendData(const std::string& bytes);
    std::size_t SendQueueLimit = 1024 * 1024;
    // TCP: as SendData, but the bytes go out at the next Flush (or when the
    // event loop runs): many small pieces in one write.
    int QueueData(const std::string& bytes);
    void Flush();
    // TCP: received bytes kept here before the handler takes them. Past it
    // reading stops and the rest waits in the system, which slows the peer.
    static constexpr std::size_t ReadLimit = 256 * 1024;
    // TCP: whether segments go out at once (TCP_NODELAY), as the system says.
    bool NoDelay() const;
    // TCP: up to maxBytes of what is waiting. UDP: the next datagram whole.
    // A TCP handler may take a part: what it leaves is offered again from
    // the event loop, so a flood is taken a slice per event.
    std::string GetData(std::size_t maxBytes = SIZE_MAX);
    // UDP: the next waiting datagram, swapped into `into` (whose old bytes
    // are dropped); false when none waits. A caller that keeps one buffer for
    // every datagram reuses its memory: no allocation per datagram.
    bool TakeDatagram(std::string& into);
    // UDP: waits up to timeoutMs for the next datagram without letting
    // events run, and offers it to OnDataArrival as its notification would.
    // True when a datagram came (from the peer or not); false after the wait,
    // on an error (left to the notifications and TakeUnreachable), or when
    // the socket is not open. A loop that expects an answer at once takes it
    // this way instead of a round of the whole event loop per datagram.
    bool ReceiveWaiting(int timeoutMs);
    // UDP: where the datagram GetData or TakeDatagram returned last came from.
    const std::string& LastSenderAddress() const { return lastSenderAddress_; }
    std::uint16_t LastSenderPort() const { return lastSenderPort_; }
    // Bytes (TCP) or datagrams (UDP) waiting.
    std::size_t BytesWaiting() const;
    bool IsConnected() const;

    std::function<void()> OnConnect;
    std::function<void(int byteCount)> OnDataArrival;
    std::function<void()> OnClose;
    std::function<void(int number, const std::string& description)> OnError;

    // Winsock-style numbers for the failures a caller may meet.
    static constexpr int ErrAddressInUse = 10048;
    static constexpr int ErrAddressNotAvailable = 10049;
    static constexpr int ErrNetUnreachable = 10051;
    static constexpr int ErrConnectionReset = 10054;
    static constexpr int ErrNotConnected = 10057;
    static constexpr int ErrTimedOut = 10060;
    static constexpr int ErrConnectionRefused = 10061;
    static constexpr int ErrHostUnreachable = 10065;
    static constexpr int ErrHostNotFound = 11001;
    static constexpr int ErrInvalidArgument = 10022;
    static constexpr int ErrSendQueueFull = 10055; // no buffer space
    static std::string ErrorDescription(int number);

    // UDP: the Winsock-style number of an ICMP "unreachable" that answered a
    // datagram this socket sent to its peer at `port` (port: 10054, host:
    // 10065, network: 10051), taken off the socket's error queue; 0 when none
    // came. Answers to datagrams sent elsewhere are dropped.
    int TakeUnreachable(std::uint16_t port);

private:
    void OnTcpReadyRead();
    void TakeFromTcp();
    void OfferTcp();
    void OfferAgainLater();
    void OnUdpReadyRead();
    void KeepUdp(const char* bytes, std::size_t size, std::uint16_t port);
    void OfferUdp();
    void ReportError(int number);

    QPointer<QTcpSocket> tcp_;
    QPointer<QUdpSocket> udp_;
    std::string peerAddress_;      // resolved RemoteHost for UDP
    quint32 peerIPv4_ = 0;
    std::vector<char> udpBuffer_;
    std::string lastSenderAddress_;
    std::uint16_t lastSenderPort_ = 0;
    std::string pendingTcp_;       // received, not yet taken by GetData
    // UDP datagrams received, not yet taken: slots [udpHead_, udpTail_).
    // Every one came from the peer's address; the slots' buffers are reused.
    struct WaitingDatagram {
        std::string bytes;
        std::uint16_t port = 0;
    };
    std::vector<WaitingDatagram> udpSlots_;
    std::size_t udpHead_ = 0;
    std::size_t udpTail_ = 0;
    bool inDataArrival_ = false;
    bool arrivedDuringHandler_ = false;
    bool offerQueued_ = false;
};

// Resolves a host name or dotted address to a dotted IPv4 address ("" if none).
std::string ResolveIPv4(const std::string& host);

} // namespace platform
