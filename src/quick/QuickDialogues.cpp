/*
 * Runs the router dialogues as step machines over a shared step word. Each pass, Dialogue::Act
 * checks for a dropped link, a refused login and the step's time limit, then calls the subclass's
 * Step, which matches text in RxBuffer, sends the next menu command and moves the step. ConfigPass
 * walks the security and call set-up menus to write, read or verify the user id, both secrets and
 * the ISDN number; IsdnCallTest dials a remote number, enabling Link 2 for the call when asked;
 * IspTest places a manual call from the remote site set-up menu. Hosts are reached only through
 * DialogueIo callbacks, and each ending sets step 1000.
 */
#include "quick/QuickDialogues.h"

#include "platform/Settings.h"

#include <algorithm>
#include <utility>

namespace quick {

using namespace Module1;

namespace {

const char* const kCR = "\r";
const char* const kTimeout = " Timeout! Accesso al router fallito";
const char* const kNoAnswer = " Nessuna risposta dal router";
const char* const kRefused = " Connessione rifiutata dal router";
const char* const kClosed = " Connessione chiusa dal router";
const char* const kLoginRefused = " Password di accesso errata (impostazione loginPassword)";
const char* const kSecurityPath =
    "configuration WAN_set-up remote_site_set-up edit_remote_site 1 Security_parameters ";
const char* const kCallSetUpPath = "connection_set-up ISDN_call_set-up ";
const char* const kLink2Operation = "configuration WAN_set-up Link_set-up 2 link_operation ";

} // namespace

// A 1-based search: returns the 1-based position, or 0 when not found or beyond 32767, the I16
// range. Example: InStr(1, "abc", "c") finds index 2 and returns 3; a start of 0 counts as 1.
I16 InStr(std::size_t start, const std::string& haystack, const std::string& needle)
{
    if (start < 1)
        start = 1;
    // A start of size + 1 is still allowed: an empty needle there returns size + 1.
    if (start > haystack.size() + 1)
        return 0;
    const std::size_t pos = haystack.find(needle, start - 1);
    if (pos == std::string::npos || pos + 1 > 32767)
        return 0;
    return I16(pos + 1);
}

// Drops bytes below 32 and DEL, so a typed value cannot carry its own CR or Tab, which the menus
// take as commands; bytes from 128 up pass.
std::string MenuValue(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char u = (unsigned char)c;
        if (u >= 32 && u != 127)
            out += c;
    }
    return out;
}

// Skips spaces, one optional colon and more spaces, then takes the text up to the next double
// space, trailing spaces trimmed. Example: row "User name : bob  Other", from just past "User
// name", gives "bob"; single spaces inside a value are kept.
std::string FieldValue(const std::string& row, std::size_t from)
{
    std::size_t i = std::min(from, row.size());
    while (i < row.size() && row[i] == ' ')
        ++i;
    if (i < row.size() && row[i] == ':') {
        ++i;
        while (i < row.size() && row[i] == ' ')
            ++i;
    }
    std::size_t end = row.find("  ", i);
    if (end == std::string::npos)
        end = row.size();
    while (end > i && row[end - 1] == ' ')
        --end;
    return row.substr(i, end - i);
}

// An expected "*" accepts an asterisk run of any length, so a masked secret matches whatever its
// length; an empty field never does.
bool FieldShows(const std::string& field, const std::string& expected)
{
    if (expected == "*")
        return !field.empty() && field.find_first_not_of('*') == std::string::npos;
    return field == expected;
}

// Lines are separated by CR; the host reads the text as UTF-8.
std::string Link2QuestionText()
{
    return "Abilitare Link 2?\r"
           "\r"
           "- Se si intende effettuare una chiamata in LOOP (dal canale B1 al B2 della stessa "
           "borchia ISDN)\r"
           "  \xC3\xA8 necessario abilitare il Link2,\r"
           "- Per chiamate verso l'esterno non \xC3\xA8 necessario abilitare il Link 2";
}

// ---- the engine every dialogue shares ---------------------------------------

Dialogue::Dialogue(I16& stepWord, DialogueIo io, Limits limits)
    : step_(stepWord), io_(std::move(io)), limits_(limits),
      loginPassword_(Settings::RouterLoginPassword())
{
}

// The real login password goes to the router; when logged is true the log gets kMaskedSecret
// instead, otherwise the send is not logged at all.
void Dialogue::SendLogin(bool logged)
{
    LastCommand = loginPassword_ + kCR;
    const std::string masked = kMaskedSecret + kCR;
    Send(LastCommand, logged ? &masked : nullptr);
    // What the router says from here on decides whether it took the password.
    loginPending_ = true;
    // Marks where the reply starts, so LoginRefused looks only at text after the password went
    // out.
    loginReplyFrom_ = RxBuffer.size();
    // A router that echoed the password would put it in the log: what comes
    // back until the main menu is not written.
    MuteEcho();
}

