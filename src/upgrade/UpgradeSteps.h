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

// The limits of the run's waits on the router, in ticks of UPGTimer1 (100 ms).
// Each wait that depends on the router arms one deadline with the status that
// names it; a deadline that runs out ends the run with that status.
//   login    from the start to the main menu (both controls)
//   restart  telnet: the router must stop answering pings within this after
//            the restart command, and answer again within this after it was
//            seen gone; serial: "Load mode" within this after the command
//   flash    telnet: the same two waits after the transfer; serial: each flash
//            message (and "OPERATIONAL mode") within this after the one before
struct UpgradeBounds {
    int loginTicks = 300;      // 30 s
    int restartTicks = 1200;   // 2 min
    int flashTicks = 6000;     // 10 min
};

// The state of one run beyond the shared step words.
struct UpgradeRunState {
    inline static UpgradeBounds Bounds;
    inline static int DeadlineTicks = 0;        // 0 = no deadline armed
    inline static const char* DeadlineText = nullptr;
    inline static bool DeadlinePassed = false;
    inline static bool PasswordSent = false;    // the login password went out
    inline static bool RouterSeenGone = false;  // telnet: a ping was lost in this wait
};

// The statuses of the waits that can end a run.
namespace texts {
inline constexpr const char* LoginTimeout = " Timeout! Accesso al router fallito";
inline constexpr const char* LoginRefused = " Password di accesso errata (impostazione loginPassword)";
inline constexpr const char* LineLost = " Linea seriale interrotta";
inline constexpr const char* NeverWentDown = " Errore: il router non si è riavviato (risponde sempre al ping)";
inline constexpr const char* NeverCameBack = " Timeout! Il router non risponde dopo il restart";
inline constexpr const char* NoLoadMode = " Timeout! Il router non è entrato in modo di caricamento";
inline constexpr const char* FlashNeverWentDown =
    " Errore: fine della programmazione non vista (il router risponde sempre al ping)";
inline constexpr const char* FlashNeverCameBack = " Timeout! Il router non torna operativo dopo la programmazione";
inline constexpr const char* FlashSilent = " Timeout! Il router non risponde durante la programmazione FLASH";
} // namespace texts

// Begins a run: clears the run state and arms the login deadline.
void UpgradeRunBegin();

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
    std::function<bool()> lineLost;                    // serial: the line failed or went away
    std::function<void(bool)> powerWarning;            // the "do not power off" warning on / off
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
