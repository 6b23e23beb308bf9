// The few settings a technician may change without rebuilding the tool.
//
// They live in an INI file: $XDG_CONFIG_HOME/Marbeck/marbeck-config.conf
// (usually ~/.config/Marbeck/marbeck-config.conf). The file is only read.
#pragma once

#include <string>

namespace Settings {

// The router login password, [router] loginPassword=...; "VELMAR" when unset.
std::string RouterLoginPassword();

// Tests put a password of their own in (empty string = back to the file).
void OverrideRouterLoginPassword(const std::string& password);

} // namespace Settings