// The failure text of any timed step a subclass does not name.
std::string Dialogue::WaitFailText(I16) const { return kNoAnswer; }

// A step change is traced once when TracesSteps holds; the FoundPos globals are zeroed each pass
// so no match carries into the next.
void Dialogue::BeginPass()
{
    if (TracesSteps()) {
        CurStep = step_;
        if (CurStep != PrevStep) {
            PrevStep = CurStep;
            WithOwnRecords([&] { LogDebug("QuickTest_Click", CurStep, ""); });
        }
    }
    FoundPos = FoundPos2 = FoundPos3 = FoundPos4 = 0;
}

void Dialogue::Act(std::int64_t nowMs)
{
    now_ = nowMs;
    // enteredAt_ restarts whenever the step word changed since the last Act, including a change
    // from outside such as "Disconnetti" writing 12, so each step's limit counts from its entry.
    if (step_ != seenStep_) {
        seenStep_ = step_;
        enteredAt_ = nowMs;
    }
    if (Done())
        return;
    // Skipped once this dialogue unloaded the terminal itself or the step is an ending one, so
    // ending steps still run to completion.
    if (!terminalGone_ && !Ending(step_) && io_.linkDown && io_.linkDown()) {
        // A refused or dropped connection will not come back: say so now
        // rather than after a countdown that cannot end any other way.
        Fail(step_ == 1 ? kRefused : kClosed);
        return;
    }
    if (LoginRefused()) {
        Fail(kLoginRefused);
        return;
    }
    // Example: a 10000 ms limit on a step entered at 3000 fails on the first pass at or after
    // 13000; a limit of 0 waits without end.
    const std::int64_t limit = WaitLimit(step_);
    if (limit > 0 && nowMs - enteredAt_ >= limit) {
        Fail(WaitFailText(step_));
        return;
    }
    Step();
}

// Settles once per login: whichever of "MAIN" or the password prompt appears first after the reply
// start decides, and loginPending_ is cleared either way.
bool Dialogue::LoginRefused()
{
    if (!loginPending_)
        return false;
    if (loginReplyFrom_ > RxBuffer.size())
        loginReplyFrom_ = 0; // the buffer was emptied since
    // The main menu means the password was taken; the password prompt again
    // means it was not, and asking once more would only be refused again.
    const std::size_t main = RxBuffer.find("MAIN", loginReplyFrom_);
    const std::size_t again = RxBuffer.find("password:", loginReplyFrom_);
    // Both found, the earlier one wins: a menu before a second prompt means the login was taken.
    if (main != std::string::npos && (again == std::string::npos || main < again)) {
        loginPending_ = false;
        return false;
    }
    if (again == std::string::npos)
        return false;
    loginPending_ = false;
    loginWasRefused_ = true;
    return true;
}

// Ends from outside with no status: logging restored, log closed, terminal unloaded; a second call
// does nothing.
void Dialogue::Abort()
{
    if (Done())
        return;
    UnmuteEcho();
    LogClose();
    UnloadTerminal();
    step_ = 1000;
}

bool Dialogue::Has(const std::string& text) const { return InStr(1, RxBuffer, text) != 0; }

// labelPos is 1-based, so from is the 1-based position just past the label. Example: "Link
// operation", 14 characters, at position 5 gives from 19, and the search begins at position 20.
I16 Dialogue::FoundAfter(I16 labelPos, const std::string& label, const std::string& text) const
{
    if (labelPos <= 0)
        return 0;
    // Only the label's own line counts: a word further down the screen
    // (another setting's "enabled") must not decide.
    const std::size_t from = std::size_t(labelPos) + label.size(); // 1-based, just past the label
    // The line is cut from the buffer's start, so the positions returned are still buffer
    // positions.
    const std::size_t end = RxBuffer.find('\r', from - 1);
    const std::string line = end == std::string::npos ? RxBuffer : RxBuffer.substr(0, end);
    return InStr(from + 1, line, text);
}

