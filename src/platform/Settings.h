// The few settings a technician may change without rebuilding the tool, and
// the one thing the tool remembers between runs: the router last confirmed.
//
// The settings file is the technician's. FilePath() names it:
// $XDG_CONFIG_HOME/Marbeck/marbeck-config.conf, that is usually
// ~/.config/Marbeck/marbeck-config.conf. The tool only reads it, never
// writes it, so every comment in it stays. A missing file or key gives the
// default. For example:
//
//     [router]
//     address=192.168.1.1
//     loginPassword=VELMAR
//     [serial]
//     COM1=/dev/ttyUSB0
//
// What the tool remembers goes to a state file of its own, StateFilePath():
// $XDG_STATE_HOME/Marbeck/state.conf, that is usually
// ~/.local/state/Marbeck/state.conf (mode 0600, replaced whole at each write).
#pragma once

#include <string>

namespace Settings {

// The settings file's full path (it may not exist).
std::string FilePath();

// The state file's full path (it may not exist).
std::string StateFilePath();

// A value of the settings file, "group/key" (e.g. "router/loginPassword");
// the default when the file or the key is missing.
std::string Value(const std::string& key, const std::string& defaultValue = {});

// The router every window offers:
//   - the router last confirmed in a window (remembered in the state file),
//     unless the settings file's [router] address now holds a value other
//     than the one it held when that router was remembered: an address the
//     technician wrote later counts;
//   - else the settings file's [router] address;
//   - else "192.168.1.1".
std::string RouterAddress();

// Remembers a confirmed router address for every window and the next run
// (the state file; the settings file is left as it is). Blank text is not an
// address and is not remembered. When the state file cannot be written the
// address counts for this run only, and stderr says so once.
void SetRouterAddress(const std::string& address);

// The router login password, [router] loginPassword=...; "VELMAR" when unset.
std::string RouterLoginPassword();

// Tests put a password of their own in (empty string = back to the file).
void OverrideRouterLoginPassword(const std::string& password);

// The device a COM port is mapped to in the file, [serial] COM1=...; empty
// when the file does not map it.
std::string ComPortDevice(int port);

} // namespace Settings
