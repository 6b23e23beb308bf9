#include "tftp/TftpEngine.h"

#include <algorithm>

namespace tftp {

TftpState& SharedTransferState()
{
    static TftpState state;
    return state;
}

TftpEngine::TftpEngine(TftpLink link, TftpView view, TftpSettings settings, TftpState& state)
    : link_(std::move(link)), view_(std::move(view)), settings_(std::move(settings)), st_(state)
{
}

TftpEngine::~TftpEngine()
{
    if (st_.Owner == this)
        st_.Owner = nullptr;
}

void TftpEngine::Status(const std::string& t)
{
    receivingShown_ = false;
    if (view_.status && !t.empty())
        view_.status(t);
}

void TftpEngine::Counters()
{
    if (view_.counters)
        view_.counters();
}

void TftpEngine::StartTimeout(std::int16_t count)
{
    st_.TftpTimedOut = false;
    st_.TftpTimeoutCount = count;
}

void TftpEngine::StopTimeout()
{
    st_.TftpTimeoutCount = 0;
    st_.TftpTimedOut = false;
}

bool TftpEngine::Refuse(const std::string& text)
{
    Status(text);
    outcome_ = Outcome::Refused;
    if (view_.finished)
        view_.finished(Outcome::Refused);
    return false;
}

bool TftpEngine::StartRead(const std::string& host, const std::string& remoteName,
                           const std::string& localPath, int modeCode)
{
    return Start(1, host, remoteName, localPath, modeCode);
}

bool TftpEngine::StartWrite(const std::string& host, const std::string& remoteName,
                            const std::string& localPath, int modeCode)
{
    return Start(2, host, remoteName, localPath, modeCode);
}

bool TftpEngine::Start(int direction, const std::string& host, const std::string& remoteName,
                       const std::string& localPath, int modeCode)
{
    // One set of transfer variables: a second start while a transfer runs is
    // refused and the running transfer goes on undisturbed.
    if (Busy() || (st_.Owner != nullptr && st_.Owner != this))
        return Refuse(settings_.texts.busy);
    if (phase_ == Phase::Dallying) {
        if (link_.close)
            link_.close();
        phase_ = Phase::Idle;
    }

    st_.TftpDirection = std::int16_t(direction);
    st_.TftpLocalFile = localPath;
    st_.TftpRxBytes = st_.TftpTxBytes = 0;
    st_.TftpAckDue = st_.TftpAckIn = false;
    st_.TftpBlock = 0;
    st_.TftpRxBlock = 0;
    totalBytes_ = 0;
    Counters();

    const auto request = BuildRequest(direction == 1 ? OpRrq : OpWrq, remoteName, modeCode);
    if (!request)
        return Refuse(settings_.texts.nameTooLong);

    if (direction == 1) {
        if (!target_.Open(localPath))
            return Refuse(settings_.texts.localFileError);
    } else {
        if (!source_.Open(localPath))
            return Refuse(settings_.texts.localFileError);
        // Refused before anything is sent: the blocks are numbered 1..32767.
        if (source_.Size() > MaxFileBytes) {
            source_.Close();
            return Refuse(settings_.texts.fileTooLarge);
        }
        totalBytes_ = source_.Size();
    }

    if (st_.WinsockStopped) {
        if (view_.socketLibraryStart)
            view_.socketLibraryStart();
        st_.WinsockStopped = false;
    }

    const std::uint16_t localPort = direction == 1 ? settings_.readLocalPort : settings_.writeLocalPort;
    st_.TftpLastBlock = false;
    st_.TftpAwaitFirstAck = direction == 2;
    Counters();
    Status(settings_.texts.connecting);
    st_.Owner = this;
    phase_ = Phase::AwaitFirst;
    tidPort_ = 0;
    retransmitDue_ = false;
    quietTicks_ = 0;
    rtoTicks_ = settings_.retransmitTicks;
    silentTicks_ = 0;
    unreachable_ = 0;
    totalRetransmits_ = 0;
    StartTimeout(settings_.firstAnswerTicks);

    const auto errorText = [this](const std::string& head, int n) {
        return head + std::to_string(n) + settings_.texts.errorNumberEnd;
    };
    const int openErr = OpenLink(host, localPort);
    if (openErr != 0) {
        Status(errorText(settings_.texts.connectError, openErr));
        Finish(Outcome::StartFailed);
        return false;
    }
    peerAddress_ = link_.peerAddress ? link_.peerAddress() : host;

    lastSent_ = *request;
    const int sendErr = link_.send ? link_.send(lastSent_, settings_.serverPort) : 0;
    if (sendErr != 0) {
        Status(errorText(direction == 1 ? settings_.texts.readSendError : settings_.texts.writeSendError,
                         sendErr));
        Finish(Outcome::StartFailed);
        return false;
    }
    return true;
}

int TftpEngine::OpenLink(const std::string& host, std::uint16_t localPort)
{
    constexpr int kAddressInUse = 10048;
    localPort_ = localPort;
    if (!link_.open)
        return 0;
    int err = link_.open(host, localPort, settings_.serverPort);
    for (int i = 1; err == kAddressInUse && i <= settings_.portTries && localPort + i <= 65535; ++i) {
        const auto next = std::uint16_t(localPort + i);
        err = link_.open(host, next, settings_.serverPort);
        if (err == 0) {
            localPort_ = next;
            if (view_.note)
                view_.note(settings_.texts.portTaken + std::to_string(localPort) +
                           settings_.texts.portTakenUsing + std::to_string(next));
        }
    }
    return err;
}

void TftpEngine::SendLast()
{
    if (link_.send)
        link_.send(lastSent_, TransferPort()); // a lost send is mended by retransmission
}

void TftpEngine::SendAck(std::uint16_t block)
{
    lastSent_.resize(4);
    PutHeader(lastSent_, OpAck, block);
    SendLast();
}

void TftpEngine::Progress()
{
    quietTicks_ = 0;
    silentTicks_ = 0;
    rtoTicks_ = settings_.retransmitTicks;
    retransmitDue_ = false;
}

void TftpEngine::OnDatagram(std::string_view d, const std::string& fromAddress, std::uint16_t fromPort)
{
    if (phase_ == Phase::Idle)
        return;
    // Only the router's own address counts: anything else is somebody
    // else's traffic.
    if (fromAddress != peerAddress_)
        return;
    const Packet p = ParsePacket(d);
    if (!p.valid)
        return;

    if (phase_ == Phase::Dallying) {
        // Our final ACK was lost and the server repeats its last block.
        if (p.opcode == OpData && fromPort == tidPort_ && p.number == std::uint16_t(st_.TftpRxBlock) &&
            link_.send)
            link_.send(BuildAck(p.number), tidPort_);
        return;
    }

    // For a few seconds after a read, its server may still repeat its last
    // block: from that port it is not the next read's first answer. (Only a
    // few seconds: a server may well answer every transfer from one port.)
    if (tidPort_ == 0 && staleTicksLeft_ > 0 && fromPort == staleTid_)
        return;

    // RFC 1350 section 4: a packet from another port than the transfer's is
    // not ours; the sender is told so and the transfer goes on.
    if (tidPort_ != 0 && fromPort != tidPort_) {
        if (p.opcode != OpError && link_.send)
            link_.send(BuildError(5, "Unknown transfer ID"), fromPort);
        return;
    }

    switch (p.opcode) {
    case OpData: {
        if (st_.TftpDirection != 1 || p.payload.size() > BlockSize)
            return;
        const int expected = st_.TftpRxBlock + 1;
        if (p.number == std::uint16_t(expected)) {
            if (expected > MaxBlocks) {
                // Block numbers end at 32767 here: tell the server and stop.
                if (link_.send)
                    link_.send(BuildError(3, "File too large"), fromPort);
                Status(settings_.texts.fileTooLarge);
                Finish(Outcome::LocalError);
                return;
            }
            if (tidPort_ == 0)
                tidPort_ = fromPort;
            StopTimeout();
            Progress();
            if (!target_.Append(p.payload)) {
                if (link_.send)
                    link_.send(BuildError(3, "Disk full"), tidPort_);
                Status(settings_.texts.localFileError);
                Finish(Outcome::LocalError);
                return;
            }
            phase_ = Phase::Transferring;
            st_.TftpRxBlock = std::int16_t(expected);
            st_.TftpRxBytes += std::int32_t(d.size());
            st_.TftpAckDue = true;
            // Said once: the same text again for every block only costs.
            if (!receivingShown_) {
                Status(settings_.texts.receiving);
                receivingShown_ = true;
            }
            Counters();
            if (p.payload.size() < BlockSize)
                st_.TftpLastBlock = true;
        } else if (tidPort_ != 0 && p.number == std::uint16_t(st_.TftpRxBlock)) {
            // A repeated block: acknowledge it again, write nothing.
            st_.TftpAckDue = true;
        }
        return;
    }
    case OpAck: {
        if (st_.TftpDirection != 2)
            return;
        // RFC 1123 4.2.3.1: only the ACK of the block just sent moves the
        // transfer on; answering a stale ACK with DATA doubles every packet.
        if (p.number != std::uint16_t(st_.TftpBlock))
            return;
        if (st_.TftpAckIn)
            return;
        if (tidPort_ == 0)
            tidPort_ = fromPort;
        phase_ = Phase::Transferring;
        StopTimeout();
        Progress();
        st_.TftpAckIn = true;
        if (st_.TftpAwaitFirstAck) {
            Status(settings_.texts.accepted);
            st_.TftpAwaitFirstAck = false;
        }
        return;
    }
    case OpError: {
        const std::string text = Latin1ToUtf8(ErrorMessageText(p.payload));
        Status(settings_.texts.serverError + text + settings_.texts.serverErrorOp +
               std::to_string(p.number & 0xFF));
        Finish(Outcome::ServerError);
        return;
    }
    default:
        return; // RRQ, WRQ and unknown opcodes change nothing
    }
}

void TftpEngine::OnSocketError(int number)
{
    if (number != 0)
        Status(settings_.texts.socketError);
}

void TftpEngine::OnConnect() { Status(settings_.texts.connected); }

void TftpEngine::Tick()
{
    // The first-answer countdown: it expires when the decreased value is 1.
    // Only the host whose transfer runs counts it down: with both windows
    // open, two timers must not halve it.
    if (st_.Owner == this && st_.TftpTimeoutCount > 0) {
        --st_.TftpTimeoutCount;
        if (st_.TftpTimeoutCount == 1)
            st_.TftpTimedOut = true;
    }
    if (staleTicksLeft_ > 0)
        --staleTicksLeft_;
    if (phase_ == Phase::Dallying) {
        if (--dallyLeft_ <= 0) {
            if (link_.close)
                link_.close();
            phase_ = Phase::Idle;
        }
        return;
    }
    if (!Busy() || st_.Owner != this)
        return;
    if (const int n = link_.unreachable ? link_.unreachable(TransferPort()) : 0) {
        unreachable_ = n;
        return;
    }
    if (++silentTicks_ >= settings_.giveUpTicks) {
        st_.TftpTimedOut = true;
        return;
    }
    if (++quietTicks_ < rtoTicks_)
        return;
    quietTicks_ = 0;
    ++totalRetransmits_;
    rtoTicks_ = std::min(rtoTicks_ * 2, settings_.maxRetransmitTicks);
    retransmitDue_ = true;
}

void TftpEngine::Pass()
{
    if (!Busy())
        return;
    if (st_.TftpAckDue) {
        st_.TftpAckDue = false;
        SendAck(std::uint16_t(st_.TftpRxBlock));
        if (st_.TftpLastBlock && st_.TftpDirection == 1) {
            // The last block is acknowledged: only now does the received
            // file replace the local one.
            if (!target_.Commit()) {
                Status(settings_.texts.localFileError);
                Finish(Outcome::LocalError);
                return;
            }
            Status(settings_.texts.received);
            Finish(Outcome::Received);
            return;
        }
    }
    if (st_.TftpAckIn) {
        st_.TftpAckIn = false;
        if (!st_.TftpLastBlock) {
            SendNextBlock();
        } else {
            Status(settings_.texts.sent);
            st_.TftpLastBlock = false;
            Finish(Outcome::Sent);
            return;
        }
    }
    if (!Busy())
        return;
    if (unreachable_ != 0) {
        Status(settings_.texts.unreachable + std::to_string(unreachable_) + settings_.texts.errorNumberEnd);
        Finish(Outcome::Unreachable);
        return;
    }
    if (st_.TftpTimedOut) {
        st_.TftpTimedOut = false;
        Status(settings_.texts.timeout);
        Finish(Outcome::TimedOut);
        return;
    }
    if (retransmitDue_) {
        retransmitDue_ = false;
        SendLast();
    }
}

void TftpEngine::SendNextBlock()
{
    if (st_.TftpBlock == 1)
        Status(settings_.texts.sending);
    if (st_.TftpBlock >= MaxBlocks) {
        // The file grew while it was being sent.
        if (link_.send)
            link_.send(BuildError(3, "File too large"), TransferPort());
        Status(settings_.texts.fileTooLarge);
        Finish(Outcome::LocalError);
        return;
    }
    // The block is read straight into the packet that goes (and that a
    // retransmission repeats): no copy, no allocation per block.
    lastSent_.resize(4 + BlockSize);
    const std::size_t n = source_.ReadInto(lastSent_.data() + 4, BlockSize);
    if (source_.Failed()) {
        if (link_.send)
            link_.send(BuildError(0, "Read error"), TransferPort());
        Status(settings_.texts.localFileError);
        Finish(Outcome::LocalError);
        return;
    }
    lastSent_.resize(4 + n);
    if (n < BlockSize)
        st_.TftpLastBlock = true;
    ++st_.TftpBlock;
    PutHeader(lastSent_, OpData, std::uint16_t(st_.TftpBlock));
    SendLast();
    st_.TftpTxBytes += std::int32_t(n);
    Counters();
}

void TftpEngine::Finish(Outcome o)
{
    outcome_ = o;
    unreachable_ = 0;
    StopTimeout();
    st_.TftpAckDue = st_.TftpAckIn = false;
    retransmitDue_ = false;
    source_.Close();
    if (o != Outcome::Received)
        target_.Discard();
    if (st_.Owner == this)
        st_.Owner = nullptr;
    if (o == Outcome::Received && tidPort_ != settings_.serverPort) {
        staleTid_ = tidPort_;
        staleTicksLeft_ = settings_.staleTicks;
    }
    if (o == Outcome::Received && settings_.dallyTicks > 0) {
        phase_ = Phase::Dallying;
        dallyLeft_ = settings_.dallyTicks;
    } else {
        if (link_.close)
            link_.close();
        phase_ = Phase::Idle;
    }
    st_.WinsockStopped = true;
    if (view_.socketLibraryRelease)
        view_.socketLibraryRelease();
    if (view_.finished)
        view_.finished(o);
}

void TftpEngine::Abort()
{
    if (Busy()) {
        Status(settings_.texts.aborted);
        Finish(Outcome::Aborted);
        return;
    }
    // Nothing running: the socket is closed all the same and the user told.
    if (link_.close)
        link_.close();
    phase_ = Phase::Idle;
    st_.WinsockStopped = true;
    Status(settings_.texts.aborted);
}

void TftpEngine::Shutdown()
{
    if (Busy()) {
        outcome_ = Outcome::Closed;
        StopTimeout();
        st_.TftpAckDue = st_.TftpAckIn = false;
        retransmitDue_ = false;
        source_.Close();
        target_.Discard();
        if (st_.Owner == this)
            st_.Owner = nullptr;
    }
    if (link_.close)
        link_.close();
    phase_ = Phase::Idle;
    st_.WinsockStopped = true;
}

} // namespace tftp