// Prefers the screen model's rows, where the router drew each field; without screenRows RxBuffer
// is split at each CR. Returns nullopt when no row holds the label.
std::optional<std::string> Dialogue::ValueBehind(const std::string& label) const
{
    std::vector<std::string> rows;
    if (io_.screenRows) {
        rows = io_.screenRows();
    } else {
        // Runs to size inclusive, so text after the last CR, or an empty buffer, still gives a
        // row.
        for (std::size_t start = 0; start <= RxBuffer.size();) {
            std::size_t end = RxBuffer.find('\r', start);
            if (end == std::string::npos)
                end = RxBuffer.size();
            rows.push_back(RxBuffer.substr(start, end - start));
            start = end + 1;
        }
    }
    // The first row that shows the label is the label's row.
    for (const std::string& row : rows) {
        const std::size_t at = row.find(label);
        if (at != std::string::npos)
            return FieldValue(row, at + label.size());
    }
    return std::nullopt;
}

bool Dialogue::ShownBehind(const std::string& label, const std::string& expected) const
{
    const std::optional<std::string> field = ValueBehind(label);
    return field && FieldShows(*field, expected);
}

// A text equal to the last one is passed to the host once; the first text always goes through,
// even an empty one.
void Dialogue::Status(const std::string& text)
{
    if (statusShown_ && text == lastStatus_)
        return;
    lastStatus_ = text;
    statusShown_ = true;
    if (io_.status)
        io_.status(text);
}

void Dialogue::Enable(Button b, bool on)
{
    if (io_.enable)
        io_.enable(b, on);
}

void Dialogue::Send(const std::string& bytes, const std::string* logText)
{
    if (io_.send)
        io_.send(bytes);
    if (logText)
        WithOwnRecords([&] { LogText(true, *logText); });
}

// Empties RxBuffer first, so later matches see only this command's reply. LastCommand keeps the
// real bytes while the log gets logAs or, for a secret, the masked text; a secret also mutes the
// echo until a later UnmuteEcho.
void Dialogue::SendCommand(const std::string& bytes, I16 pause, bool secret, const char* logAs)
{
    RxBuffer.clear();
    LastCommand = bytes;
    std::string logged = logAs ? std::string(logAs) : bytes;
    if (secret) {
        // The record keeps its framing and line end; the value stays out of LOG.TXT.
        logged = kMaskedSecret + kCR;
    }
    Send(bytes, &logged);
    StartTimer3(pause);
    if (secret)
        MuteEcho();
}

// Once only; the flag also stops Act's link-down check, since the link is then down by this
// dialogue's own doing.
void Dialogue::UnloadTerminal()
{
    if (terminalGone_)
        return;
    terminalGone_ = true;
    if (io_.unloadTerminal)
        io_.unloadTerminal();
}

void Dialogue::CloseLogAndTerminal()
{
    UnmuteEcho();
    LogClose();
    UnloadTerminal();
}

// Nested mutes do nothing, so the saved value is always the one from before the first mute.
void Dialogue::MuteEcho()
{
    if (muted_)
        return;
    muted_ = true;
    savedLogEnabled_ = LogEnabled;
    LogEnabled = false;
}

void Dialogue::WithOwnRecords(const std::function<void()>& write)
{
    // The dialogue's own records (framed commands, step trace) are written
    // while the received text is muted.
    if (!muted_) {
        write();
        return;
    }
    LogEnabled = savedLogEnabled_;
    write();
    LogEnabled = false;
}

void Dialogue::UnmuteEcho()
{
    if (!muted_)
        return;
    muted_ = false;
    LogEnabled = savedLogEnabled_;
}

// ---- "Invia" / "Invia Default" ---------------------------------------------

ConfigPass::Values ConfigPass::SendValues(bool defaults, const std::string& user,
                                          const std::string& password, const std::string& isdn)
{
    // Defaults: a fixed user id and "none" for both secrets and the number.
    if (defaults)
        return {"LLIOKAE3", "none", "none", "none"};
    // The PAP password and the CHAP secret always receive the same value.
    return {MenuValue(user), MenuValue(password), MenuValue(password), MenuValue(isdn)};
}

ConfigPass::ConfigPass(Mode mode, bool defaults, Values values, DialogueIo io, Limits limits)
    : Dialogue(StepQuickConfig, std::move(io), limits), mode_(mode), defaults_(defaults),
      values_(std::move(values))
{
}

void ConfigPass::Start()
{
    step_ = 1;
    // The status names the mode, so the verify pass replaces the send pass's last text at once.
    Status(mode_ == Sending     ? " Invio parametri..."
           : mode_ == Reading ? " Lettura parametri..."
                              : " Verifica parametri...");
    // The router gets 5 s to accept the connection, as in the two tests.
    StartTimer1(50);
}

// Compared with what the boxes show now, cleaned as the sent values were; without expectedUser the
// sent value itself.
std::string ConfigPass::ExpectedUser() const
{
    if (defaults_)
        return "LLIOKAE3";
    return io_.expectedUser ? MenuValue(io_.expectedUser()) : values_.user;
}

