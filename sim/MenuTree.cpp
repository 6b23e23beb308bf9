/*
 * Runs the telnet menus for one logged-in client. OnInput hands each byte to Take, which builds
 * either the value being asked for or a word. A word ended by a blank goes to Select, and a line
 * ended by CR goes to Line, which offers it to the load procedure first and then tries menu
 * commands and Select. Select, Up and EnterValue only change menu_ and set dirty_, so OnInput
 * redraws the screen once per chunk of input. Values are written into the shared RouterState
 * through Stored. Dial, Progress and ClearCall play a call out with single-shot timers, and
 * callGeneration_ makes stale timers do nothing.
 */
#include "MenuTree.h"

#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cctype>

namespace {

const std::string ESC = "\x1b";

// Builds an ANSI cursor-position sequence with 1-based row and column; At(24, 1) gives ESC
// "[24;1H".
std::string At(int row, int col)
{
    return ESC + "[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// Whole-string equality that ignores letter case; strings of different length never match, so an
// abbreviation such as "config" does not select "configuration".
bool Same(const std::string& a, const char* b)
{
    const std::string s(b);
    return a.size() == s.size() &&
           std::equal(a.begin(), a.end(), s.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// The local wall-clock time that is stamped onto call progress lines.
std::string Now() { return QTime::currentTime().toString("hh:mm:ss").toStdString(); }

// Shows an empty stored value as "none", the reverse of Stored, which turns a typed "none" into an
// empty value.
std::string Shown(const std::string& v) { return v.empty() ? "none" : v; }

} // namespace

// timers_ is a plain QObject used as the context of the call timers; when the MenuTree is
// destroyed the context goes with it, so Qt drops any pending single-shot timer instead of calling
// back into a deleted object.
MenuTree::MenuTree(SessionIo io, RouterState& state, const SimOptions& options)
    : io_(std::move(io)), state_(state), options_(options), timers_(std::make_unique<QObject>())
{
}

MenuTree::~MenuTree() = default;

// Draws the main screen at once, without waiting for dirty_ and input.
void MenuTree::Start()
{
    menu_ = Menu::Main;
    Write(Screen());
}

// No screen is drawn while a value prompt is open, so an "Enter :" prompt stays on screen; for
// "Outgoing_user_name joe" then CR in one chunk, Select opens the prompt, "joe" is echoed,
// EnterValue sets dirty_, and one screen follows the whole chunk.
void MenuTree::OnInput(const std::string& bytes)
{
    for (char c : bytes)
        Take(c);
    // Type-ahead: the screen of the level reached is drawn once, after the
    // input at hand has been taken.
    if (dirty_ && value_ == Value::None) {
        dirty_ = false;
        Write(Screen());
    }
}

// Takes one byte in one of two modes: while a value is asked for, blanks belong to the value;
// otherwise a blank ends a word and may select an item at once.
void MenuTree::Take(char c)
{
    const unsigned char u = (unsigned char)c;
    // CR LF and CR NUL are one line end (RFC 854); the tool sends CR alone.
    if ((c == '\n' || c == '\0') && lastWasCr_) {
        lastWasCr_ = false;
        return;
    }
    lastWasCr_ = c == '\r';

    if (value_ != Value::None) {
        if (c == '\r' || c == '\n') {
            Write("\r\n");
            const std::string v = word_;
            word_.clear();
            EnterValue(v);
        } else if (u == 8 || u == 127) {
            if (!word_.empty()) {
                word_.pop_back();
                Write("\b \b");
            }
        } else if (u >= 32) {
            word_ += c;
            // Secret values are echoed as one '*' per character unless echoSecrets is set; the
            // stored text is unchanged.
            const bool secret = (value_ == Value::PapPassword || value_ == Value::ChapSecret) &&
                                !options_.echoSecrets;
            Write(secret ? std::string("*") : std::string(1, c));
        }
        return;
    }

    // TAB drops any half-typed word and goes up one level.
    if (c == '\t') {
        word_.clear();
        Up();
        return;
    }
    if (c == '\r' || c == '\n') {
        Write("\r\n");
        const std::string line = word_;
        word_.clear();
        Line(line);
        return;
    }
    // Backspace or DEL removes the last character and erases it on screen with "\b \b"; on an
    // empty word it does nothing.
    if (u == 8 || u == 127) {
        if (!word_.empty()) {
            word_.pop_back();
            Write("\b \b");
        }
        return;
    }
    // Any other control byte is ignored and not echoed.
    if (u < 32)
        return;
    Write(std::string(1, c));
    if (c != ' ') {
        word_ += c;
        return;
    }
    // A leading or repeated blank is echoed but changes nothing.
    if (word_.empty())
        return;
    if (Select(word_)) {
        word_.clear();
        return;
    }
    // The first word of a two-word command ("Quick start", "Direct dial",
    // "Force disconnect") waits for the rest of its line.
    for (const char* first : {"Quick", "Direct", "Force"})
        if (Same(word_, first)) {
            // The kept blank lets the second word pile up in word_ so that CR passes the whole
            // "Quick start" to Line.
            word_ += ' ';
            return;
        }
    // The word already ends in a kept blank (for example "Quick " followed by another blank), so
    // the blank adds nothing.
    if (!word_.empty() && word_.back() == ' ')
        return;
    // While the load procedure's cursor is below its top level, an unmatched word is dropped
    // without a message.
    if (loadCursor_.level > 0) {
        // Inside the load procedure's menus a keyword ("Network ") waits
        // for its value line, which the load procedure takes.
        word_.clear();
        return;
    }
    // The word is reported and dropped, and dirty_ redraws the current screen afterwards.
    Write("\r\n Unknown command: " + word_ + "\r\n");
    word_.clear();
    dirty_ = true;
}

// Matches one word against the items of the current menu only and returns false when nothing
// matches, so the caller can report it. Items that lead to a submenu go through go, which sets
// dirty_. Parameter keywords open a value prompt instead and leave dirty_ alone.
bool MenuTree::Select(const std::string& w)
{
    auto go = [&](Menu m) {
        menu_ = m;
        dirty_ = true;
        return true;
    };
    switch (menu_) {
    case Menu::Main:
        if (Same(w, "configuration")) return go(Menu::Configuration);
        break;
    case Menu::Configuration:
        if (Same(w, "WAN_set-up")) return go(Menu::Wan);
        break;
    case Menu::Wan:
        if (Same(w, "Link_set-up")) return go(Menu::LinkSetUp);
        if (Same(w, "remote_site_set-up")) return go(Menu::RemoteSiteSetUp);
        break;
    case Menu::LinkSetUp:
        // The digit becomes the link number, for example "2" gives link_ 2, which Screen and
        // LinkOperation then use.
        if (w == "1" || w == "2") {
            link_ = w[0] - '0';
            return go(Menu::Link);
        }
        break;
    case Menu::Link:
        if (Same(w, "link_operation")) {
            AskValue(Value::LinkOperation, "\r\n enable/disable link\r\n Enter : ");
            return true;
        }
        break;
    case Menu::RemoteSiteSetUp:
        if (Same(w, "edit_remote_site")) return go(Menu::EditRemoteSite);
        if (Same(w, "Manual_call")) {
            AskValue(Value::ManualCall, "\r\n Remote site to dial : ");
            return true;
        }
        break;
    case Menu::EditRemoteSite:
        if (w == "1") return go(Menu::RemoteSite1);
        break;
    case Menu::RemoteSite1:
        if (Same(w, "Security_parameters")) return go(Menu::Security);
        if (Same(w, "connection_set-up")) return go(Menu::ConnectionSetUp);
        break;
    case Menu::Security:
        if (Same(w, "Outgoing_user_name")) { AskValue(Value::UserName, "\r\n Enter : "); return true; }
        if (Same(w, "Outgoing_PAP_password")) { AskValue(Value::PapPassword, "\r\n Enter : "); return true; }
        if (Same(w, "Outgoing_CHAP_secret")) { AskValue(Value::ChapSecret, "\r\n Enter : "); return true; }
        break;
    case Menu::ConnectionSetUp:
        if (Same(w, "ISDN_call_set-up")) return go(Menu::CallSetUp);
        break;
    case Menu::CallSetUp:
        if (Same(w, "ISDN_number")) { AskValue(Value::IsdnNumber, "\r\n Enter : "); return true; }
        break;
    // The quick start items are two-word commands and are handled in Line.
    case Menu::QuickStart:
        break;
    }
    return false;
}

// Trailing blanks are trimmed first, because a two-word command keeps its blank in word_. The load
// procedure gets the first chance, then come an empty line, "=", the two-word commands from any
// menu, and finally Select.
void MenuTree::Line(const std::string& raw)
{
    std::string line = raw;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    // The load procedure's commands ("Configuration", "Access", ...) are
    // typed at these same menus.
    if (LoadProcedure* load = LoadProcedure::Instance()) {
        // The close callback captures its own copy of io_, not this.
        std::string reply;
        SessionIo io = io_;
        // When the load procedure accepts the line, its reply is written and dirty_ is left as it
        // is, so no menu screen follows.
        if (load->OnMenuCommand(loadCursor_, line, reply, [io] { if (io.close) io.close(); })) {
            Write(reply);
            return;
        }
    }
    // An empty line redraws the current screen.
    if (line.empty()) {
        dirty_ = true;
        return;
    }
    if (line == "=") {
        menu_ = Menu::Main;
        dirty_ = true;
        return;
    }
    // Two-word commands are accepted from any menu, in any letter case, but only with exactly one
    // blank between the words.
    if (Same(line, "Quick start")) {
        menu_ = Menu::QuickStart;
        dirty_ = true;
        return;
    }
    if (Same(line, "Direct dial")) {
        AskValue(Value::DirectDial, "\r\n DIRECT DIAL\r\n ISDN_number : ");
        return;
    }
    if (Same(line, "Force disconnect")) {
        AskValue(Value::ForceDisconnect, "\r\n Calls to clear (all/site) : ");
        return;
    }
    // A single item entered with CR selects it as a blank would.
    if (Select(line))
        return;
    Write(" Unknown command: " + line + "\r\n");
    dirty_ = true;
}

// Clears word_ so that text typed before the prompt does not become part of the value.
void MenuTree::AskValue(Value v, const std::string& prompt)
{
    value_ = v;
    word_.clear();
    Write(prompt);
}

// Turns typed text into the stored value. "none" clears it. With storeWrongValue, "joe" is stored
// as "#oe"; with storeLongerValue, it is stored as "joe2". storeWrongValue is checked first, so it
// wins when both are set. An empty entry stays empty under both switches.
std::string MenuTree::Stored(const std::string& typed) const
{
    if (typed == "none")
        return {};
    if (state_.storeWrongValue && !typed.empty())
        return "#" + typed.substr(1); // the test switch: the first character is lost
    if (state_.storeLongerValue && !typed.empty())
        return typed + "2"; // the test switch: one character more
    return typed;
}

// value_ is reset before the switch, so the next input is read as menu input again. dirty_ makes
// OnInput redraw the screen after the entry.
void MenuTree::EnterValue(const std::string& v)
{
    const Value what = value_;
    value_ = Value::None;
    dirty_ = true;
    switch (what) {
    case Value::UserName:
        state_.rs1UserName = Stored(v);
        Event("menu set user " + Shown(state_.rs1UserName));
        break;
    case Value::PapPassword:
        state_.rs1PapPassword = Stored(v);
        // The event tells only whether a secret is set, never the secret itself.
        Event(std::string("menu set pap ") + (state_.rs1PapPassword.empty() ? "none" : "set"));
        break;
    case Value::ChapSecret:
        state_.rs1ChapSecret = Stored(v);
        Event(std::string("menu set chap ") + (state_.rs1ChapSecret.empty() ? "none" : "set"));
        break;
    case Value::IsdnNumber:
        state_.rs1IsdnNumber = Stored(v);
        Event("menu set isdn " + Shown(state_.rs1IsdnNumber));
        break;
    case Value::LinkOperation:
        // Only the answer "yes" toggles the current link; any other answer leaves it as it was.
        // With link_ 2 enabled, "yes" disables it and logs "menu link 2 disabled".
        if (Same(v, "yes")) {
            bool& on = link_ == 1 ? state_.link1Enabled : state_.link2Enabled;
            on = !on;
            Event("menu link " + std::to_string(link_) + (on ? " enabled" : " disabled"));
        }
        break;
    case Value::DirectDial:
        Dial(v);
        break;
    // Only remote site 1 exists; its ISDN number is dialled, or "0" when none is stored.
    case Value::ManualCall:
        if (v == "1")
            Dial(state_.rs1IsdnNumber.empty() ? std::string("0") : state_.rs1IsdnNumber);
        else
            Write(" No such remote site\r\n");
        break;
    case Value::ForceDisconnect:
        Event("menu call force-disconnect");
        // The event is logged for every answer, but a call is cleared only if one is up and the
        // answer is "all" (any case) or "1".
        if (callUp_ && (Same(v, "all") || v == "1"))
            ClearCall("Disconnect");
        else
            Write(" No call to clear\r\n");
        break;
    case Value::None:
        break;
    }
}

// Moves to the parent of the current menu; the main menu has none and stays. dirty_ is set in
// every case, so the screen is redrawn even at the top.
void MenuTree::Up()
{
    switch (menu_) {
    case Menu::Main: break;
    case Menu::Configuration: menu_ = Menu::Main; break;
    case Menu::Wan: menu_ = Menu::Configuration; break;
    case Menu::LinkSetUp: case Menu::RemoteSiteSetUp: menu_ = Menu::Wan; break;
    case Menu::Link: menu_ = Menu::LinkSetUp; break;
    case Menu::EditRemoteSite: case Menu::RemoteSite1: menu_ = Menu::RemoteSiteSetUp; break;
    case Menu::Security: case Menu::ConnectionSetUp: menu_ = Menu::RemoteSite1; break;
    case Menu::CallSetUp: menu_ = Menu::ConnectionSetUp; break;
    case Menu::QuickStart: menu_ = Menu::Main; break;
    }
    dirty_ = true;
}

// Builds a full repaint. It resets attributes, clears the screen and homes the cursor, then draws
// the device name in a highlighted bar, the title at column 30, the item lines from row 3 at
// column 5, and the prompt on row 24.
std::string MenuTree::Screen() const
{
    std::string title, prompt;
    std::vector<std::string> lines;
    switch (menu_) {
    case Menu::Main:
        title = "MAIN MENU";
        prompt = "";
        lines = {"configuration", "statistics", "diagnostics", "Quick start", "logout"};
        break;
    case Menu::Configuration:
        title = "CONFIGURATION MENU";
        prompt = "configuration";
        lines = {"system", "LAN_set-up", "WAN_set-up", "management"};
        break;
    case Menu::Wan:
        title = "WAN SET-UP MENU";
        prompt = "WAN_set-up";
        lines = {"Link_set-up <1|2>", "remote_site_set-up"};
        break;
    case Menu::LinkSetUp:
        title = "LINK SET-UP MENU";
        prompt = "Link_set-up";
        lines = {"1  ISDN BRI B1", "2  ISDN BRI B2"};
        break;
    case Menu::Link: {
        const bool on = link_ == 1 ? state_.link1Enabled : state_.link2Enabled;
        title = "LINK SET-UP " + std::to_string(link_) + " MENU";
        prompt = "Link_set-up " + std::to_string(link_);
        lines = {std::string("Link operation        : ") + (on ? "enabled" : "disabled"),
                 "Directory number      : none", "Compression           : enabled"};
        break;
    }
    case Menu::RemoteSiteSetUp:
        title = "REMOTE SITE SET-UP MENU";
        prompt = "remote_site_set-up";
        lines = {"edit_remote_site <1..4>", "Manual_call", "1  " + state_.rs1Name};
        break;
    case Menu::EditRemoteSite:
        title = "EDIT REMOTE SITE MENU";
        prompt = "edit_remote_site";
        lines = {"1  " + state_.rs1Name};
        break;
    case Menu::RemoteSite1:
        title = "REMOTE SITE 1 MENU";
        prompt = "remote_site_1";
        lines = {"Name                  : " + state_.rs1Name, "Security_parameters",
                 "connection_set-up"};
        break;
    case Menu::Security:
        title = "SECURITY PARAMETERS MENU";
        prompt = "Security_parameters";
        lines = {"Outgoing user name    : " + Shown(state_.rs1UserName),
                 std::string("Outgoing PAP password : ") + (state_.rs1PapPassword.empty() ? "none" : "*"),
                 std::string("Outgoing CHAP secret  : ") + (state_.rs1ChapSecret.empty() ? "none" : "*"),
                 "Incoming PAP password : none"};
        break;
    case Menu::ConnectionSetUp:
        title = "CONNECTION SET-UP MENU";
        prompt = "connection_set-up";
        lines = {"ISDN_call_set-up", "inactivity_timer      : 120"};
        break;
    case Menu::CallSetUp:
        title = "CALL SET-UP MENU";
        prompt = "ISDN_call_set-up";
        lines = {"ISDN number           : " + Shown(state_.rs1IsdnNumber),
                 "Call type             : data 64k"};
        break;
    case Menu::QuickStart:
        title = "QUICK START MENU";
        prompt = "Quick_start";
        lines = {"Direct dial", "Force disconnect"};
        break;
    }
    // Drawn with cursor positioning, the way the router paints a screen.
    std::string s = ESC + "[0m" + ESC + "[2J" + ESC + "[H";
    s += At(1, 1) + ESC + "[1;37;44m" + " " + state_.deviceName + " " + ESC + "[0m";
    s += At(1, 30) + title;
    if (!state_.valuesAfterLabels) {
        int row = 3;
        for (const std::string& l : lines)
            s += At(row++, 5) + l;
    } else {
        // Labels (with their " : ") first, then each value placed behind its
        // label: the received text runs the labels together.
        int row = 3;
        for (const std::string& l : lines) {
            // Each line is cut after its first " : ". For "A : 5", sep is 1, so the label "A : "
            // goes at column 5 and the value "5" is placed at column 5 + 1 + 3 = 9. Lines without
            // " : " are drawn whole in the first pass and skipped in the second.
            const std::size_t sep = l.find(" : ");
            s += At(row++, 5) + (sep == std::string::npos ? l : l.substr(0, sep + 3));
        }
        row = 3;
        for (const std::string& l : lines) {
            const std::size_t sep = l.find(" : ");
            if (sep != std::string::npos)
                s += At(row, 5 + int(sep) + 3) + l.substr(sep + 3);
            ++row;
        }
    }
    // Row 24 is cleared to the end of the line before the prompt, so a longer old prompt leaves no
    // characters behind.
    s += At(24, 1) + ESC + "[K" + prompt + " >";
    return s;
}

// ---- calls --------------------------------------------------------------------

void MenuTree::Dial(const std::string& number)
{
    // Bumping the generation makes the pending stages of any earlier call do nothing. The new call
    // counts as down until stage 1. Under NoAnswer no timer is started, so nothing else happens.
    ++callGeneration_;
    callUp_ = false;
    callNumber_ = number;
    Event("menu call dial " + number);
    Write(" Dialling " + number + "\r\n");
    if (state_.callScenario == RouterState::CallScenario::NoAnswer)
        return;
    const int gen = callGeneration_;
    QTimer::singleShot(state_.callStepMs, timers_.get(), [this, gen] { Progress(gen, 1); });
}

// Steps a call through its scenario. Stage 1 connects and leads to 2 (Answered, FarEndClears) or 4
// (Deactivated); Unauthenticated stops there. Stage 2 attaches and, only for FarEndClears, leads
// to 3, which clears the call. Stage 4 drops the call and bumps the generation itself.
void MenuTree::Progress(int generation, int stage)
{
    // A timer from a call that has since been dialled over or cleared is ignored.
    if (generation != callGeneration_)
        return; // a call cleared or replaced since
    using S = RouterState::CallScenario;
    const S sc = state_.callScenario;
    int next = 0;
    switch (stage) {
    case 1:
        callUp_ = true;
        Event("menu call connected");
        Write("\r\n " + Now() + " Connected " + callNumber_ + "\r\n");
        if (sc == S::Answered || sc == S::FarEndClears)
            next = 2;
        else if (sc == S::Deactivated)
            next = 4;
        break;
    case 2:
        Event("menu call attached");
        Write("\r\n " + Now() + " PPP attached to remote site 1\r\n");
        if (sc == S::FarEndClears)
            next = 3;
        break;
    case 3:
        ClearCall("Disconnect");
        break;
    case 4:
        ++callGeneration_;
        callUp_ = false;
        Event("menu call deactivated");
        Write("\r\n " + Now() + " Deactivated ISDN access\r\n");
        break;
    default:
        break;
    }
    if (next) {
        // Stages 3 and 4 come three steps later; with callStepMs 300 that is 900 ms, while stage 2
        // follows after 300 ms.
        const int wait = next == 3 || next == 4 ? 3 * state_.callStepMs : state_.callStepMs;
        QTimer::singleShot(wait, timers_.get(), [this, generation, next] { Progress(generation, next); });
    }
}

// Bumping the generation stops any stage still pending for this call; the line names the cause and
// the number that was dialled.
void MenuTree::ClearCall(const std::string& how)
{
    ++callGeneration_;
    callUp_ = false;
    Event("menu call cleared");
    Write("\r\n " + Now() + " " + how + " " + callNumber_ + "\r\n");
}
