#include "platform/NetworkGuard.h"

namespace platform {

namespace {
DestinationCheck check;
}

void SetDestinationCheck(DestinationCheck c) { check = std::move(c); }

bool DestinationAllowed(const std::string& host) { return !check || check(host); }

} // namespace platform