std::string ConfigPass::ExpectedIsdn() const
{
    if (defaults_)
        return "none";
    return io_.expectedIsdn ? MenuValue(io_.expectedIsdn()) : values_.isdn;
}

// Steps 4, 8, 22 and 999 wait for the router; 10 to 19 are limited only when reading or verifying,
// since in the send pass they send rather than wait.
std::int64_t ConfigPass::WaitLimit(I16 step) const
{
    switch (step) {
    case 4: case 8: case 22: case 999:
        return limits_.routerAnswerMs;
    case 10: case 11: case 12: case 13: case 14: case 15: case 18: case 19:
        return mode_ != Sending ? limits_.verifyFieldMs : 0;
    default:
        return 0;
    }
}

std::string ConfigPass::WaitFailText(I16 step) const
{
    if (mode_ == Reading) {
        switch (step) {
        case 10: case 11: return " Lettura User Id fallita!";
        case 12: case 13: return " Lettura Password PAP fallita!";
        case 14: case 15: return " Lettura Password CHAP fallita!";
        case 18: case 19: return " Lettura Numero ISDN fallita!";
        default: break;
        }
    }
    if (mode_ == Verifying) {
        switch (step) {
        case 10: case 11: return " Verifica User Id fallita!";
        case 12: case 13: return " Verifica Password PAP fallita!";
        case 14: case 15: return " Verifica Password CHAP fallita!";
        case 18: case 19: return " Verifica Numero ISDN fallita!";
        default: break;
        }
    }
    return Dialogue::WaitFailText(step);
}

void ConfigPass::Fail(const std::string& statusText)
{
    Status(statusText);
    CloseLogAndTerminal();
    step_ = 1000;
}

// Only a verify pass switches "Prova ISP" on; a send pass finishes without a status of its own,
// leaving its last progress text shown.
void ConfigPass::Finish()
{
    if (mode_ == Verifying) {
        Status(" Verifica parametri corretta");
        Enable(Button::QuickTestISP, true);
        verified_ = true;
    } else if (mode_ == Reading) {
        Status(" Lettura parametri completata");
        shown_.read = true;
    }
    CloseLogAndTerminal();
    step_ = 1000;
}

// Handles the steps every mode shares and passes the rest to StepSend or StepVerify. A menu
// command flows: step 22 waits for the menu title in WaitText2, 999 for the prompt in WaitText, 20
// for countdown 3, then NextStepQuick.
void ConfigPass::Step()
{
    switch (step_) {
    case 1:
        if (TimerExpired1)
            step_ = 3;
        return;
    case 2:
        // The banner is written even while received text is muted.
        WithOwnRecords([&] {
            LogText(true, mode_ == Sending ? " **** SENDING **** "
                          : mode_ == Reading ? "**** READING ****"
                                             : "**** VERIFYING ****");
        });
        step_ = 4;
        return;
    // Reached only when countdown 1 ran out while still on step 1.
    case 3:
        Status(kTimeout);
        CloseLogAndTerminal();
        step_ = 1000;
        return;
    case 4:
        if (Has("password:")) {
            SendLogin(true);
            step_ = 8;
        }
        return;
    case 8:
        if (Has("MAIN")) {
            // Received text is logged again only once the main menu follows the password.
            UnmuteEcho();
            step_ = 9;
        }
        return;
    case 20:
        if (TimerExpired3) {
            WithOwnRecords([&] { LogText(true, "Wait T2"); });
            step_ = NextStepQuick;
        }
        return;
    case 21:
        Finish();
        return;
    case 22:
        // Both waits arm countdown 3 at 0.5 s, so step 20 always pauses after the prompt.
        if (Has(WaitText2)) {
            StartTimer3(5);
            WaitText = ">";
            step_ = 999;
        }
        return;
    case 999:
        if (Has(WaitText)) {
            // A secret value's echo stays out of the log until this prompt shows.
            UnmuteEcho();
            StartTimer3(5);
            step_ = 20;
        }
        return;
    default:
        break;
    }
    if (mode_ == Sending)
        StepSend();
    else
        StepVerify();
}

