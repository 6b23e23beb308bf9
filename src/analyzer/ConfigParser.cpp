/*
 * Turns the lines of a router config file into settings through a state machine kept in Module1's
 * CfgSection. ClassifySection moves the state according to the section words at fixed columns of
 * each line. ParseConfigLine then hands that same line to the reader for the state. Each reader
 * looks for keywords and writes the value into a Cfg* field and into the view. Most readers also
 * set a Seen* flag so that only the first accepted value counts. State 1000 is final: once the end
 * marker sets it, every later line is ignored. Nothing here sets CfgSection back to 0 or clears a
 * Seen* flag, so both must be reset before a new file is read.
 */
#include "analyzer/ConfigParser.h"

#include "app/Module1.h"

#include <optional>

namespace analyzer {

using namespace Module1;

namespace {

// Zero can mean "not found" because every real column is at least 1. It has nothing to do with
// std::string_view::npos, which Find converts into this value.
constexpr std::size_t npos = 0; // "not found" for 1-based positions

// 1-based column of the first occurrence of key at or after column start; 0 if none.
std::size_t Find(std::string_view line, std::string_view key, std::size_t start = 1)
{
    // A start of 0 counts as column 1. Columns past size()+1 return early; otherwise find gets the
    // 0-based offset start-1. Example: finding a quote in x"a from column 1 gives offset 1,
    // returned as column 2.
    if (start < 1)
        start = 1;
    if (start > line.size() + 1)
        return npos;
    const std::size_t p = line.find(key, start - 1);
    return p == std::string_view::npos ? npos : p + 1;
}

// n characters from column col; shorter when the line ends first, empty past its end.
std::string_view Mid(std::string_view line, std::size_t col, std::size_t n)
{
    // Only the start column is checked, because substr throws for an offset past the end. substr
    // trims n to whatever is left, so n may be npos.
    if (col < 1 || col > line.size())
        return {};
    return line.substr(col - 1, n);
}

// Everything from column col to the end of the line.
std::string_view From(std::string_view line, std::size_t col)
{
    return Mid(line, col, std::string_view::npos);
}

// Returns the last n characters, or the whole line when it is no longer than n. This lets a value
// that ends the line be read from the right.
std::string_view Tail(std::string_view line, std::size_t n)
{
    return line.size() <= n ? line : line.substr(line.size() - n);
}

// q2 lets a caller keep reading after the closing quote, for example the prefix length two columns
// further on.
struct Quoted {
    std::string value;
    std::size_t q2; // column of the closing quote
};

// The text between the first quote at or after column start and the next quote.
std::optional<Quoted> QuotedFrom(std::string_view line, std::size_t start)
{
    // q1 is the 1-based column of the opening quote, which is also the 0-based offset of the first
    // character inside. Example: in x "ab", q1 is 3 and q2 is 6, so substr(3, 2) gives ab.
    const std::size_t q1 = Find(line, "\"", start);
    if (q1 == npos)
        return std::nullopt;
    // The search resumes one column after the opening quote so that quote is not found again; a
    // line with a single quote gives nothing.
    const std::size_t q2 = Find(line, "\"", q1 + 1);
    if (q2 == npos)
        return std::nullopt;
    return Quoted{std::string(line.substr(q1, q2 - q1 - 1)), q2};
}

// Leading decimal digits of a short text as a number; -1 when there are none.
int LeadingNumber(std::string_view s)
{
    // Stops at the first non-digit, so "45x" gives 45 and "x1" gives -1. The cap at 32767 turns a
    // long run of digits into -1 rather than letting v grow, and keeps results inside the range
    // later cast to I16.
    int v = 0;
    bool any = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
        any = true;
        if (v > 32767)
            return -1;
    }
    return any ? v : -1;
}

// Enable/disable on the rest of the line after key: "enable" ticks, "disable"
// unticks, anything else leaves the box. The setting counts as seen either way.
void EnableDisable(std::string_view line, std::size_t p, std::string_view key, std::string_view box,
                   bool& seen, ConfigView& view)
{
    // The rest must match the keyword exactly. A trailing blank or any other text leaves the box
    // as it was, but the setting is still marked seen, so no later line can change it.
    const std::string_view rest = From(line, p + key.size());
    if (rest == "enable")
        view.SetCheck(box, Checked);
    else if (rest == "disable")
        view.SetCheck(box, Unchecked);
    seen = true;
}

// None-or-quoted: a value of "none" shows "<Not set>" and keeps the field;
// otherwise the quoted text is stored and shown. A value that is neither is
// passed over (the setting stays unseen).
bool NoneOrQuoted(std::string_view line, std::string_view key, std::string_view box, Str& field,
                  ConfigView& view)
{
    // The returned value tells the caller whether the setting was taken; callers use it to set
    // their Seen* flag.
    const std::size_t p = Find(line, key);
    if (p == npos)
        return false;
    // Only the four characters right after the key are compared, so any text beginning with none
    // counts as none.
    if (Mid(line, p + key.size(), 4) == "none") {
        view.SetText(box, "<Not set>");
        return true;
    }
    // The quote search starts just after the key, so a quote earlier on the line is never taken.
    auto q = QuotedFrom(line, p + key.size());
    if (!q)
        return false;
    field = q->value;
    view.SetText(box, field);
    return true;
}

void EndOfAnalysis(ConfigView& view)
{
    // Both AnalyzeLine and ParseConfigLine return at once in state 1000, so nothing after the end
    // marker is read.
    CfgSection = 1000;
    view.EndAnalysis();
}

// ---- the sections --------------------------------------------------------

void ParseAccess(std::string_view line, ConfigView& view)
{
    // Only the enable form is recognised. A disable line leaves the box as reset and the setting
    // unseen, so a later enable line can still tick it.
    if (!SeenTftp && Find(line, "TFTP_access enable") != npos) {
        view.SetCheck("chkTftp", Checked);
        SeenTftp = true;
    }
    if (!SeenTerminal) {
        constexpr std::string_view key = "terminal_set-up terminal ";
        if (const std::size_t p = Find(line, key); p != npos) {
            // The value is the terminal type in words. The router may write it
            // quoted ("VT100") or bare (VT100); a quoted value is shown
            // without its quotes, an unclosed one runs to the end of the line.
            std::string_view v = From(line, p + key.size());
            if (!v.empty() && v.front() == '"') {
                v.remove_prefix(1);
                if (const std::size_t q = v.find('"'); q != std::string_view::npos)
                    v = v.substr(0, q);
            }
            CfgTerminal = std::string(v);
            view.SetText("tbtermtype", CfgTerminal);
            SeenTerminal = true;
        }
    }
    if (!SeenDeviceName) {
        constexpr std::string_view key = "device_set-up device_name ";
        if (const std::size_t p = Find(line, key); p != npos) {
            // Everything after the opening quote up to the closing quote that
            // ends the line; quotes inside the name belong to it.
            const std::size_t q = Find(line, "\"", p + 1);
            // The quote search starts inside the key, which has no quote, so q is the first quote
            // after the key. q < size() rules out a line whose only quote is its last character.
            // Example: device_name "a"b" yields a"b.
            if (q != npos && q < line.size() && line.back() == '"') {
                CfgDeviceName = std::string(line.substr(q, line.size() - q - 1));
                view.SetText("tbDevName", CfgDeviceName);
                SeenDeviceName = true;
            }
        }
    }
    if (!SeenTelnetAccess) {
        constexpr std::string_view key = "telnet_set-up Telnet_access ";
        if (const std::size_t p = Find(line, key); p != npos)
            EnableDisable(line, p, key, "chkTelnet", SeenTelnetAccess, view);
    }
    if (!SeenTelnetPort) {
        constexpr std::string_view key = "telnet_set-up telnet_port ";
        if (const std::size_t p = Find(line, key); p != npos) {
            // The port is copied as the rest of the line; no check is made that it is a number.
            view.SetText("tbTelnetport", std::string(From(line, p + key.size())));
            SeenTelnetPort = true;
        }
    }
    if (Find(line, "console end_load") != npos)
        EndOfAnalysis(view);
}

void ParseLanIp(std::string_view line, ConfigView& view)
{
    if (SeenLanAddress)
        return;
    const std::size_t p = Find(line, "IP_address");
    if (p == npos)
        return;
    // QuotedFrom looks for the next quote from there, so the exact number of blanks after the
    // keyword does not matter.
    auto q = QuotedFrom(line, p + std::string_view("IP_address ").size());
    if (!q)
        return;
    CfgLanAddress = q->value;
    view.SetText("tbIpAddr", CfgLanAddress);
    SeenLanAddress = true;
    // The prefix length follows the address after one blank.
    const int bits = LeadingNumber(Mid(line, q->q2 + 2, 2));
    ShowSubnetMask(bits < 0 ? 0 : bits, view);
}

void ParseLink(std::string_view line, int link, ConfigView& view)
{
    // This is a reference into Module1, so once a link is disabled, every later line of that
    // link's section is ignored.
    bool& disabled = link == 1 ? Link1Disabled : Link2Disabled;
    if (disabled)
        return;
    const std::string_view box = link == 1 ? "chklink1" : "chklink2";
    const std::string_view off =
        link == 1 ? "Link_set-up 1 link_operation disable" : "Link_set-up 2 link_operation disable";
    if (Find(line, off) != npos) {
        view.SetCheck(box, Unchecked);
        disabled = true;
        return;
    }
    // Every line of the section other than the disable line ticks the box again. The box ends
    // ticked unless a disable line locks it unticked.
    view.SetCheck(box, Checked);
    // The prefix and the directory number have no Seen flags. Each well-formed matching line
    // overwrites them, so the last one stays.
    if (const std::size_t p = Find(line, "dial_prefix"); p != npos) {
        if (auto q = QuotedFrom(line, p + std::string_view("dial_prefix ").size())) {
            Str& f = link == 1 ? CfgLink1Prefix : CfgLink2Prefix;
            f = q->value;
            view.SetText(link == 1 ? "tbprefix1" : "tbprefix2", f);
        }
    }
    if (const std::size_t p = Find(line, "directory_number"); p != npos) {
        if (auto q = QuotedFrom(line, p + std::string_view("directory_number ").size())) {
            Str& f = link == 1 ? CfgLink1DirNum : CfgLink2DirNum;
            f = q->value;
            view.SetText(link == 1 ? "tbdirnum1" : "tbdirnum2", f);
        }
    }
}

void ParseRemoteSite1(std::string_view line, ConfigView& view)
{
    if (!SeenRs1Name) {
        // The key includes the opening quote, so only site 1 with a quoted name matches.
        // QuotedFrom starts at the 1 and finds that quote.
        if (const std::size_t p = Find(line, "edit_remote_site 1 \""); p != npos) {
            if (auto q = QuotedFrom(line, p + std::string_view("edit_remote_site ").size())) {
                CfgRs1Name = q->value;
                view.SetText("tbrs1", CfgRs1Name);
                SeenRs1Name = true;
            }
        }
    }
    if (!SeenRs1Connection) {
        constexpr std::string_view key = "connection ";
        if (const std::size_t p = Find(line, key); p != npos) {
            // Four letters decide the mode. An unknown mode still marks the setting seen with
            // nothing shown, so no later line can supply it.
            const std::string_view v = Mid(line, p + key.size(), 4);
            const char* text = v == "sing"   ? "Single Link (64 Kbps)"
                               : v == "dual" ? "Dual Link (Static 128 Kbps)"
                               : v == "thre" ? "Threshold (Dynamic 128 Kbps)"
                                             : nullptr;
            if (text) {
                CfgRs1Connection = text;
                view.SetText("tbConn", CfgRs1Connection);
            }
            SeenRs1Connection = true;
        }
    }
    // The ISDN number is taken only from a connection_set-up line.
    if (!SeenRs1IsdnNumber && Find(line, "connection_set-up ") != npos) {
        constexpr std::string_view key = "ISDN_number ";
        if (const std::size_t p = Find(line, key); p != npos) {
            if (auto q = QuotedFrom(line, p + key.size())) {
                CfgRs1IsdnNumber = q->value;
                view.SetText("tbISDN1", CfgRs1IsdnNumber);
                SeenRs1IsdnNumber = true;
            }
        }
    }
    if (!SeenRs1Inactivity) {
        constexpr std::string_view key = "Inactivity_timer ";
        if (const std::size_t p = Find(line, key); p != npos) {
            // Three characters are read so that a two-digit timer followed by a CR can be trimmed:
            // 60\r becomes 60. Longer timers are cut to three digits, so 1200 reads as 120.
            std::string_view v = Mid(line, p + key.size(), 3);
            if (v.size() == 3 && v[2] == '\r')
                v = v.substr(0, 2);
            const int n = LeadingNumber(v);
            if (n >= 0) {
                CfgRs1Inactivity = static_cast<I16>(n);
                view.SetText("tbinact", std::to_string(n));
                SeenRs1Inactivity = true;
            }
        } else {
            // The router's default until the site's own timer line comes.
            CfgRs1Inactivity = 60;
            view.SetText("tbinact", "60");
        }
    }
    if (!SeenRs1Nat) {
        constexpr std::string_view key = "NAT_enabled ";
        if (const std::size_t p = Find(line, key); p != npos) {
            // Only enab is tested, so any other value unticks the box.
            view.SetCheck("chkNAT1", Mid(line, p + key.size(), 4) == "enab" ? Checked : Unchecked);
            SeenRs1Nat = true;
        }
    }
    if (!SeenRs1Routing && Find(line, "Routing_protocol ") != npos) {
        // The value is read from the end of the line, so the compatible form is recognised by its
        // last four letters. An unknown value marks the setting seen and shows nothing.
        const std::string_view t = Tail(line, 4);
        const char* text = t == "none"   ? "None "
                           : t == "rip2" ? "RIP2 "
                           : t == "rip1" ? "RIP1"
                           : t == "ible" ? "RIP1 Compatible"
                                         : nullptr;
        if (text) {
            CfgRs1Routing = text;
            view.SetText("tbRIP", CfgRs1Routing);
        }
        SeenRs1Routing = true;
    }
    if (!SeenRs1DefRoute) {
        constexpr std::string_view key = "Auto_Default_Route ";
        if (const std::size_t p = Find(line, key); p != npos) {
            view.SetCheck("chkAdefRoute", Mid(line, p + key.size(), 4) == "enab" ? Checked : Unchecked);
            SeenRs1DefRoute = true;
        }
    }
    // Each of these settings is locked by the first line whose value is none or quoted; a
    // malformed line leaves it open.
    if (!SeenRs1PapIn && NoneOrQuoted(line, "Incoming_PAP_password ", "tbPAPin", CfgRs1PapIn, view))
        SeenRs1PapIn = true;
    // The secret the site must answer a CHAP challenge with; the router names
    // it like its outgoing twin.
    if (!SeenRs1ChapIn && NoneOrQuoted(line, "Incoming_CHAP_secret ", "tbCHAPin", CfgRs1ChapIn, view))
        SeenRs1ChapIn = true;
    // Every user-name line counts: the last one is what the router sends.
    NoneOrQuoted(line, "Outgoing_user_name ", "tbUserId", CfgRs1UserName, view);
    if (!SeenRs1PapOut && NoneOrQuoted(line, "Outgoing_PAP_password ", "tbPAPout", CfgRs1PapOut, view))
        SeenRs1PapOut = true;
    if (!SeenRs1ChapOut && NoneOrQuoted(line, "Outgoing_CHAP_secret ", "tbCHAPout", CfgRs1ChapOut, view))
        SeenRs1ChapOut = true;
}

void ParseSecurity(std::string_view line, ConfigView& view)
{
    {
        // The security level has no Seen flag: every matching line overwrites the box, so the last
        // one shows.
        constexpr std::string_view key = "security_level ";
        if (const std::size_t p = Find(line, key); p != npos)
            view.SetText("tbinsecur", std::string(From(line, p + key.size())));
    }
    if (!SeenCallerId) {
        constexpr std::string_view key = "CallerID_security ";
        if (const std::size_t p = Find(line, key); p != npos)
            EnableDisable(line, p, key, "chkcli", SeenCallerId, view);
    }
}

void ParseIpAddressSetup(std::string_view line, ConfigView& view)
{
    if (!SeenIpConnect) {
        constexpr std::string_view key = "IP_address_connect ";
        // The keyword is searched only from column 45 on, so an occurrence earlier on the line is
        // not taken.
        if (const std::size_t p = Find(line, key, 45); p != npos)
            EnableDisable(line, p, key, "chkipaddr", SeenIpConnect, view);
    }
    if (SeenEntry1)
        return;
    constexpr std::string_view key = "edit_IP_address_entry 1 ";
    const std::size_t p = Find(line, key);
    if (p == npos)
        return;
    // A quoted network address, a blank, a mask length of one or two digits,
    // a blank, and the quoted name of the remote site it leads to.
    auto addr = QuotedFrom(line, p + key.size());
    if (!addr)
        return;
    CfgEntry1Address = addr->value;
    SeenEntry1 = true;
    std::size_t siteFrom;
    if (CfgEntry1Address != "0.0.0.0") {
        std::string_view bits = Mid(line, addr->q2 + 2, 2);
        const int n = LeadingNumber(bits);
        if (n < 10)
            bits = bits.substr(0, 1);
        CfgEntry1MaskBits = std::string(bits);
        view.SetText("tbipaddr1", CfgEntry1Address + " (" + CfgEntry1MaskBits + ") ");
        siteFrom = addr->q2 + 4;
    } else {
        view.SetText("tbipaddr1", "default");
        siteFrom = addr->q2 + 1;
    }
    if (auto site = QuotedFrom(line, siteFrom)) {
        CfgEntry1Site = site->value;
        view.SetText("tbipaddrs", CfgEntry1Site);
    }
}

void ParseApplications(std::string_view line, ConfigView& view)
{
    // ParseConfigLine sends five states here, so the state is tested again to pick the setting.
    switch (CfgSection) {
    case 150:
        if (!SeenDhcp) {
            constexpr std::string_view key = "DHCP_set-up DHCP_services ";
            if (const std::size_t p = Find(line, key); p != npos) {
                const std::string_view v = From(line, p + key.size());
                // Both server and relay tick the box. Any other value marks the setting seen and
                // leaves the box as reset.
                if (v == "server" || v == "relay")
                    view.SetCheck("chkdhcp", Checked);
                else if (v == "disable")
                    view.SetCheck("chkdhcp", Unchecked);
                SeenDhcp = true;
            }
        }
        break;
    case 160:
    case 170:
        // Any line in either firewall section ticks the box; no flag is needed because ticking
        // again changes nothing.
        view.SetCheck("chkfirewall", Checked);
        break;
    case 180:
        // The first line of the NAT export section decides.
        if (!SeenNatExport) {
            // ClassifySection runs before this on the same line, so the line checked here is the
            // one that opened state 180.
            view.SetCheck("chknatex", Find(line, "NAT_exports ") != npos ? Checked : Unchecked);
            SeenNatExport = true;
        }
        break;
    case 190:
        if (!SeenSyslog) {
            constexpr std::string_view key = "Syslog_set-up Syslog ";
            if (const std::size_t p = Find(line, key); p != npos)
                EnableDisable(line, p, key, "chksyslog", SeenSyslog, view);
        }
        break;
    default:
        break;
    }
}

// Shared by bridging, IP routing and IPX routing: the first matching line decides, through
// EnableDisable.
void ParseSwitch(std::string_view line, std::string_view key, std::string_view box, bool& seen,
                 ConfigView& view)
{
    if (seen)
        return;
    if (const std::size_t p = Find(line, key); p != npos)
        EnableDisable(line, p, key, box, seen, view);
}

void ParseFilters(std::string_view line, ConfigView& view)
{
    if (SeenMsbrowse)
        return;
    constexpr std::string_view key = "IP_router_pattern_filters add_pattern global ";
    const std::size_t p = Find(line, key);
    if (p == npos)
        return;
    // Only a MSBROWSE pattern ticks the box and sets the flag; other global patterns let the
    // search go on.
    if (auto q = QuotedFrom(line, p + key.size()); q && q->value == "MSBROWSE") {
        view.SetCheck("chkmsbrowse", Checked);
        SeenMsbrowse = true;
    }
}

} // namespace

