#include "tftp/TftpSocketLink.h"

#include "platform/SocketControl.h"

#include <algorithm>
#include <chrono>

namespace tftp {

TftpLink SocketLink(platform::SocketControl& socket)
{
    platform::SocketControl* s = &socket;
    TftpLink link;
    link.open = [s](const std::string& host, std::uint16_t localPort, std::uint16_t remotePort) {
        s->Close();
        s->protocol = platform::SocketControl::sckUDPProtocol;
        s->LocalPort = localPort;
        s->RemotePort = remotePort;
        s->RemoteHost = host;
        return s->Connect();
    };
    link.peerAddress = [s] { return s->RemoteHostIP(); };
    link.send = [s](const std::string& d, std::uint16_t port) {
        // RFC 1350: after the first answer the transfer port is the server's.
        s->RemotePort = port;
        return s->SendData(d);
    };
    link.close = [s] { s->Close(); };
    link.unreachable = [s](std::uint16_t port) { return s->TakeUnreachable(port); };
    return link;
}

void FeedEngine(platform::SocketControl& socket, TftpEngine& engine)
{
    platform::SocketControl* s = &socket;
    TftpEngine* e = &engine;
    // One buffer for every datagram of the socket: TakeDatagram swaps the
    // bytes in, so a transfer allocates nothing per block. (OnDatagram lets no
    // events run, so the buffer is free again before the next datagram.)
    s->OnDataArrival = [s, e, d = std::string()](int) mutable {
        if (s->TakeDatagram(d))
            e->OnDatagram(d, s->LastSenderAddress(), s->LastSenderPort());
    };
    s->OnError = [e](int n, const std::string&) { e->OnSocketError(n); };
    s->OnConnect = [e] { e->OnConnect(); };
}

void ServeFromSocket(platform::SocketControl& socket, TftpEngine& engine, int budgetMs)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(budgetMs);
    // A wait of 1 ms at most: an answer that takes longer is no flow, and
    // the user's events must not wait for it.
    constexpr int kAnswerMs = 1;
    while (engine.Busy()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !socket.ReceiveWaiting(int(std::min<long long>(left, kAnswerMs))))
            return;
        engine.Pass();
    }
}

} // namespace tftp
