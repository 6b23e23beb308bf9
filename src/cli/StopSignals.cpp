#include "cli/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

namespace {

int selfPipe[2] = {-1, -1};
int taken = 0;

// Async-signal-safe: one write() of one byte, errno kept.
void Handler(int signal)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(selfPipe[1], &b, 1);
    errno = saved;
}

void Drain()
{
    unsigned char b[32];
    ssize_t n;
    while ((n = ::read(selfPipe[0], b, sizeof b)) > 0) {
        if (taken != 0)
            continue;
        // The first signal counts; a repeated Ctrl-C while the abort runs
        // changes nothing.
        taken = b[0];
    }
}

} // namespace

void CatchStopSignals()
{
    if (selfPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, selfPipe) != 0)
        return; // no pipe: the signals keep their default action
    // Owned by the application object, which outlives every command.
    auto* notifier = new QSocketNotifier(selfPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Drain(); });
    struct sigaction sa {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int StopRequested() { return taken; }

int ExitForSignal(int signal) { return 128 + signal; }

} // namespace cli
