/*
 * Keeps the one process-wide destination check; while it is empty every host is allowed.
 */
#include "platform/NetworkGuard.h"

#include <utility>

namespace platform {

namespace {
DestinationCheck check;
}

// Returns the previous check, so a caller can put it back later.
DestinationCheck SetDestinationCheck(DestinationCheck c) { return std::exchange(check, std::move(c)); }

bool DestinationAllowed(const std::string& host) { return !check || check(host); }

} // namespace platform
