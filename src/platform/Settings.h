// The few settings a technician may change without rebuilding the tool.
//
// They live in one INI file, and FilePath() is the one place that names it:
// $XDG_CONFIG_HOME/Marbeck/marbeck-config.conf, that is usually
// ~/.config/Marbeck/marbeck-config.conf. A missing file or key gives the
// default. For example:
//
//     [router]
//     address=192.168.1.1
//     loginPassword=VELMAR
//     [serial]
//     COM1=/dev/ttyUSB0
#pragma once

#include <string>

namespace Settings {

// The settings file's full path (it may not exist).
std::string FilePath();

// A value of the file, "group/key" (e.g. "router/loginPassword"); the default
// when the file or the key is missing.
std::string Value(const std::string& key, const std::string& defaultValue = {});

// Writes a value into the file (creating it and its folder when missing).
// False when the file cannot be written.
bool SetValue(const std::string& key, const std::string& value);

// The router address last confirmed in a window, [router] address=...;
// "192.168.1.1" when unset. Every window that asks for the router offers it.
std::string RouterAddress();

// Remembers a confirmed router address for every window and the next run.
// Blank text is not an address and is not remembered.
void SetRouterAddress(const std::string& address);

// The router login password, [router] loginPassword=...; "VELMAR" when unset.
std::string RouterLoginPassword();

// Tests put a password of their own in (empty string = back to the file).
void OverrideRouterLoginPassword(const std::string& password);

// The device a COM port is mapped to in the file, [serial] COM1=...; empty
// when the file does not map it.
std::string ComPortDevice(int port);

} // namespace Settings
