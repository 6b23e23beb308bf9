// The TFTP engine on a UDP socket control: the link the engine sends through
// and the socket events that feed it. Every host of the engine (the TFTP
// window, the command-line tool) wires its socket this one way.
#pragma once

#include "tftp/TftpEngine.h"

namespace platform {
class SocketControl;
}

namespace tftp {

// open / peerAddress / send / close on `socket`; the socket must outlive the engine.
TftpLink SocketLink(platform::SocketControl& socket);
// The socket's data, error and connect events go to `engine`.
void FeedEngine(platform::SocketControl& socket, TftpEngine& engine);

// One pass of a host's service loop in full flow, after its DoEvents and
// Pass: while the router answers within a few milliseconds, each answer is
// taken straight from the socket (FeedEngine) and the engine's next packet
// follows at once, for at most budgetMs; then events run again. A lock-step
// transfer thus runs one round of the event loop every few milliseconds
// (dozens of blocks), not one per block, and "Abort" still lands within
// them; a router that is slow to answer is waited for in the event loop as
// ever.
void ServeFromSocket(platform::SocketControl& socket, TftpEngine& engine, int budgetMs = 3);

} // namespace tftp
