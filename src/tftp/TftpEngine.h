// The TFTP client engine (RFC 1350), written once and hosted by two windows:
// the TFTP window (reads and writes) and the firmware upgrade (writes only).
//
// The engine is plain C++: no sockets, no widgets, no clock. Its host gives it
//   - a TftpLink: open / send / close on the host's own UDP socket,
//   - a TftpView: where status texts, counters and the end of a transfer go,
//   - TftpSettings: the host's texts, local ports and time limits,
// and feeds it three kinds of input, all on the UI thread:
//   - OnDatagram(bytes, sender address, sender port) from the socket's
//     data-arrival event,
//   - Tick() from the host's 100 ms window timer,
//   - Pass() once per pass of the host's service loop (after DoEvents).
// Event inputs (OnDatagram, Tick) only record what arrived and set flags, as
// the socket and timer handlers of this tool always do; Pass() acts on the
// flags: it sends the due ACK, the next DATA block, a retransmission, or ends
// the transfer. A unit test drives a whole transfer this way without a socket.
//
// A host's service loop, in full:
//     if (engine.StartWrite(host, remoteName, localPath, mode))
//         while (loopFlag && engine.Busy() && PumpWhileAlive(self)) {
//             engine.Pass();
//             ServeFromSocket(socket, engine); // TftpSocketLink.h: the answers
//         }                                    // of a few ms without the event loop
// and its window's unload calls engine.Shutdown() (no further packet).
//
// Transfer rules the engine keeps (and why):
//   - Transfer identifiers (RFC 1350 section 4): the request goes to the
//     server port (69); the port the first answer comes from becomes the
//     transfer's port, and every later packet goes there. Servers that answer
//     from a fresh port and servers that answer from 69 both work. A datagram
//     from any other port of the router is answered with ERROR 5 and otherwise
//     ignored; one from any other address is ignored.
//   - Duplicates: an ACK for a block other than the one just sent is ignored,
//     never answered with DATA (the "Sorcerer's Apprentice" fault, RFC 1123
//     4.2.3.1). A DATA block equal to the last one received is acknowledged
//     again and not written again; any other unexpected block is ignored.
//   - Retransmission: after a quiet period the last packet goes again, with
//     the period doubling up to a cap. The transfer ends with the time-out
//     text only after 30 s without progress: a standard server (tftpd-hpa)
//     repeats a lost block after 1, 2, 4 and 8 s, so a block lost four times
//     in a row arrives 15 s after the last one. Before the server's first
//     answer the first-answer countdown (100 ticks) decides the time-out.
//   - A local port that is taken (another program, a second copy of this
//     tool) is not fatal: the next free ports above it are tried, and the one
//     used is written to the log (view.note).
//   - An ICMP "unreachable" answering the transfer's datagrams (nothing
//     listens at the router's port, no route to it) ends it at the next
//     tick with its own status, not after the time-outs.
//   - Names and ERROR texts are single bytes on the wire (Latin-1): the
//     host passes the name as Latin-1 bytes; an ERROR text is cut at 15
//     bytes, i.e. 15 characters, and shown as UTF-8.
//   - A read goes to a temporary file beside the local file (TftpFiles.h) that
//     replaces it only after the last block; any other end leaves it untouched.
//     After the final ACK the engine lingers briefly to acknowledge a repeated
//     last block (RFC 1350 section 6: the final ACK may be lost).
//   - Refusals before anything is sent, each with its own status: another
//     transfer running (the running one goes on), a local file that cannot be
//     opened or created, a request longer than 256 bytes, a write needing more
//     than 32767 blocks. A read whose server goes past block 32767 ends with
//     ERROR 3 to the server and the file-too-large text.
//   - An ERROR from the server ends the transfer: its text stays in the status
//     and the socket is closed (no later time-out overwrites it).
//   - For a few seconds after a read, a packet from that read's server port is
//     not taken as the next read's first answer (a late repeated last block
//     would otherwise pass for a whole new file).
//   - The first-answer countdown lives in the shared state; only the host
//     whose transfer runs counts it down, so both windows may tick freely.
//
// Hints for a host:
//   - view.counters comes once per block: draw the counters on the timer's
//     tick while Busy() (as frmWinsock does); laying text out thousands of
//     times a second costs more than the transfer. The same goes for status
//     texts: the engine says " In ricezione..." once per read, not per block.
//   - view.finished comes after the last status text of every start, refusal
//     and end; LastOutcome() says how it ended.
//   - The bytes of the file are the bytes on the wire in both modes; the mode
//     only names the transfer in the request.
#pragma once

#include "tftp/TftpFiles.h"
#include "tftp/TftpPacket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tftp {

