// The error queue of a datagram socket (IP_RECVERR): the ICMP errors and
// local errors the system reported for datagrams this socket sent. The TFTP
// socket and the ICMP echo read it the same way.
#pragma once

#include <ctime> // timespec, which linux/errqueue.h uses
#include <netinet/in.h>
#include <linux/errqueue.h>

namespace platform {

struct QueuedError {
    sockaddr_in original{};      // where the datagram that caused it went
    sock_extended_err error{};   // origin (ICMP or local), errno, ICMP type and code
    sockaddr_in offender{};      // who reported it (ICMP); sin_family 0 when unknown
};

// Takes the next entry of the socket's error queue without waiting. False
// when the queue is empty (or holds nothing of IP_RECVERR).
bool TakeQueuedError(int fd, QueuedError& out);

} // namespace platform
