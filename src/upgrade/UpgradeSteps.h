// The firmware upgrade's step machine: one file's dialogue with the router,
// from the login through the restart into load mode, the transfer and the
// flash programming, until the router is operational again.
//
// Plain C++: it reads the shared step words, RxBuffer and the upgrade
// countdown, and acts on the world only through UpgradeIo, so a test drives
// it pass by pass with scripted router text and manual ticks.
#pragma once

#include "app/Module1.h"

#include <functional>
#include <string>

namespace upgrade {

using Module1::I16;

// The upgrade countdown, driven by the window's 100 ms UPGTimer1. Unlike the
// dialogue countdowns it expires when the decreased value is 1, one tick
// earlier: a count of 10 runs out after 9 ticks (about 0.9 s).
struct UpgradeVars {
    inline static I16 UpgTimeoutCount = 0;
    inline static bool UpgTimedOut = false;
    // Set when the current file's run ended without the file going in
    // (transfer failure, login time-out): the start handler sends no later file.
    inline static bool UpgRunFailed = false;
};

void UpgStartTimeout(I16 count);
void UpgStopTimeout();
void UpgTimerTick();

// How a transfer ended, as step 14 needs to know it.
enum class XferOutcome { Done, Failed, Stopped };

// What the step machine does to the world. Every member must be set.
struct UpgradeIo {
    bool serial = true;                                // OptSeriale chosen
    std::function<void(const std::string&)> sendRaw;   // bytes to the serial port or the telnet connection
    std::function<void(const std::string&)> status;    // lbStatUPGQuick
    std::function<void()> captionAvvia;                // StartUPG reads "Avvia" again
    std::function<void()> unloadTerminal;              // telnet: the router restarts, the connection goes
    std::function<void()> loadPing;                    // telnet: the ping window, hidden
    std::function<void()> unloadPing;
    std::function<bool()> ping;                        // one echo to TelnetHost: true when it answered
    std::function<void()> releaseSocketLibrary;        // and WinsockStopped set
    std::function<XferOutcome()> sendFile;             // UpgSendFile: the whole write
    std::function<std::string()> password;             // the router login password
};

// Sends text + CR (UpgSendLine with the caller's carriage return); the line
// goes to the debug log framed, a password masked.
void UpgSendLine(UpgradeIo& io, const std::string& text, bool secret = false);

// The debug trace of a step change ("Upgrade_Click"), made once per pass
// before events are let run.
void UpgradeTrace();

// One pass of the step machine: acts on the current StepUpgrade.
void UpgradeStep(UpgradeIo& io);

} // namespace upgrade