// The one set of transfer variables. Both hosts share it, so only one
// transfer runs at a time across the two windows.
struct TftpState {
    std::int16_t TftpDirection = 0;   // 1 = read from the router, 2 = write to it
    std::string TftpLocalFile;        // path of the file on the PC
    std::int16_t TftpBlock = 0;       // write: number of the last DATA block sent
    std::int16_t TftpRxBlock = 0;     // read: number of the last DATA block taken
    bool TftpLastBlock = false;       // write: the block just sent was the last; read: the last block arrived
    bool TftpAwaitFirstAck = false;   // write: the server has not yet acknowledged the request
    bool TftpAckDue = false;          // read: an acknowledgement must be sent
    bool TftpAckIn = false;           // write: the awaited acknowledgement arrived
    std::int32_t TftpTxBytes = 0;     // data bytes sent (headers not counted)
    std::int32_t TftpRxBytes = 0;     // bytes of the DATA datagrams taken, 4-byte headers included
    std::int16_t TftpTimeoutCount = 0; // first-answer countdown in ticks; 0 = not running
    bool TftpTimedOut = false;
    bool WinsockStopped = false;      // the socket library must be started before the next transfer
    const void* Owner = nullptr;      // the engine whose transfer is running, if any
};
TftpState& SharedTransferState();

// The status texts of one host. The defaults are the TFTP window's.
struct TftpTexts {
    std::string connecting = " Apertura connessione...";
    std::string connectError = " Errore Connect, Chiusura connessione, "; // + number + " !"
    std::string readSendError = " Errore Send, Chiusura connessione, ";   // + number + " !"
    std::string writeSendError = " Errore comunicazione, Chiusura connessione, ";
    std::string errorNumberEnd = " !";
    std::string accepted = " Connessione accettata.";
    std::string sending = " In trasmissione...";
    std::string receiving = " In ricezione...";
    std::string received = " File ricevuto.";
    std::string sent = " Trasmissione terminata.";
    std::string timeout = " Timeout, chiusura connessione...";
    std::string aborted = " Sessione abortita.";
    std::string socketError = " Error...";
    std::string connected = " Connsso...";         // empty: the host shows nothing
    std::string serverError = " Error, ";          // + message + serverErrorOp + code
    std::string serverErrorOp = ", Op: ";
    // Refusals (the design of old had no text for them).
    std::string busy = " Trasferimento in corso: premere Abort per interromperlo.";
    std::string localFileError = " Errore file locale, impossibile aprirlo o crearlo.";
    std::string nameTooLong = " Nome file troppo lungo (richiesta oltre 256 byte).";
    std::string fileTooLarge = " File troppo grande (oltre 32767 blocchi).";
    // The log line of a local port that was taken: + port + portTakenUsing + port.
    std::string portTaken = "TFTP: porta locale ";
    std::string portTakenUsing = " occupata, uso la porta ";
    // An ICMP "unreachable" answered the transfer: + number + errorNumberEnd.
    std::string unreachable = " Router irraggiungibile, Chiusura connessione, ";
};

struct TftpSettings {
    TftpTexts texts;
    std::uint16_t readLocalPort = 22222;
    std::uint16_t writeLocalPort = 54321;
    std::uint16_t serverPort = 69;
    // First-answer countdown, in ticks: it expires after this many - 1 ticks.
    std::int16_t firstAnswerTicks = 100;
    // Quiet period before the last packet goes again: starts at
    // retransmitTicks, doubles after each retransmission up to
    // maxRetransmitTicks (0.2-0.3 s, then 0.6 s, 1.2 s, 2 s, 2 s...).
    int retransmitTicks = 3;
    int maxRetransmitTicks = 20;
    // Ticks without progress after which the transfer ends (30 s).
    int giveUpTicks = 300;
    // Local ports tried after a taken one (the next ones up).
    int portTries = 32;
    // Ticks to linger after the final ACK of a read.
    int dallyTicks = 20;
    // Ticks after a read during which its server's port is not taken as the
    // first answer of the next read (a repeated last block is no new file).
    int staleTicks = 50;
};

// What the engine needs of the host's UDP socket.
struct TftpLink {
    // Close the socket, set local port, remote host and remote port, bind.
    // 0 or a Winsock-style error number.
    std::function<int(const std::string& host, std::uint16_t localPort, std::uint16_t remotePort)> open;
    // The dotted address the socket resolved the host to (the only address
    // whose datagrams count).
    std::function<std::string()> peerAddress;
    // One datagram to the router's address at this port. 0 or an error number.
    std::function<int(const std::string& datagram, std::uint16_t remotePort)> send;
    std::function<void()> close;
    // The number of an ICMP "unreachable" that answered a datagram sent to
    // the router at this port, 0 when none (polled on every tick).
    std::function<int(std::uint16_t port)> unreachable;
};

