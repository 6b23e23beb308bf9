// The terminal's own variables. They live outside the frmTelnet widget, so
// they keep their values while the window is unloaded, and writing them (as
// the debug window does with TraceNego) loads nothing.
#pragma once

#include "app/Module1.h"
#include "telnet/TelnetParser.h"

#include <cstdint>
#include <string>

struct frmTelnetVars {
    // Public: read and written by frmTCPIP and Debugp.
    inline static std::string HostAddress;
    inline static std::int16_t HostPort = 0;
    // Negotiation trace on stderr; changes nothing sent. The debug window,
    // which sits below the terminal, sets it through the shared variables.
    inline static bool& TraceNego = Module1::TelnetTraceNego;

    // The connection's state.
    inline static bool InDataArrival = false; // a DataArrival is being processed
    inline static bool Connecting = false;    // a connection was started and not closed since
    inline static bool Connected = false;     // up: Connect came, no Close or Error since
    // Set when the router closed the connection or it failed (refused,
    // unreachable, reset); cleared by the next mOpen_Click. A dialogue that
    // waits on the connection ends at once when it sees this.
    inline static bool ConnectionEnded = false;
    inline static bool CtrlDown = false;      // the Ctrl key is held

    // TelnetState, SbBuf and the negotiation flags carry over from one
    // connection to the next.
    inline static telnet::TelnetParser Nego;
};