// ---- public procedures ----------------------------------------------------

void ClassifySection(std::string_view line, ConfigView& view)
{
    // configuration and its blank take 14 characters, so column 15 is where the section word
    // begins; sub-section words are read at later fixed columns.
    const std::string_view w = Mid(line, 15, 10); // the word after "configuration "
    constexpr I16 unknown = 999;
    // A line whose first word matches none of the branches keeps the state and raises no box.
    I16 s = -1; // -1: the line leaves the state where it is
    if (w == "access_set") {
        s = 20;
    } else if (w == "LAN_set-up") {
        const std::string_view x = Mid(line, 27, 3);
        s = x == "Bri" ? 30 : x == "IP_" ? 40 : x == "IPX" ? 50 : unknown;
    } else if (w == "WAN_set-up") {
        // Unlike Applications, a WAN sub-section that matches no branch leaves s at -1 and keeps
        // the current state.
        const std::string_view x = Mid(line, 26, 6);
        if (x == "switch") {
            s = 60;
        } else if (x == "Link_s") {
            const std::string_view n = Mid(line, 38, 1);
            s = n == "1" ? 70 : n == "2" ? 80 : unknown;
        } else if (x == "remote") {
            // Site 1 moves to state 90. Sites 41 to 43 keep the current state. Any other site
            // moves to 100, where nothing is read.
            const std::string_view y = Mid(line, 62, 2);
            if (y == "1 ")
                s = 90;
            else if (y != "41" && y != "42" && y != "43")
                s = 100;
        } else if (x == "securi") {
            s = 110;
        } else if (x == "IP_add") {
            s = 120;
        }
    } else if (w == "Applicatio") {
        const std::string_view x = Mid(line, 35, 6);
        if (x == "Time_t")
            s = 130;
        else if (x == "SNMP_s")
            s = 140;
        else if (x == "DHCP_s")
            s = 150;
        else if (x == "firewa") {
            const std::string_view f = Mid(line, 51, 3);
            s = f == "LAN" ? 160 : f == "WAN" ? 170 : unknown;
        } else if (x == "NAT_ex")
            s = 180;
        else if (x == "Syslog")
            s = 190;
        else
            s = unknown;
    } else if (w == "bridging_s") {
        s = 200;
    } else if (w == "IP_routing") {
        s = 210;
    } else if (w == "IPX_routin") {
        s = 220;
    } else if (w == "Filter_set") {
        s = 230;
    }
    if (s < 0)
        return;
    CfgSection = s;
    // One box per line whose own section words are not known; lines that
    // only keep the state raise none.
    if (s == unknown)
        view.ShowUnknownState();
}

