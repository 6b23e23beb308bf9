// Ctrl-C (SIGINT) and SIGTERM during a command that talks to a router: the
// command ends as the windows' "Abort" ends it (the router told, the port
// closed, a half-read file removed) and exits with 128 + the signal's number,
// the shell's convention (130, 143).
//
// The handler only writes the signal's number to a self-pipe; a socket
// notifier on the other end records it from the event loop, where the
// command's own loops see it (StopRequested) and run their abort path.
#pragma once

namespace cli {

// Catches SIGINT and SIGTERM from now on, for the life of the program. A
// command that can stop cleanly calls it before it starts its work; commands
// that do not keep the default (the signal ends them at once).
void CatchStopSignals();

// The signal that asked the program to stop (SIGINT or SIGTERM), 0 when none
// has come yet. Read from the event loop: it turns non-zero once the loop has
// run after the signal.
int StopRequested();

// The exit status for a stop by this signal: 128 + its number.
int ExitForSignal(int signal);

} // namespace cli