enum class Outcome {
    Received,     // read complete, the local file replaced
    Sent,         // write complete
    TimedOut,
    Aborted,
    ServerError,  // an ERROR packet came
    StartFailed,  // connect or send of the request failed
    Refused,      // refused before anything was sent
    LocalError,   // the local file failed mid-transfer
    Unreachable,  // an ICMP "unreachable" answered
    Closed,       // Shutdown: the window went away
};

// Where the engine reports. Every member may be empty.
struct TftpView {
    std::function<void(const std::string& text)> status;
    std::function<void()> counters;            // read State() and TotalBytes()
    std::function<void(Outcome)> finished;     // the transfer ended (after the last status)
    std::function<void()> socketLibraryStart;  // before a transfer when WinsockStopped is set
    std::function<void()> socketLibraryRelease; // at every end of a transfer
    std::function<void(const std::string& text)> note; // a line for LOG.TXT
};

class TftpEngine {
public:
    enum class Phase { Idle, AwaitFirst, Transferring, Dallying };

    TftpEngine(TftpLink link, TftpView view, TftpSettings settings = {},
               TftpState& state = SharedTransferState());
    ~TftpEngine();
    TftpEngine(const TftpEngine&) = delete;
    TftpEngine& operator=(const TftpEngine&) = delete;

    // Start a transfer with the router at `host`. False when refused or when
    // the request could not go out (the status says why).
    bool StartRead(const std::string& host, const std::string& remoteName,
                   const std::string& localPath, int modeCode);
    bool StartWrite(const std::string& host, const std::string& remoteName,
                    const std::string& localPath, int modeCode);

    // Inputs.
    void OnDatagram(std::string_view datagram, const std::string& fromAddress, std::uint16_t fromPort);
    void OnSocketError(int number);
    void OnConnect();
    void Tick();
    // One pass of the service loop.
    void Pass();

    // The user's Abort: ends a running transfer (no packet is sent).
    void Abort();
    // The host goes away: ends everything silently; no packet after this.
    void Shutdown();
    // Arms / stops the first-answer countdown (TftpStartTimeout / TftpStopTimeout).
    void StartTimeout(std::int16_t count);
    void StopTimeout();

    // A transfer is running (between a successful start and its end).
    bool Busy() const { return phase_ == Phase::AwaitFirst || phase_ == Phase::Transferring; }
    Phase CurrentPhase() const { return phase_; }
    Outcome LastOutcome() const { return outcome_; }
    const TftpState& State() const { return st_; }
    TftpState& State() { return st_; }
    // Write: size of the file being sent (for a progress bar); read: 0.
    std::uint64_t TotalBytes() const { return totalBytes_; }
    // The port the transfer talks to (the server port until the first answer).
    std::uint16_t TransferPort() const { return tidPort_ ? tidPort_ : settings_.serverPort; }
    const TftpSettings& Settings() const { return settings_; }
    // Number of retransmissions in this transfer (for tests and reports).
    int Retransmissions() const { return totalRetransmits_; }
    // The local port the transfer's socket is bound to.
    std::uint16_t LocalPort() const { return localPort_; }
    // Limits a host may tune (tests shorten the 30 s give-up).
    TftpSettings& MutableSettings() { return settings_; }

private:
    bool Start(int direction, const std::string& host, const std::string& remoteName,
               const std::string& localPath, int modeCode);
    bool Refuse(const std::string& text);
    void SendNextBlock();
    // The ACK of `block`, built in the retransmission buffer and sent.
    void SendAck(std::uint16_t block);
    // Sends the retransmission buffer as it stands.
    void SendLast();
    void Progress();
    void Finish(Outcome o);
    // Binds the link, trying the next ports when the chosen one is taken.
    int OpenLink(const std::string& host, std::uint16_t localPort);
    void Status(const std::string& t);
    void Counters();

    TftpLink link_;
    TftpView view_;
    TftpSettings settings_;
    TftpState& st_;
    Phase phase_ = Phase::Idle;
    Outcome outcome_ = Outcome::Closed;
    std::string peerAddress_;
    std::uint16_t tidPort_ = 0;
    std::uint16_t staleTid_ = 0; // the port of the read that ended last
    int staleTicksLeft_ = 0;
    std::string lastSent_;       // the packet a retransmission repeats; each block is built in it
    bool receivingShown_ = false; // the status shows the read's " In ricezione..." (shown once, not per block)
    int quietTicks_ = 0;
    int rtoTicks_ = 0;
    int silentTicks_ = 0;        // ticks since the last progress
    int unreachable_ = 0;        // number of an ICMP "unreachable" not yet acted on
    int totalRetransmits_ = 0;
    std::uint16_t localPort_ = 0;
    bool retransmitDue_ = false;
    int dallyLeft_ = 0;
    std::uint64_t totalBytes_ = 0;
    WriteSource source_;
    ReadTarget target_;
};

} // namespace tftp