void ParseConfigLine(std::string_view line, ConfigView& view)
{
    // The state set by ClassifySection picks the reader. States 0 and 10 read the version header
    // before any section word appears.
    switch (CfgSection) {
    case 1000:
        return;
    case 0: {
        constexpr std::string_view sys = "System Code version: ";
        if (Find(line, sys) != npos) {
            CfgSection = 10;
            // The version is everything after the first ": " on the line, found again here.
            CfgSystemVersion = std::string(From(line, Find(line, ": ") + 2));
            view.SetText("tbOpcode", CfgSystemVersion);
        } else if (Find(line, "configuration access") != npos) {
            CfgSection = 20;
        }
        return;
    }
    case 10:
        // The boot line moves straight to state 20, the state where the access settings are read.
        if (Find(line, "Boot Code version: ") != npos) {
            CfgSection = 20;
            CfgBootVersion = std::string(From(line, Find(line, ": ") + 2));
            view.SetText("tbBoot", CfgBootVersion);
        }
        return;
    case 20: ParseAccess(line, view); return;
    case 40: ParseLanIp(line, view); return;
    case 70: ParseLink(line, 1, view); return;
    case 80: ParseLink(line, 2, view); return;
    case 90: ParseRemoteSite1(line, view); return;
    case 110: ParseSecurity(line, view); return;
    case 120: ParseIpAddressSetup(line, view); return;
    case 150:
    case 160:
    case 170:
    case 180:
    case 190: ParseApplications(line, view); return;
    case 200:
        ParseSwitch(line, "bridging_set-up bridge_forwarding ", "chkbrg", SeenBridging, view);
        return;
    case 210:
        ParseSwitch(line, "IP_routing_set-up IP_routing ", "chkiprout", SeenIpRouting, view);
        return;
    case 220:
        ParseSwitch(line, "IPX_routing_set-up IPX_routing ", "chkipxrout", SeenIpxRouting, view);
        return;
    case 230: ParseFilters(line, view); return;
    default: return; // 30, 50, 60, 100, 130, 140: nothing is read; 999: nothing until a known section
    }
}

