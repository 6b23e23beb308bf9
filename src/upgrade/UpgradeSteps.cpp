#include "upgrade/UpgradeSteps.h"

#include <array>

using namespace Module1;

namespace upgrade {

void UpgStartTimeout(I16 count)
{
    UpgradeVars::UpgTimedOut = false;
    UpgradeVars::UpgTimeoutCount = count;
}

void UpgStopTimeout()
{
    UpgradeVars::UpgTimeoutCount = 0;
    UpgradeVars::UpgTimedOut = false;
}

void UpgTimerTick()
{
    if (UpgradeVars::UpgTimeoutCount > 0) {
        --UpgradeVars::UpgTimeoutCount;
        if (UpgradeVars::UpgTimeoutCount == 1)
            UpgradeVars::UpgTimedOut = true;
    }
    if (UpgradeRunState::DeadlineTicks > 0 && --UpgradeRunState::DeadlineTicks == 0)
        UpgradeRunState::DeadlinePassed = true;
}

void UpgSendLine(UpgradeIo& io, const std::string& text, bool secret)
{
    // The log never holds the password in clear.
    LastCommand = secret ? std::string(text.size(), '*') : text;
    LogText(true, LastCommand);
    io.sendRaw(text + '\r');
}

void UpgradeTrace()
{
    CurStep = StepUpgrade;
    if (CurStep != PrevStep) {
        PrevStep = CurStep;
        LogDebug("Upgrade_Click", StepUpgrade, "");
    }
}

namespace {

void ArmDeadline(int ticks, const char* text)
{
    UpgradeRunState::DeadlineTicks = ticks > 0 ? ticks : 1;
    UpgradeRunState::DeadlineText = text;
    UpgradeRunState::DeadlinePassed = false;
}

void DisarmDeadline()
{
    UpgradeRunState::DeadlineTicks = 0;
    UpgradeRunState::DeadlineText = nullptr;
    UpgradeRunState::DeadlinePassed = false;
}

} // namespace

void UpgradeRunBegin()
{
    UpgradeVars::UpgRunFailed = false;
    UpgradeRunState::PasswordSent = false;
    UpgradeRunState::RouterSeenGone = false;
    ArmDeadline(UpgradeRunState::Bounds.loginTicks, texts::LoginTimeout);
}

namespace {

bool Seen(const char* text) { return RxBuffer.find(text) != std::string::npos; }

void Wait(I16 next)
{
    UpgStartTimeout(10);
    NextStepUpgrade = next;
    StepUpgrade = 32;
}

// The end of a phase: which file was sent is told by the first chosen flag
// still set, and whether another file follows by the flags after it.
void EndPhase(UpgradeIo& io)
{
    struct Phase {
        bool& sent;            // this file's flag
        const bool* next;      // the flag that says another phase follows
        const char* partDone;  // the text when it does
    };
    const Phase phases[] = {{UpgSel1, &UpgSel2, " 1a Fase conclusa. "},
                            {UpgSel2, &UpgSel3, " 2a Fase conclusa. "},
                            {UpgSel3, nullptr, nullptr}};
    // The router is operational again: the danger is over.
    DisarmDeadline();
    io.powerWarning(false);
    for (const Phase& p : phases) {
        if (!p.sent)
            continue;
        p.sent = false;
        if (p.next && *p.next) {
            io.status(p.partDone);
        } else {
            io.status(" Aggiornamento concluso. ");
            io.captionAvvia();
        }
        break;
    }
    NextStepUpgrade = 1000;
    UpgStartTimeout(10);
    StepUpgrade = 32;
}

// The run ends now without any phase text: the status already says why.
// A "do not power off" warning stays: the router's state is not known.
void Fail()
{
    DisarmDeadline();
    UpgradeVars::UpgRunFailed = true;
    UpgStopTimeout();
    StepUpgrade = 1000;
}

// The router's flash messages, shown in the order it printed them. Only the
// text up to each match is dropped, so a later message that came in the same
// read (often "OPERATIONAL mode" right behind "Resetting") is not lost.
void ShowFlashProgress(UpgradeIo& io)
{
    struct Msg { const char* text; const char* status; };
    static const std::array<Msg, 4> msgs{{
        {"Programming F", " Programmazione FLASH... "},
        {"Programming c", " Programmazione completata "},
        {"Verifying", " Verifica FLASH... "},
        {"Resetting", " Reset in corso... "},
    }};
    for (;;) {
        std::size_t best = std::string::npos;
        const Msg* found = nullptr;
        for (const Msg& m : msgs) {
            std::size_t p = RxBuffer.find(m.text);
            if (p < best) {
                best = p;
                found = &m;
            }
        }
        if (!found)
            return;
        io.status(found->status);
        // Each message re-arms the wait for the next one.
        ArmDeadline(UpgradeRunState::Bounds.flashTicks, texts::FlashSilent);
        RxBuffer.erase(0, best + std::char_traits<char>::length(found->text));
    }
}

void Step998(UpgradeIo& io)
{
    if (io.serial) {
        ShowFlashProgress(io);
        // Boot and operating code end when the router is operational again;
        // a configuration ends at once.
        bool boot_or_op = UpgSel1 || UpgSel2;
        if (!boot_or_op) {
            EndPhase(io);
        } else if (Seen("OPERATIONAL mode")) {
            RxBuffer.clear();
            EndPhase(io);
        }
        return;
    }
    // Telnet: the router counts as operational again only once it was seen
    // gone (a ping lost: it programs or resets) and then answers again; an
    // answer before that is the router still up after the transfer.
    if (!UpgradeVars::UpgTimedOut)
        return;
    const bool answered = io.ping();
    if (!answered || !UpgradeRunState::RouterSeenGone) {
        if (!answered && !UpgradeRunState::RouterSeenGone) {
            UpgradeRunState::RouterSeenGone = true;
            ArmDeadline(UpgradeRunState::Bounds.flashTicks, texts::FlashNeverCameBack);
        }
        io.status(" Programmazione e Verifica Flash... ");
        UpgStartTimeout(10);
        return;
    }
    EndPhase(io);
    io.unloadPing();
    UpgXferBusy = true;
    TftpActive = true;
    io.releaseSocketLibrary();
    UpgStartTimeout(10);
}

void RouterActive(UpgradeIo& io)
{
    // The transfer has bounds of its own.
    DisarmDeadline();
    io.status(" Router attivo... ");
    UpgXferBusy = true;
    TftpActive = true;
    io.releaseSocketLibrary();
}

} // namespace

void UpgradeStep(UpgradeIo& io)
{
    // A serial line that failed or went away ends the run at once: nothing
    // more can be said to the router or heard from it.
    if (io.serial && StepUpgrade != 1000 && io.lineLost && io.lineLost()) {
        io.status(texts::LineLost);
        Fail();
        return;
    }
    if (UpgradeRunState::DeadlinePassed && UpgradeRunState::DeadlineText) {
        io.status(UpgradeRunState::DeadlineText);
        Fail();
        return;
    }
    switch (StepUpgrade) {
    case 1:
        if (UpgradeVars::UpgTimedOut) {
            if (io.serial) {
                UpgSendLine(io, "");
                WaitText = ">";
                NextStepUpgrade = 2;
                StepUpgrade = 999;
            } else {
                // The terminal's connection did not come up in time.
                StepUpgrade = 3;
            }
        }
        break;
    case 2:
        io.status(" Avvio procedura...");
        UpgStopTimeout();
        if (io.serial)
            UpgSendLine(io, "login");
        StepUpgrade = 4;
        break;
    case 3:
        // A login that never happened ends the run: nothing was loaded, so no
        // phase may be reported as concluded.
        io.status(" Timeout! Accesso al router fallito");
        Fail();
        break;
    case 4:
        if (Seen("password")) {
            RxBuffer.clear();
            UpgSendLine(io, io.password(), true);
            UpgradeRunState::PasswordSent = true;
            NextStepUpgrade = 5;
            StepUpgrade = 13;
        }
        if (Seen("^C")) {
            RxBuffer.clear();
            UpgSendLine(io, "");
            StepUpgrade = 16;
        }
        if (Seen("terminal type:")) {
            RxBuffer.clear();
            UpgSendLine(io, "ansi");
            NextStepUpgrade = 5;
            StepUpgrade = 13;
        }
        break;
    case 5:
        // Logged in: the menu commands go on the countdown alone.
        DisarmDeadline();
        RxBuffer.clear();
        UpgSendLine(io, "Configuration");
        Wait(6);
        break;
    case 6:
        RxBuffer.clear();
        UpgSendLine(io, "Access");
        Wait(7);
        break;
    case 7:
        RxBuffer.clear();
        UpgSendLine(io, "Load_FLASH");
        Wait(8);
        break;
    case 8:
        RxBuffer.clear();
        UpgSendLine(io, "Network none");
        UpgStartTimeout(10);
        StepUpgrade = 11;
        break;
    case 11:
        // From here until the router is operational again it must not lose power.
        io.powerWarning(true);
        UpgradeRunState::RouterSeenGone = false;
        ArmDeadline(UpgradeRunState::Bounds.restartTicks, io.serial ? texts::NoLoadMode : texts::NeverWentDown);
        io.status(" Avviato restart router... ");
        if (!io.serial) {
            io.unloadTerminal();
            io.loadPing();
            UpgStartTimeout(10);
        } else {
            io.status(" Router in fase di RESTART... ");
        }
        StepUpgrade = 12;
        break;
    case 12:
        if (io.serial) {
            if (Seen("Load mode")) {
                RxBuffer.clear();
                RouterActive(io);
                UpgStartTimeout(10);
                StepUpgrade = 14;
            }
        } else if (UpgradeVars::UpgTimedOut) {
            // Load mode is proven by a ping lost (the router went down) and
            // then one answered; an answer before any loss is the router not
            // yet restarted, or not restarting at all.
            UpgradeVars::UpgTimedOut = false;
            const bool answered = io.ping();
            if (!answered) {
                if (!UpgradeRunState::RouterSeenGone) {
                    UpgradeRunState::RouterSeenGone = true;
                    ArmDeadline(UpgradeRunState::Bounds.restartTicks, texts::NeverCameBack);
                }
                io.status(" Router in fase di RESTART... ");
            } else if (UpgradeRunState::RouterSeenGone) {
                io.unloadPing();
                RouterActive(io);
                StepUpgrade = 14;
            }
            UpgStartTimeout(10);
        }
        break;
    case 13:
        // A router that asks for the password again refused it.
        if (UpgradeRunState::PasswordSent && Seen("password")) {
            io.status(texts::LoginRefused);
            Fail();
            break;
        }
        if (Seen("MAIN")) {
            WaitText = ">";
            StepUpgrade = 999;
        }
        if (Seen("^C")) {
            if (Seen("MAIN")) {
                WaitText = ">";
                StepUpgrade = 999;
            } else {
                UpgSendLine(io, "");
                WaitText = ">";
                StepUpgrade = 16;
            }
        }
        break;
    case 14:
        if (UpgradeVars::UpgTimedOut) {
            UpgradeVars::UpgTimedOut = false;
            StepUpgrade = 998;
            XferOutcome r = io.sendFile();
            if (r != XferOutcome::Done) {
                // The file did not go in (or the window is going): no flash
                // phase follows, and no success may be reported. The transfer
                // left its own status text, unless the serial line went.
                if (io.serial && io.lineLost && io.lineLost())
                    io.status(texts::LineLost);
                Fail();
                break;
            }
            UpgradeRunState::RouterSeenGone = false;
            ArmDeadline(UpgradeRunState::Bounds.flashTicks,
                        io.serial ? texts::FlashSilent : texts::FlashNeverWentDown);
            if (!io.serial) {
                io.loadPing();
                UpgStartTimeout(10);
            }
        }
        break;
    case 16:
        if (Seen("terminal type:")) {
            RxBuffer.clear();
            UpgSendLine(io, "ansi");
            NextStepUpgrade = 5;
            StepUpgrade = 13;
        }
        break;
    case 32:
        if (UpgradeVars::UpgTimedOut)
            StepUpgrade = NextStepUpgrade;
        break;
    case 998:
        Step998(io);
        break;
    case 999:
        if (!WaitText.empty() && Seen(WaitText.c_str()))
            StepUpgrade = NextStepUpgrade;
        if (Seen("terminal type:")) {
            RxBuffer.clear();
            UpgSendLine(io, "ansi");
            UpgStartTimeout(10);
            StepUpgrade = 1;
        }
        break;
    default:
        break;
    }
}

} // namespace upgrade
