// A tiny scripted router for the step-machine tests: it answers each command
// the dialogue sends with the echo and the screen a Marbeck menu would draw,
// as the terminal would leave them in RxBuffer (visible text, CR line ends).
#pragma once

#include <string>

// Each Reply call takes one string the dialogue sent and returns what the terminal would then
// hold: the echo plus the screen drawn. The fields keep the router's state between calls, and
// pendingKeyword remembers which prompt still awaits a typed value.
struct FakeMenus {
    // Only this text followed by CR logs in. Tests change it to make the router ignore the login
    // or see it refused.
    std::string password = "VELMAR";
    // A wrong login password is answered with the password prompt again
    // (otherwise with nothing).
    bool asksAgain = false;
    // Values the router stores. An empty one is shown as "none" on its screen.
    std::string user, pap, chap, isdn = "0299999999";
    // State of Link 2. A "yes" after the link_operation keyword flips it.
    bool link2 = true;
    // When false, replies carry no echo of the sent text, only the screen.
    bool echo = true;
    // When false, a dial shows only the "Dialling" line, and tests append the call's outcome
    // themselves.
    bool answer = true; // a dialled number answers at once
    // Replaces the stored user name by this text (the "wrong value" router).
    std::string forceUser;
    // Holds the field keyword, with its trailing space, whose value is awaited, or "link", "dial"
    // or "manual" for those flows. It is empty when no prompt is pending.
    std::string pendingKeyword;
    // The number of the last direct dial, without its CR.
    std::string lastDialled;

    // Secret fields show a single '*' when set and "none" when empty, whatever their length.
    std::string Security() const
    {
        return "\r SECURITY PARAMETERS MENU\r"
               " Outgoing user name    : " + (user.empty() ? "none" : (forceUser.empty() ? user : forceUser)) + "\r"
               " Outgoing PAP password : " + (pap.empty() ? "none" : "*") + "\r"
               " Outgoing CHAP secret  : " + (chap.empty() ? "none" : "*") + "\r"
               " Security_parameters >";
    }
    std::string CallSetUp() const
    {
        return "\r CALL SET-UP MENU\r ISDN number           : " + (isdn.empty() ? "none" : isdn) +
               "\r ISDN_call_set-up >";
    }
    // A Compression line saying "enabled" always follows. A search for "enabled" anywhere on the
    // screen would therefore always succeed.
    std::string Link2() const
    {
        // A later setting says "enabled" too: only the word behind the label counts.
        return "\r LINK SET-UP 2 MENU\r Link operation        : " +
               std::string(link2 ? "enabled" : "disabled") + "\r Compression           : enabled\r Link_set-up >";
    }
    // The upper-case "MAIN" here is what the dialogues wait for after the login.
    static std::string Main() { return "\r MAIN MENU\r configuration  status  Quick start\r >"; }