std::string SubnetMaskText(int bits)
{
    // Any length outside 1..32 gives an empty text, which ShowSubnetMask treats as no mask.
    if (bits < 1 || bits > 32)
        return {};
    const unsigned long mask = bits == 32 ? 0xFFFFFFFFul : (0xFFFFFFFFul << (32 - bits)) & 0xFFFFFFFFul;
    return std::to_string((mask >> 24) & 255) + "." + std::to_string((mask >> 16) & 255) + "." +
           std::to_string((mask >> 8) & 255) + "." + std::to_string(mask & 255) + " (" +
           std::to_string(bits) + ")";
}

void ShowSubnetMask(int bits, ConfigView& view)
{
    // An invalid length leaves both CfgLanMask and tbSubnet as they were.
    std::string text = SubnetMaskText(bits);
    if (text.empty())
        return;
    CfgLanMask = std::move(text);
    view.SetText("tbSubnet", CfgLanMask);
}

void AnalyzeLine(std::string_view line, ConfigView& view)
{
    // Empty lines are dropped before classification, so they can neither change the state nor be
    // parsed.
    if (line.empty() || CfgSection == 1000)
        return;
    // Classifying first means a section header line is parsed in the state it has just opened; the
    // NAT export check relies on this.
    ClassifySection(line, view);
    ParseConfigLine(line, view);
}

