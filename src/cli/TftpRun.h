// One TFTP transfer with the router, hosted without a window: the engine on
// a UDP socket control, its 100 ms tick, and the service loop.
#pragma once

#include "tftp/TftpEngine.h"

#include <string>

namespace cli {

struct TransferResult {
    tftp::Outcome outcome = tftp::Outcome::Closed;
    std::string status;   // the last status text (UTF-8), as the TFTP window shows it
    std::int32_t bytes = 0;
    int exit = 0;         // cli::Exit
};

// The exit status for the way a transfer ended.
int ExitForTransfer(tftp::Outcome outcome);

// settings: the host's texts and time limits; the local ports are left to the
// system (any free port), so that many transfers may run side by side.
TransferResult RunTransfer(bool read, const std::string& router, const std::string& remoteName,
                           const std::string& localPath, int modeCode, tftp::TftpSettings settings = {});

} // namespace cli