// keyword sends a menu keyword and waits for "Enter :"; value sends a value and CR, a secret one
// masked in the log, then waits for ">"; path sends a menu path and waits for the menu title
// through step 22. Each names the step after its wait in NextStepQuick.
void ConfigPass::StepSend()
{
    auto keyword = [&](const char* status, const char* kw, I16 next) {
        Status(status);
        SendCommand(kw);
        WaitText = "Enter :";
        NextStepQuick = next;
        step_ = 999;
    };
    auto value = [&](const char* status, const std::string& v, bool secret, I16 next) {
        Status(status);
        SendCommand(v + kCR, 5, secret);
        WaitText = ">";
        NextStepQuick = next;
        step_ = 999;
    };
    auto path = [&](const char* status, const std::string& bytes, const char* title, I16 next,
                    I16 pause, const char* logAs) {
        Status(status);
        SendCommand(bytes, pause, false, logAs);
        WaitText2 = title;
        NextStepQuick = next;
        step_ = 22;
    };
    switch (step_) {
    case 9:
        path(" Invio User Id in corso.", kSecurityPath, "SECURITY PARAMETERS MENU", 10, 5, nullptr);
        break;
    case 10: keyword(" Invio User Id in corso..", "Outgoing_user_name ", 11); break;
    case 11: value(" Invio User Id in corso...", values_.user, false, 12); break;
    case 12: keyword(" Invio Password PAP in corso.", "Outgoing_PAP_password ", 13); break;
    case 13: value(" Invio Password PAP in corso...", values_.pap, true, 14); break;
    case 14: keyword(" Invio Password CHAP in corso.", "Outgoing_CHAP_secret ", 15); break;
    case 15: value(" Invio Password CHAP in corso...", values_.chap, true, 16); break;
    case 16:
        // Tab, logged as TAB with a 1 s pause, goes back to the remote site 1 menu before the call
        // set-up path.
        path(" Invio Numero ISDN in corso.", "\t", "REMOTE SITE 1 MENU", 17, 10, "TAB");
        break;
    case 17:
        path(" Invio Numero ISDN in corso.", kCallSetUpPath, "CALL SET-UP MENU", 18, 5, nullptr);
        break;
    case 18: keyword(" Invio Numero ISDN in corso..", "ISDN_number ", 19); break;
    // The number is the last value; step 21 finishes the pass.
    case 19: value(" Invio Numero ISDN in corso...", values_.isdn, false, 21); break;
    default:
        break; // other step numbers do nothing
    }
}

void ConfigPass::StepVerify()
{
    // Each label, then its value behind it; the checks of the security screen
    // are spaced by countdown 1 (0.5 s each).
    auto label = [&](const char* status, const char* text, bool spaced, I16 next) {
        Status(status);
        // p is the label's 1-based position; a spaced label also waits for countdown 1, armed by
        // the value before it.
        const I16 p = InStr(1, RxBuffer, text);
        if (p && (!spaced || TimerExpired1)) {
            FoundPos = p;
            labelPos_ = p;
            label_ = text;
            StartTimer1(5);
            step_ = next;
        }
    };
    // The value is read where the router shows it: on the label's row of
    // the screen, whole. The reading pass takes whatever the row shows.
    auto value = [&](const char* status, const std::string& expected, bool spaced, I16 next) {
        Status(status);
        std::optional<std::string> taken;
        if (mode_ == Reading)
            taken = ValueBehind(label_);
        // Reading accepts whatever the row shows; verifying demands the expected value.
        const bool shown = mode_ == Reading ? taken.has_value() : ShownBehind(label_, expected);
        if (shown && (!spaced || TimerExpired1)) {
            if (taken) {
                // Steps 11, 13 and 15 fill user, PAP and CHAP; any other step here, which can only
                // be 19, fills the number.
                std::string* into = step_ == 11 ? &shown_.user
                                    : step_ == 13 ? &shown_.pap
                                    : step_ == 15 ? &shown_.chap
                                                  : &shown_.isdn;
                *into = *taken;
            }
            FoundPos2 = labelPos_;
            if (spaced)
                StartTimer1(5);
            step_ = next;
        }
    };
    // After a default send the router shows "none" for each secret; after a typed send, any run of
    // asterisks.
    const std::string secretShown = defaults_ ? "none" : "*";
    switch (step_) {
    case 9:
        Status(" Verifica User Id in corso.");
        SendCommand(kSecurityPath);
        WaitText2 = "SECURITY PARAMETERS MENU";
        NextStepQuick = 10;
        step_ = 22;
        break;
    case 10: label(" Verifica User Id in corso..", "Outgoing user name", false, 11); break;
    case 11: value(" Verifica User Id in corso...", ExpectedUser(), true, 12); break;
    case 12: label(" Verifica Password PAP in corso.", "Outgoing PAP password", true, 13); break;
    case 13: value(" Verifica Password PAP in corso...", secretShown, true, 14); break;
    case 14: label(" Verifica Password CHAP in corso.", "Outgoing CHAP secret", true, 15); break;
    case 15: value(" Verifica Password CHAP in corso...", secretShown, true, 16); break;
    case 16:
        Status(" Verifica Numero ISDN in corso");
        SendCommand("\t", 5, false, "TAB");
        WaitText2 = "REMOTE SITE 1 MENU";
        NextStepQuick = 17;
        step_ = 22;
        break;
    case 17:
        Status(" Verifica Numero ISDN in corso.");
        SendCommand(kCallSetUpPath);
        WaitText2 = "CALL SET-UP MENU";
        NextStepQuick = 18;
        step_ = 22;
        break;
    case 18: {
        Status(" Verifica Numero ISDN in corso..");
        // Unlike the security screen, the number's label is not spaced by countdown 1 and sets no
        // FoundPos.
        const I16 p = InStr(1, RxBuffer, "ISDN number");
        if (p) {
            labelPos_ = p;
            label_ = "ISDN number";
            step_ = 19;
        }
        break;
    }
    case 19: value(" Verifica Numero ISDN in corso...", ExpectedIsdn(), false, 21); break;
    default:
        break;
    }
}