const std::vector<std::string_view>& ResetTextControls()
{
    // The static list is built once, and its order is the order in which ResetFormControls empties
    // the boxes.
    static const std::vector<std::string_view> v = {
        "tbDevName", "tbBoot",    "tbOpcode",  "tbtermtype", "tbTelnetport", "tbIpAddr",
        "tbSubnet",  "tbrs1",     "tbConn",    "tbISDN1",    "tbipaddr1",    "tbipaddrs",
        "tbRIP",     "tbinact",   "tbUserId",  "tbPAPout",   "tbCHAPout",    "tbPAPin",
        "tbCHAPin",  "tbinsecur", "tbprefix1", "tbdirnum1",  "tbprefix2",    "tbdirnum2"};
    return v;
}

const std::vector<std::string_view>& ResetGreyChecks()
{
    // These three start grey, so a file without their switch lines leaves them grey rather than
    // unticked.
    static const std::vector<std::string_view> v = {"chkiprout", "chkipxrout", "chkbrg"};
    return v;
}

const std::vector<std::string_view>& ResetEmptyChecks()
{
    static const std::vector<std::string_view> v = {
        "chkTftp",   "chkTelnet", "chkdhcp",      "chknatex", "chksyslog", "chkfirewall", "chkmsbrowse",
        "chkipaddr", "chkNAT1",   "chkAdefRoute", "chklink1", "chklink2",  "chkcli"};
    return v;
}

void ResetFormControls(ConfigView& view)
{
    // Text boxes are reset first, then the grey check boxes, then the empty ones, following the
    // three lists.
    for (std::string_view c : ResetTextControls())
        view.SetText(c, std::string());
    for (std::string_view c : ResetGreyChecks())
        view.SetCheck(c, Grayed);
    for (std::string_view c : ResetEmptyChecks())
        view.SetCheck(c, Unchecked);
}

} // namespace analyzer
