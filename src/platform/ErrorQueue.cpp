/*
 * Reads one entry from a socket's IP_RECVERR error queue with recvmsg(MSG_ERRQUEUE) without
 * blocking. It copies the datagram's destination, the extended error and, for errors of ICMP
 * origin, the reporting address into a QueuedError.
 */
#include "platform/ErrorQueue.h"

#include <cstring>
#include <sys/socket.h>

namespace platform {

bool TakeQueuedError(int fd, QueuedError& out)
{
    unsigned char data[1600]; // the offending datagram's start; not kept
    unsigned char control[512];
    // Resetting first leaves offender.sin_family at 0 when the error did not come from ICMP, and
    // leaves out empty on failure.
    out = QueuedError{};
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_name = &out.original;
    msg.msg_namelen = sizeof out.original;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
        return false;
    // The first IP_RECVERR control message wins; when none is found the call returns false, though
    // recvmsg has already taken the entry off the queue.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
            continue;
        auto* ee = reinterpret_cast<sock_extended_err*>(CMSG_DATA(c));
        std::memcpy(&out.error, ee, sizeof out.error);
        if (ee->ee_origin == SO_EE_ORIGIN_ICMP)
            std::memcpy(&out.offender, SO_EE_OFFENDER(ee), sizeof out.offender);
        return true;
    }
    return false;
}

} // namespace platform