// ---- "Connetti": the ISDN call test ------------------------------------------

IsdnCallTest::IsdnCallTest(DialogueIo io, Limits limits)
    : Dialogue(StepQuickTest, std::move(io), limits)
{
}

// RxBuffer is emptied so text from an earlier session cannot match; the connect countdown is 5 s
// as in the config pass.
void IsdnCallTest::Start()
{
    step_ = 1;
    RxBuffer.clear();
    Enable(Button::QuickTest, false);
    StartTimer1(50);
}

std::int64_t IsdnCallTest::WaitLimit(I16 step) const
{
    switch (step) {
    case 4: case 7: case 8: case 14: case 17: case 18: case 999:
        return limits_.routerAnswerMs;
    default:
        // 10 has its own 18 s; 11 is a call that is up, which the user ends.
        return 0;
    }
}

// Goes to 998 rather than 1000, so the next pass still closes the log and unloads the terminal.
void IsdnCallTest::Fail(const std::string& statusText)
{
    Status(statusText);
    Enable(Button::QuickDisc, false);
    Enable(Button::QuickTest, true);
    step_ = 998;
}

void IsdnCallTest::Step()
{
    switch (step_) {
    case 1:
        if (TimerExpired1)
            step_ = 3;
        break;
    case 2:
        step_ = 4;
        break;
    case 3:
        Status(kTimeout);
        step_ = 998;
        break;
    case 4:
        if (Has("password:")) {
            RxBuffer.clear();
            // The login is sent unlogged; after "MAIN" and the ">" prompt the test goes on to 16.
            SendLogin(false);
            NextStepQuick = 16;
            step_ = 8;
        }
        break;
    case 8:
        if (Has("MAIN")) {
            UnmuteEcho();
            WaitText = ">";
            step_ = 999;
        }
        break;
    case 999:
        if (Has(WaitText))
            step_ = NextStepQuick;
        break;
    case 16:
        Send("configuration WAN_set-up Link_set-up 2" + std::string(kCR));
        Status(" Verifica abilitazione Link 2");
        step_ = 17;
        break;
    case 17:
        labelPos_ = InStr(1, RxBuffer, "Link operation");
        if (labelPos_) {
            FoundPos = labelPos_;
            step_ = 18;
        }
        break;
    case 18: {
        // The state is the first of the two words behind the label: a word
        // further down the screen (another setting's "enabled") must not decide.
        const std::string label = "Link operation";
        const I16 en = FoundAfter(labelPos_, label, "enabled");
        const I16 dis = FoundAfter(labelPos_, label, "disabled");
        // Example: enabled at 30 and disabled not found means on; with both found, the one nearer
        // the label decides.
        if (en && (!dis || en < dis)) {
            RxBuffer.clear();
            // Link 2 already on: "=" and, once step 8 sees "MAIN", straight to 5.
            Send(std::string("=") + kCR);
            NextStepQuick = 5;
            step_ = 8;
        } else if (dis) {
            Status(" Link 2 disabilitato");
            step_ = 19;
        }
        break;
    }
    case 19:
        // Without an askLink2 callback the answer is 7; only 6 leads to enabling the link in step
        // 21.
        MsgAnswer = I16(io_.askLink2 ? io_.askLink2() : 7);
        step_ = 20;
        break;
    case 20:
        if (MsgAnswer == 6) {
            Send(std::string("=") + kCR);
            NextStepQuick = 21;
        } else {
            RxBuffer.clear();
            Send(std::string("=") + kCR);
            NextStepQuick = 5;
        }
        step_ = 8;
        break;
    case 21:
        Status(" Abilitazione temporanea Link 2");
        LastCommand = kLink2Operation;
        Send(LastCommand);
        WaitText = "enable/disable link";
        NextStepQuick = 23;
        step_ = 999;
        break;
    case 23:
        Send(std::string("yes") + kCR);
        // Recorded so the disconnect path at 14 switches Link 2 off again through 24, 26 and 25.
        Link2TempOn = true;
        WaitText = ">";
        NextStepQuick = 22;
        step_ = 999;
        break;
    case 22:
        Send(std::string("=") + kCR);
        NextStepQuick = 5;
        step_ = 8;
        break;
    case 5:
        RxBuffer.clear();
        Send(std::string("Quick start") + kCR);
        // A 1 s wait on countdown 3 in step 15 between "Quick start" and "Direct dial".
        StartTimer3(10);
        NextStepQuick = 6;
        step_ = 15;
        break;
    case 15:
        if (TimerExpired3)
            step_ = NextStepQuick;
        break;
    case 6:
        RxBuffer.clear();
        Send(std::string("Direct dial") + kCR);
        step_ = 7;
        break;
    case 7:
        if (Has("ISDN_number")) {
            // Countdown 2 gives the call 18 s to come up, checked in step 10.
            StartTimer2(180);
            RxBuffer.clear();
            const std::string number = MenuValue(io_.remoteIsdn ? io_.remoteIsdn() : std::string());
            Send(number + kCR);
            Status(" In connessione verso " + number);
            step_ = 10;
        }
        break;
    case 10:
        if (Has("attached to remote site") || Has("Connected")) {
            RxBuffer.clear();
            Status(" Connesso");
            Enable(Button::QuickDisc, true);
            Enable(Button::QuickTest, false);
            step_ = 11;
        } else if (TimerExpired2) {
            UnloadTerminal();
            Status(" Timeout scaduto, nessuna connessione");
            Enable(Button::QuickTest, true);
            step_ = 998;
        }
        break;
    case 11:
        // Waits without a limit for the far end or the local line to drop; "Disconnetti" jumps to
        // 12 instead.
        if (Has(" Disconnect") || Has(" Deactivated")) {
            Status(Has(" Disconnect") ? " Disconnesso dal remoto" : " Disattivazione borchia locale!");
            Enable(Button::QuickDisc, false);
            Enable(Button::QuickTest, true);
            step_ = 998;
        }
        break;
    case 12:
        Status(" In fase di di sconnessione");
        Send(std::string("Force disconnect") + kCR);
        step_ = 13;
        break;
    case 13:
        Send(std::string("all") + kCR);
        step_ = 14;
        break;
    case 14:
        if (Has(" Disconnect")) {
            Status(" Disconnesso");
            // The call is down: "Disconnetti" has nothing left to end.
            Enable(Button::QuickDisc, false);
            // A temporary Link 2 goes back through the main menu to 24 to switch it off before the
            // test ends.
            if (Link2TempOn) {
                Send(std::string("=") + kCR);
                NextStepQuick = 24;
                step_ = 8;
            } else {
                Enable(Button::QuickTest, true);
                step_ = 9;
            }
        }
        break;
    case 9:
        Send(std::string("=") + kCR);
        step_ = 998;
        break;
    case 24:
        Status(" Disabilitazione Link 2");
        LastCommand = kLink2Operation;
        Send(LastCommand);
        WaitText = "enable/disable link";
        NextStepQuick = 26;
        step_ = 999;
        break;
    case 26:
        Send(std::string("yes") + kCR);
        WaitText = ">";
        NextStepQuick = 25;
        step_ = 999;
        break;
    case 25:
        Send(std::string("=") + kCR);
        Link2TempOn = false;
        Status(" Disconnesso");
        Enable(Button::QuickTest, true);
        Enable(Button::QuickDisc, false);
        step_ = 998;
        break;
    // Every ending of the call test passes here: log and terminal are closed once, then done.
    case 998:
        CloseLogAndTerminal();
        step_ = 1000;
        break;
    default:
        break;
    }
}

