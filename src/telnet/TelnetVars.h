// The terminal's own public variables. They live outside the frmTelnet
// widget, so they keep their values while the window is unloaded, and writing
// them (as the debug window does with TraceNego) loads nothing.
#pragma once

#include <cstdint>
#include <string>

struct frmTelnetVars {
    inline static std::string HostAddress;
    inline static std::int16_t HostPort = 0;
    inline static bool TraceNego = false;
};
