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

} // namespace tftp