    // The checks run in order and the first match wins. A text matching none of them gets only its
    // echo.
    std::string Reply(const std::string& sent)
    {
        const std::string e = echo ? sent : std::string();
        // Typing "none" clears a field, so sending the defaults leaves PAP and CHAP stored empty:
        // "none\r" stores "".
        auto stored = [](const std::string& v) { return v == "none" ? std::string() : v; };
        // Tested first, so the right password always logs in even when asksAgain is set.
        if (sent == password + "\r")
            return Main();
        // With asksAgain, any other single-word line ending in CR, sent while no prompt is
        // pending, counts as a wrong password. It is answered with the prompt again and no echo,
        // e.g. "WRONG1\r" gets "\r\r password:".
        if (asksAgain && pendingKeyword.empty() && !sent.empty() && sent.back() == '\r' &&
            sent.find(' ') == std::string::npos)
            return "\r\r password:";
        if (sent == "configuration WAN_set-up remote_site_set-up edit_remote_site 1 Security_parameters ")
            return e + Security();
        // These four keywords only arm pendingKeyword and prompt for a value. The value arrives as
        // the next send.
        if (sent == "Outgoing_user_name " || sent == "Outgoing_PAP_password " ||
            sent == "Outgoing_CHAP_secret " || sent == "ISDN_number ") {
            pendingKeyword = sent;
            return e + "\r Enter :";
        }
        // The trailing space separates the field keywords from "link", "dial" and "manual". A size
        // above 1 makes a bare CR not count as a value.
        if (!pendingKeyword.empty() && pendingKeyword.back() == ' ' && sent.size() > 1 &&
            sent.back() == '\r') {
            const std::string v = stored(sent.substr(0, sent.size() - 1));
            // The keyword is copied before it is cleared, so the dispatch below can still use it.
            const std::string kw = pendingKeyword;
            pendingKeyword.clear();
            // The router echoes what is typed at "Enter :", secrets as '*'.
            if (kw == "Outgoing_user_name ") { user = v; return e + Security(); }
            // The echo has one star per typed character: a 7-character secret plus CR echoes as 7
            // stars.
            if (kw == "Outgoing_PAP_password ") { pap = v; return std::string(sent.size() - 1, '*') + "\r" + Security(); }
            if (kw == "Outgoing_CHAP_secret ") { chap = v; return std::string(sent.size() - 1, '*') + "\r" + Security(); }
            // Only ISDN_number is left at this point, so the value is taken as the number.
            isdn = v;
            return e + CallSetUp();
        }
        // TAB goes back to the remote-site menu without any echo.
        if (sent == "\t")
            return "\r REMOTE SITE 1 MENU\r Security_parameters  connection_set-up\r remote_site_1 >";
        if (sent == "connection_set-up ISDN_call_set-up ")
            return e + CallSetUp();
        if (sent == "configuration WAN_set-up Link_set-up 2\r")
            return e + Link2();
        if (sent == "configuration WAN_set-up Link_set-up 2 link_operation ") {
            pendingKeyword = "link";
            return e + "\r enable/disable link\r Enter :";
        }
        // The value is flipped, not set. A second "yes" therefore disables Link 2 again, which the
        // disconnect flow relies on.
        if (sent == "yes\r" && pendingKeyword == "link") {
            pendingKeyword.clear();
            link2 = !link2;
            return e + Link2();
        }
        if (sent == "=\r")
            return e + Main();
        if (sent == "Quick start\r")
            return e + "\r QUICK START MENU\r Direct dial  Force disconnect\r Quick_start >";
        if (sent == "Direct dial\r") {
            pendingKeyword = "dial";
            return e + "\r DIRECT DIAL\r ISDN_number : ";
        }
        // Any line ending in CR counts as the number while a dial is pending. The Connected line
        // follows only when answer is true.
        if (pendingKeyword == "dial" && !sent.empty() && sent.back() == '\r') {
            pendingKeyword.clear();
            lastDialled = sent.substr(0, sent.size() - 1);
            return e + "\r Dialling " + lastDialled + (answer ? "\r Connected " + lastDialled : "");
        }
        if (sent == "Force disconnect\r")
            return e + "\r Calls to clear (all/site) : ";
        // After Manual_call this starts the call to site 1. Otherwise it is the reply to Force
        // disconnect, a Disconnect line.
        if (sent == "all\r" || sent == "1\r") {
            if (pendingKeyword == "manual") {
                pendingKeyword.clear();
                return e + "\r Calling remote site 1\r remote_site_set-up >";
            }
            return e + "\r 10:00:07 Disconnect 1\r >";
        }
        if (sent == "configuration WAN_set-up remote_site_set-up ")
            return e + "\r REMOTE SITE SET-UP MENU\r edit_remote_site  Manual_call\r remote_site_set-up >";
        if (sent == "Manual_call ") {
            pendingKeyword = "manual";
            return e + "\r Remote site to dial : ";
        }
        // Unknown text gets only its echo, or nothing when echo is off, so a dialogue waiting for
        // a screen keeps waiting.
        return e;
    }
};
