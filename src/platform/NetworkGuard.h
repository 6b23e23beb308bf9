// The one gate every packet to a router passes: the socket control before it
// connects or binds towards a host, the ICMP echo and the upgrade's UDP echo
// before they send. The tool
// allows every destination; the test programs install a check that allows
// this machine only, so no test can send to a router address such as the
// design default 192.168.1.1 or an address read from a config.txt.
#pragma once

#include <functional>
#include <string>

namespace platform {

// host: as given (an IPv4 address in dots, or a name). True = allowed.
using DestinationCheck = std::function<bool(const std::string& host)>;
// Returns the check it replaces (a test that installs its own for a while
// puts the previous one back).
DestinationCheck SetDestinationCheck(DestinationCheck check);
bool DestinationAllowed(const std::string& host);

} // namespace platform