// ---- "Prova ISP": the ISP test -------------------------------------------------

IspTest::IspTest(DialogueIo io, Limits limits) : Dialogue(StepIspTest, std::move(io), limits) {}

// Every action button is off while the test runs; Connected brings back only "Prova ISP", as its
// disconnect button.
void IspTest::Start()
{
    step_ = 1;
    RxBuffer.clear();
    Enable(Button::QuickWrite, false);
    Enable(Button::QuickReset, false);
    Enable(Button::QuickTest, false);
    Enable(Button::QuickTestISP, false);
    StartTimer1(50);
    // Cleared at the start, so no expired flag from before counts as this test's.
    TimerExpired3 = false;
}

std::int64_t IspTest::WaitLimit(I16 step) const
{
    switch (step) {
    case 4: case 8: case 17: case 20: case 999:
        return limits_.routerAnswerMs;
    default:
        // 12 and 13 have the call's countdowns; 14 is a call that is up.
        return 0;
    }
}

// Step 0 then puts buttons and caption back and closes everything before 1000.
void IspTest::Fail(const std::string& statusText)
{
    Status(statusText);
    step_ = 0;
}

// The caption becomes "Sconnetti" and the button comes back on, so the same click now jumps to
// step 15.
void IspTest::Connected(const std::string& statusText)
{
    RxBuffer.clear();
    Status(statusText);
    if (io_.ispCaption)
        io_.ispCaption("Sconnetti");
    Enable(Button::QuickTestISP, true);
}

void IspTest::Step()
{
    switch (step_) {
    case 1:
        if (TimerExpired1)
            step_ = 3;
        break;
    case 2:
        WithOwnRecords([&] { LogText(true, " **** SENDING **** "); });
        step_ = 4;
        break;
    case 3:
        Status(kTimeout);
        step_ = 0;
        break;
    case 4:
        if (Has("password:")) {
            SendLogin(true);
            step_ = 8;
        }
        break;
    case 8:
        if (Has("MAIN")) {
            UnmuteEcho();
            step_ = 9;
        }
        break;
    case 9:
        Status(" Inizio chiamata verso ISP.");
        SendCommand("configuration WAN_set-up remote_site_set-up ");
        WaitText2 = "REMOTE SITE SET-UP MENU";
        NextStepQuick = 10;
        // Here steps 20, 999 and 18 do what 22, 999 and 20 do in ConfigPass.
        step_ = 20;
        break;
    case 20:
        if (Has(WaitText2)) {
            StartTimer3(5);
            WaitText = ">";
            step_ = 999;
        }
        break;
    case 999:
        if (Has(WaitText)) {
            StartTimer3(5);
            step_ = 18;
        }
        break;
    case 18:
        if (TimerExpired3) {
            WithOwnRecords([&] { LogText(true, "Wait T2"); });
            step_ = NextStepQuick;
        }
        break;
    case 10:
        Status(" Inizio chiamata verso ISP..");
        SendCommand("Manual_call ");
        WaitText = "to dial ";
        NextStepQuick = 11;
        step_ = 999;
        break;
    case 11:
        Status(" Chiamata in corso...");
        SendCommand(std::string("1") + kCR);
        // Countdown 2 gives the whole call 30 s, checked in steps 12 and 13.
        StartTimer2(300);
        WaitText = ">";
        NextStepQuick = 12;
        step_ = 999;
        break;
    case 12:
        if (Has("attached to remote site")) {
            Connected(" Autenticazione positiva. Profilo OK!");
            step_ = 14;
        } else if (Has("Connected")) {
            Connected(" Connesso ma non autenticato, attendere...");
            // The provider's login gets 10 s of its own from "Connected"
            // (and never more than the call's 30 s).
            StartTimer3(100);
            step_ = 13;
        } else if (TimerExpired2) {
            UnloadTerminal();
            Status(" Errore!");
            step_ = 0;
        }
        break;
    case 13:
        if (Has("attached to remote site")) {
            Connected(" Autenticazione positiva. Profilo OK!");
            step_ = 14;
        } else if (TimerExpired2 || TimerExpired3) {
            UnloadTerminal();
            Status(" Errore!");
            step_ = 0;
        }
        break;
    case 14:
        if (Has(" Disconnect")) {
            Status(" Disconnesso dal remoto");
            step_ = 0;
        } else if (Has(" Deactivated")) {
            Status(" Disattivazione borchia locale!");
            step_ = 0;
        }
        break;
    case 15:
        Status(" In fase di di sconnessione");
        Send(std::string("Force disconnect") + kCR);
        step_ = 16;
        break;
    case 16:
        Send(std::string("1") + kCR);
        step_ = 17;
        break;
    case 17:
        if (Has(" Disconnect")) {
            Status(" Disconnesso");
            step_ = 0;
        }
        break;
    // Every ending passes here: buttons back on, caption back to "Prova ISP", log and terminal
    // closed, then done.
    case 0:
        Enable(Button::QuickWrite, true);
        Enable(Button::QuickReset, true);
        Enable(Button::QuickTest, true);
        if (io_.ispCaption)
            io_.ispCaption("Prova ISP");
        Enable(Button::QuickTestISP, true);
        CloseLogAndTerminal();
        step_ = 1000;
        break;
    default:
        break;
    }
}

} // namespace quick
