// The config.txt reader without a window: fixtures, one-line tables per
// keyword row and value rule, section classification, malformed input.
#include "AnalyzerTestSupport.h"

#include <gtest/gtest.h>

using namespace analyzer_test;
using Module1::CfgSection;

namespace {

// Prefix shared by every remote-site line. Tests append the site number and the rest of the line,
// so R + "1 x" is a site 1 line and R + "2 x" a site 2 line; the classify table maps these to
// states 90 and 100.
const std::string R = "configuration WAN_set-up remote_site_set-up edit_remote_site ";

// A control's state as text: check boxes as their value ("-1" untouched).
std::string Observed(const RecordingView& v, const std::string& control)
{
    // rfind with position 0 can only match at the start, so this is a prefix test. "chkTftp" is
    // read with Check and turned into text: an unset box compares as "-1" and a ticked one as "1".
    if (control.rfind("chk", 0) == 0)
        return std::to_string(v.Check(control));
    // Other controls give their text as the view recorded it. Tests that clear v.texts first
    // expect "<untouched>" for a control no line wrote.
    return v.Text(control);
}

// One row of an expectation table: a control name and the text Observed must give for it.
struct Expect {
    const char* control;
    std::string value;
};

// EXPECT_EQ rather than ASSERT_EQ, so a failing row does not stop the loop. Every mismatching
// control is reported, labelled with `what` and its own name.
void ExpectControls(const RecordingView& v, const std::vector<Expect>& table, const std::string& what)
{
    for (const Expect& e : table)
        EXPECT_EQ(Observed(v, e.control), e.value) << what << ": " << e.control;
}

// Fixture for tests that drive the parser line by line. CfgSection is module-wide state shared by
// all tests, so every entry point here sets it before reading.
class Parser : public ::testing::Test {
protected:
    // Fresh resets the view before each test, so texts and checks recorded in one TEST_F never
    // reach the next.
    void SetUp() override { Fresh(v); }
    // Lines as they come after the version lines: the access section's state.
    void Feed(const std::vector<std::string>& lines, Module1::I16 startState = 20)
    {
        // The state is set before the first line because AnalyzeLine both reads it and moves it.
        // Each later line sees the state the earlier ones left, so the order of the vector
        // matters.
        CfgSection = startState;
        for (const std::string& l : lines)
            analyzer::AnalyzeLine(l, v);
    }
    // Recording view that every Parser test writes into. It keeps texts, checks and the full write
    // sequence, plus counters for end markers and unknown-section boxes.
    RecordingView v;
};

// ---- fixtures ----------------------------------------------------------------

TEST_F(Parser, FullFixtureShowsEverySetting)
{
    // The whole fixture goes through AnalyzeBytes, the same path as a file read, so version lines
    // and line splitting are included.
    AnalyzeBytes(ReadFixture("full.txt"), v);
    // Each control the window shows is checked against full.txt: text boxes by content, check
    // boxes by value.
    ExpectControls(v,
                   {
                       {"tbOpcode", "4.12.03 Marbeck LAN"},
                       {"tbBoot", "2.01"},
                       {"tbIpAddr", "192.168.10.1"},
                       {"tbSubnet", "255.255.255.0 (24)"},
                       {"chklink1", "1"},
                       {"tbprefix1", "0"},
                       {"tbdirnum1", "0612345678"},
                       {"chklink2", "1"},
                       {"tbprefix2", "9"},
                       {"tbdirnum2", "0612345679"},
                       {"tbrs1", "INTERNET"},
                       {"tbConn", "Single Link (64 Kbps)"},
                       {"tbISDN1", "0287654321"},
                       {"tbinact", "120"},
                       {"chkNAT1", "1"},
                       {"tbRIP", "RIP1 Compatible"},
                       {"chkAdefRoute", "1"},
                       {"tbPAPin", "pap-in"},
                       {"tbCHAPin", "chap-in"},
                       {"tbUserId", "utente01"},
                       {"tbPAPout", "segreto"},
                       {"tbCHAPout", "chapsecret"},
                       {"tbinsecur", "PAP_or_CHAP"},
                       {"chkcli", "1"},
                       {"chkipaddr", "1"},
                       {"tbipaddr1", "10.0.0.0 (8) "},
                       {"tbipaddrs", "INTERNET"},
                       {"chkdhcp", "1"},
                       {"chkfirewall", "1"},
                       {"chknatex", "1"},
                       {"chksyslog", "1"},
                       {"chkbrg", "0"},
                       {"chkiprout", "1"},
                       {"chkipxrout", "0"},
                       {"chkmsbrowse", "1"},
                       {"tbDevName", "MARBECK-UFFICIO"},
                       {"tbtermtype", "VT100"},
                       {"chkTelnet", "1"},
                       {"tbTelnetport", "2323"},
                       {"chkTftp", "1"},
                   },
                   "full.txt");
    // No line fell into an unknown section. The end marker was seen exactly once, and it left the
    // state at 1000.
    EXPECT_EQ(v.unknownStates, 0);
    EXPECT_EQ(v.ends, 1);
    EXPECT_EQ(CfgSection, 1000);
    // The record keeps what the window shows.
    EXPECT_EQ(Module1::CfgSystemVersion, "4.12.03 Marbeck LAN");
    EXPECT_EQ(Module1::CfgBootVersion, "2.01");
    EXPECT_EQ(Module1::CfgDeviceName, "MARBECK-UFFICIO");
    EXPECT_EQ(Module1::CfgTerminal, "VT100");
    EXPECT_EQ(Module1::CfgLanAddress, "192.168.10.1");
    EXPECT_EQ(Module1::CfgLanMask, "255.255.255.0 (24)");
    EXPECT_EQ(Module1::CfgLink1Prefix, "0");
    EXPECT_EQ(Module1::CfgLink2DirNum, "0612345679");
    EXPECT_EQ(Module1::CfgRs1Name, "INTERNET");
    EXPECT_EQ(Module1::CfgRs1Connection, "Single Link (64 Kbps)");
    EXPECT_EQ(Module1::CfgRs1IsdnNumber, "0287654321");
    // The inactivity timer is stored as a number; the fields around it are stored as text.
    EXPECT_EQ(Module1::CfgRs1Inactivity, 120);
    EXPECT_EQ(Module1::CfgRs1Routing, "RIP1 Compatible");
    EXPECT_EQ(Module1::CfgRs1PapIn, "pap-in");
    EXPECT_EQ(Module1::CfgRs1ChapIn, "chap-in");
    EXPECT_EQ(Module1::CfgRs1UserName, "utente01");
    EXPECT_EQ(Module1::CfgRs1PapOut, "segreto");
    EXPECT_EQ(Module1::CfgRs1ChapOut, "chapsecret");
    EXPECT_EQ(Module1::CfgEntry1Address, "10.0.0.0");
    EXPECT_EQ(Module1::CfgEntry1MaskBits, "8");
    EXPECT_EQ(Module1::CfgEntry1Site, "INTERNET");
    // full.txt has a line for each of these rows, so every Seen flag must end up set.
    for (bool seen : {Module1::SeenTftp, Module1::SeenTerminal, Module1::SeenDeviceName,
                      Module1::SeenTelnetAccess, Module1::SeenTelnetPort, Module1::SeenLanAddress,
                      Module1::SeenRs1Name, Module1::SeenRs1Connection, Module1::SeenRs1IsdnNumber,
                      Module1::SeenRs1Inactivity, Module1::SeenRs1Nat, Module1::SeenRs1Routing,
                      Module1::SeenRs1DefRoute, Module1::SeenRs1PapIn, Module1::SeenRs1ChapIn,
                      Module1::SeenRs1PapOut, Module1::SeenRs1ChapOut, Module1::SeenCallerId,
                      Module1::SeenIpConnect, Module1::SeenEntry1, Module1::SeenDhcp,
                      Module1::SeenNatExport, Module1::SeenSyslog, Module1::SeenBridging,
                      Module1::SeenIpRouting, Module1::SeenIpxRouting, Module1::SeenMsbrowse})
        EXPECT_TRUE(seen);
}

TEST_F(Parser, VariantFixtureShowsTheSecondShapes)
{
    // variant.txt exercises the alternative form of each row: absent lines, disables, bare values,
    // capitalised keywords and repeated lines.
    AnalyzeBytes(ReadFixture("variant.txt"), v);
    ExpectControls(v,
                   {
                       // No version lines: read from the access section on.
                       {"tbOpcode", ""},
                       {"tbBoot", ""},
                       // The first device name counts.
                       {"tbDevName", "PRIMO"},
                       {"tbtermtype", "vt220"},
                       {"chkTelnet", "0"},
                       // "TFTP_access disable" leaves the box; the later enable ticks it.
                       {"chkTftp", "1"},
                       {"tbTelnetport", ""},
                       {"tbIpAddr", "172.20.0.1"},
                       {"tbSubnet", "255.128.0.0 (9)"},
                       // Link 1 disabled after its prefix: unticked, the prefix stays.
                       {"chklink1", "0"},
                       {"tbprefix1", "0"},
                       {"chklink2", "0"},
                       {"tbprefix2", ""},
                       {"tbrs1", "CASA"},
                       {"tbConn", "Dual Link (Static 128 Kbps)"},
                       {"tbISDN1", ""},
                       // No timer line: the router's default.
                       {"tbinact", "60"},
                       {"chkNAT1", "0"},
                       {"tbRIP", "RIP2 "},
                       {"chkAdefRoute", "0"},
                       {"tbPAPin", "<Not set>"},
                       {"tbCHAPin", "<Not set>"},
                       // The remote site "42" line keeps state 90: its user name counts.
                       {"tbUserId", "quarantadue"},
                       {"tbPAPout", "<Not set>"},
                       {"tbCHAPout", "<Not set>"},
                       {"tbinsecur", "PAP_only"},
                       {"chkcli", "0"},
                       {"chkipaddr", "0"},
                       {"tbipaddr1", "default"},
                       {"tbipaddrs", "CASA"},
                       {"chkdhcp", "1"},
                       {"chknatex", "0"},
                       // "Enable" with a capital is not "enable".
                       {"chksyslog", "0"},
                       {"chkfirewall", "1"},
                       {"chkiprout", "0"},
                       {"chkbrg", "2"},
                       {"chkipxrout", "2"},
                       {"chkmsbrowse", "0"},
                   },
                   "variant.txt");
    // Two lines of an unknown LAN sub-section and one unknown application.
    EXPECT_EQ(v.unknownStates, 3);
    // One end marker, as in full.txt.
    EXPECT_EQ(v.ends, 1);
    // With no timer line, the stored value is 60 as well, not only the shown text.
    EXPECT_EQ(Module1::CfgRs1Inactivity, 60);
    // "none" shows "<Not set>" and keeps the field.
    EXPECT_EQ(Module1::CfgRs1PapOut, "<Not set>");
    // The only entry is the default route, which the window shows as "default", so no mask bits
    // are stored.
    EXPECT_EQ(Module1::CfgEntry1MaskBits, "");
    // Nothing after the end marker is read.
    EXPECT_EQ(Module1::CfgDeviceName, "PRIMO");
}

TEST_F(Parser, EndMarkerOutsideTheAccessSectionIsPassedOver)
{
    // noend.txt never reaches an end marker inside the access section. No end is counted, and the
    // state stays at 230, the filter section state its last lines leave.
    AnalyzeBytes(ReadFixture("noend.txt"), v); // CR line ends only
    EXPECT_EQ(v.ends, 0);
    EXPECT_EQ(CfgSection, 230);
    EXPECT_EQ(v.Text("tbDevName"), "SENZAFINE");
    EXPECT_EQ(v.Check("chkmsbrowse"), 1);

    // The same marker in a LAN section does not end either; in access it does.
    Fresh(v);
    // Starting in the access state, the LAN line moves the state to 40, and an end marker read
    // there is not counted.
    Feed({"configuration LAN_set-up  IP_set-up IP_address \"1.2.3.4\" 24", "console end_load"});
    EXPECT_EQ(v.ends, 0);
    EXPECT_EQ(CfgSection, 40);
    // Starting from 40, the access line brings the state back to the access section, where the
    // same marker does end the read.
    Feed({"configuration access_set-up console_set-up timeout 5", "console end_load",
          "configuration access_set-up device_set-up device_name \"AFTER\""},
         40);
    // The read ended: ends is 1 and the state is 1000. The device name line after the marker left
    // tbDevName empty.
    EXPECT_EQ(v.ends, 1);
    EXPECT_EQ(CfgSection, 1000);
    EXPECT_EQ(v.Text("tbDevName"), "");
}

TEST_F(Parser, EveryLineEndGivesTheSameLines)
{
    // crlf holds full.txt as read from disk. Its write sequence is the reference the re-ended
    // copies must match.
    const std::string crlf = ReadFixture("full.txt");
    RecordingView reference;
    Fresh(reference);
    AnalyzeBytes(crlf, reference);

    // Replaces non-overlapping matches from left to right. For "a\r\nb\r\n" with "\r\n" to "\n",
    // it appends "a\n", then "b\n", then the empty tail, giving "a\nb\n".
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        std::string out;
        std::size_t i = 0, p;
        while ((p = s.find(from, i)) != std::string::npos) {
            out += s.substr(i, p - i) + to;
            i = p + from.size();
        }
        return out + s.substr(i);
    };
    const std::string lf = replaceAll(crlf, "\r\n", "\n");
    const std::string cr = replaceAll(crlf, "\r\n", "\r");
    std::string mixed; // alternate the three endings, no end after the last line
    {
        int i = 0;
        analyzer::ForEachLine(crlf, [&](std::string_view l) {
            mixed += std::string(l) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
            ++i;
            return true;
        });
        // Trailing CR and LF bytes are stripped, so the last line ends at the end of the bytes.
        // Any empty lines at the very end are dropped with them.
        while (!mixed.empty() && (mixed.back() == '\r' || mixed.back() == '\n'))
            mixed.pop_back(); // no end after the last line
    }
    // Each variant must produce the identical write sequence and exactly one end marker. Fresh
    // resets the view between variants, so counts do not add up.
    for (const std::string* bytes : std::vector<const std::string*>{&lf, &cr, &mixed}) {
        Fresh(v);
        AnalyzeBytes(*bytes, v);
        EXPECT_EQ(v.writes, reference.writes);
        EXPECT_EQ(v.ends, 1);
    }
}

TEST(LineSplit, EndsAtCrLfLfOrCr)
{
    // Input bytes and the lines ForEachLine must yield from them.
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The rules the cases pin down: CR, LF and CRLF each end a line, and CR followed by LF is one
    // end. LF followed by CR is two ends, and CR followed by CRLF is also two. A final end adds no
    // empty line, and empty input yields none. A NUL byte stays inside its line; that case is
    // built with an explicit length of 5 so the NUL survives.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR: two ends
        {"a\r\r\nb", {"a", "", "b"}},
        {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // Each line is copied into got. Returning true keeps the split going to the end of the
        // input.
        analyzer::ForEachLine(c.bytes, [&](std::string_view l) {
            got.emplace_back(l);
            return true;
        });
        // PrintToString labels a failure with the input escaped, so CR, LF and NUL bytes are
        // visible.
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.bytes);
    }
}

// ---- sections --------------------------------------------------------------

TEST_F(Parser, ClassifySectionByColumns)
{
    // One classification: the line, the state before it, the state after it, and how many
    // unknown-section boxes the line raises.
    struct Case {
        std::string line;
        Module1::I16 before;
        Module1::I16 after;
        int boxes;
    };
    // Known sections map to fixed states. An unknown sub-section or link number gives 999 and one
    // box. Remote site 1 gives 90 and other sites give 100, except that sites 41 and 42 keep 90
    // when already in it, and 43 keeps 100. An unlisted WAN sub-section, an unknown top-level
    // section, a non-configuration line and a wrongly cased keyword all leave the state unchanged.
    const std::vector<Case> cases = {
        {"configuration access_set-up device_set-up", 0, 20, 0},
        {"configuration LAN_set-up  Bridge_set-up x", 20, 30, 0},
        {"configuration LAN_set-up  IP_set-up x", 20, 40, 0},
        {"configuration LAN_set-up  IPX_set-up x", 20, 50, 0},
        {"configuration LAN_set-up  XYZ_set-up x", 20, 999, 1},
        {"configuration LAN_set-up", 20, 999, 1}, // nothing at columns 27-29
        {"configuration WAN_set-up switch_type ETSI", 20, 60, 0},
        {"configuration WAN_set-up Link_set-up 1 x", 20, 70, 0},
        {"configuration WAN_set-up Link_set-up 2 x", 20, 80, 0},
        {"configuration WAN_set-up Link_set-up 3 x", 20, 999, 1},
        {R + "1 x", 20, 90, 0},
        {R + "1", 20, 100, 0}, // "1" then the end, not "1 "
        {R + "2 x", 20, 100, 0},
        {R + "10 x", 20, 100, 0},
        {R + "41 x", 90, 90, 0},
        {R + "42 x", 90, 90, 0},
        {R + "43 x", 100, 100, 0},
        {R + "44 x", 90, 100, 0},
        {"configuration WAN_set-up security_set-up x", 20, 110, 0},
        {"configuration WAN_set-up IP_addresses_set-up x", 20, 120, 0},
        {"configuration WAN_set-up other_set-up x", 70, 70, 0},
        {"configuration Applications_set-up Time_table_set-up x", 20, 130, 0},
        {"configuration Applications_set-up SNMP_set-up x", 20, 140, 0},
        {"configuration Applications_set-up DHCP_set-up x", 20, 150, 0},
        {"configuration Applications_set-up firewall_set-up LAN_firewall x", 20, 160, 0},
        {"configuration Applications_set-up firewall_set-up WAN_firewall x", 20, 170, 0},
        {"configuration Applications_set-up firewall_set-up DMZ_firewall x", 20, 999, 1},
        {"configuration Applications_set-up NAT_export_set-up x", 20, 180, 0},
        {"configuration Applications_set-up Syslog_set-up x", 20, 190, 0},
        {"configuration Applications_set-up Other_set-up x", 20, 999, 1},
        {"configuration bridging_set-up x", 20, 200, 0},
        {"configuration IP_routing_set-up x", 20, 210, 0},
        {"configuration IPX_routing_set-up x", 20, 220, 0},
        {"configuration Filter_set-up x", 20, 230, 0},
        {"configuration something_else x", 120, 120, 0},
        {"System Code version: 1.0", 0, 0, 0},
        {"console end_load", 20, 20, 0},
        {"x", 40, 40, 0},
        {"configuration ACCESS_set-up x", 40, 40, 0}, // case counts
    };
    // A new view per case, so unknownStates counts only the boxes that one line raised.
    for (const Case& c : cases) {
        RecordingView r;
        // Set from the case because ClassifySection depends on the state before the line, as the
        // remote-site rows 41 to 44 show.
        CfgSection = c.before;
        // ClassifySection alone, with no keyword parsing, so only the state and the boxes can
        // change.
        analyzer::ClassifySection(c.line, r);
        EXPECT_EQ(CfgSection, c.after) << c.line;
        EXPECT_EQ(r.unknownStates, c.boxes) << c.line;
    }
}

TEST_F(Parser, UnknownSubSectionBoxOncePerLineAndNothingReadUntilAKnownOne)
{
    // Three unknown LAN sub-section lines, then a line with no recognised section words, then a
    // known IP line.
    Feed({
        "configuration LAN_set-up  XYZ_set-up a",
        "configuration LAN_set-up  XYZ_set-up b IP_address \"9.9.9.9\" 8",
        "configuration LAN_set-up  XYZ_set-up c",
        // Lines whose section words are not recognised keep the state 999.
        "x IP_address \"8.8.8.8\" 8",
        "configuration LAN_set-up  IP_set-up IP_address \"1.2.3.4\" 16",
    });
    // One box per unknown line, not one per run of unknown lines.
    EXPECT_EQ(v.unknownStates, 3);
    EXPECT_EQ(v.Text("tbIpAddr"), "1.2.3.4");
    EXPECT_EQ(v.Text("tbSubnet"), "255.255.0.0 (16)");
}

TEST_F(Parser, VersionLinesAndTheAccessShortcut)
{
    // Lines fed from state 0, the expected state after them, and the expected tbOpcode and tbBoot
    // text.
    struct Case {
        std::vector<std::string> lines;
        Module1::I16 state;
        std::string opcode, boot;
    };
    // A system line moves 0 to 10, and a boot line then moves 10 to 20. A boot line first leaves 0
    // alone. "configuration access" jumps from 0 straight to 20, but after a system line it keeps
    // 10 and boot stays unwritten. Lowercase keywords are not recognised.
    const std::vector<Case> cases = {
        {{"System Code version: 4.1", "Boot Code version: 2.0"}, 20, "4.1", "2.0"},
        // Text after the first ": " of the line.
        {{"Marbeck: System Code version: 4.1"}, 10, "System Code version: 4.1", "<untouched>"},
        // The boot line only counts after the system line.
        {{"Boot Code version: 2.0"}, 0, "<untouched>", "<untouched>"},
        {{"configuration access"}, 20, "<untouched>", "<untouched>"},
        {{"System Code version: 4.1", "configuration access"}, 10, "4.1", "<untouched>"},
        {{"system code version: 4.1"}, 0, "<untouched>", "<untouched>"},
    };
    for (const Case& c : cases) {
        Fresh(v);
        // Texts are cleared so that a control no line wrote reads "<untouched>".
        v.texts.clear();
        // Start at 0, the state before any version line.
        Feed(c.lines, 0);
        EXPECT_EQ(CfgSection, c.state) << c.lines[0];
        EXPECT_EQ(v.Text("tbOpcode"), c.opcode) << c.lines[0];
        EXPECT_EQ(v.Text("tbBoot"), c.boot) << c.lines[0];
    }
}

// ---- the keyword rows, one line each ----------------------------------------

struct LineCase {
    std::string line;
    const char* control;
    std::string value; // "<untouched>" / "-1": the line leaves the control alone
};

// Each case is a single line read in the access state 20. Texts and checks are cleared first, so
// the observed value comes from that line alone.
TEST_F(Parser, OneLinePerRowAndValueRule)
{
    const std::string A = "configuration access_set-up ";
    // "configuration LAN_set-up  " is 26 characters long, so the sub-section name starts at column
    // 27, where the classifier looks.
    const std::string LAN = "configuration LAN_set-up  IP_set-up ";
    const std::string L1 = "configuration WAN_set-up Link_set-up 1 ";
    // Site 1 prefix. These lines move the state to 90, where the remote-site rows are read.
    const std::string S = R + "1 ";
    const std::string SEC = "configuration WAN_set-up security_set-up ";
    // This prefix is 45 characters long, so the connect keyword comes after the 45th character.
    // The shorter "IP_add" prefix in the table puts it after the 32nd, and that line leaves the
    // box at "-1".
    const std::string IPA = "configuration WAN_set-up IP_addresses_set-up ";
    const std::string APP = "configuration Applications_set-up ";
    // Value rules: TFTP "disable" leaves the box, but Telnet "disable" unticks it. A mask of 0, 33
    // or a non-number is skipped, and "245" is read as 24. The timer takes at most three
    // characters, so "1200" shows 120. "nonesuch" is taken as "none". Two routing names keep a
    // trailing space. The telnet port keeps its trailing blank. Wrongly cased values are ignored.
    const std::vector<LineCase> cases = {
        {A + "TFTP_set-up TFTP_access enable", "chkTftp", "1"},
        {A + "TFTP_set-up TFTP_access disable", "chkTftp", "-1"},
        {A + "TFTP_set-up TFTP_access Enable", "chkTftp", "-1"},
        // Terminal type: quoted or bare, shown in words.
        {A + "terminal_set-up terminal \"VT100\"", "tbtermtype", "VT100"},
        {A + "terminal_set-up terminal vt100", "tbtermtype", "vt100"},
        {A + "terminal_set-up terminal \"VT100", "tbtermtype", "VT100"},
        {A + "terminal_set-up terminal ", "tbtermtype", ""},
        // Device name: after the first quote to the closing quote at the end.
        {A + "device_set-up device_name \"ROUTER 1\"", "tbDevName", "ROUTER 1"},
        {A + "device_set-up device_name \"a \"b\" c\"", "tbDevName", "a \"b\" c"},
        {A + "device_set-up device_name \"\"", "tbDevName", ""},
        {A + "device_set-up device_name \"OPEN", "tbDevName", "<untouched>"},
        {A + "device_set-up device_name \"", "tbDevName", "<untouched>"},
        {A + "device_set-up device_name NOQUOTES", "tbDevName", "<untouched>"},
        {A + "telnet_set-up Telnet_access enable", "chkTelnet", "1"},
        {A + "telnet_set-up Telnet_access disable", "chkTelnet", "0"},
        {A + "telnet_set-up Telnet_access enabled", "chkTelnet", "-1"},
        {A + "telnet_set-up telnet_port 23", "tbTelnetport", "23"},
        {A + "telnet_set-up telnet_port 23 ", "tbTelnetport", "23 "},
        // LAN address and mask.
        {LAN + "IP_address \"192.168.1.1\" 24", "tbIpAddr", "192.168.1.1"},
        {LAN + "IP_address \"192.168.1.1\" 24", "tbSubnet", "255.255.255.0 (24)"},
        {LAN + "IP_address \"10.0.0.1\" 8", "tbSubnet", "255.0.0.0 (8)"},
        {LAN + "IP_address \"10.0.0.1\" 9", "tbSubnet", "255.128.0.0 (9)"},
        {LAN + "IP_address \"10.0.0.1\" 17", "tbSubnet", "255.255.128.0 (17)"},
        {LAN + "IP_address \"10.0.0.1\" 30", "tbSubnet", "255.255.255.252 (30)"},
        {LAN + "IP_address \"10.0.0.1\" 32", "tbSubnet", "255.255.255.255 (32)"},
        {LAN + "IP_address \"10.0.0.1\" 0", "tbSubnet", "<untouched>"},
        {LAN + "IP_address \"10.0.0.1\" 33", "tbSubnet", "<untouched>"},
        {LAN + "IP_address \"10.0.0.1\" xx", "tbSubnet", "<untouched>"},
        {LAN + "IP_address \"10.0.0.1\"", "tbSubnet", "<untouched>"},
        {LAN + "IP_address \"10.0.0.1\" 245", "tbSubnet", "255.255.255.0 (24)"}, // two columns only
        {LAN + "IP_address \"10.0.0.1", "tbIpAddr", "<untouched>"},
        // Link 1: any line ticks it, a disable line unticks it.
        {L1 + "dial_prefix \"0\"", "tbprefix1", "0"},
        {L1 + "dial_prefix \"0\"", "chklink1", "1"},
        {L1 + "directory_number \"0612345678\"", "tbdirnum1", "0612345678"},
        {L1 + "dial_prefix 0", "tbprefix1", "<untouched>"},
        {L1 + "link_operation disable", "chklink1", "0"},
        {"configuration WAN_set-up Link_set-up 2 dial_prefix \"8\"", "tbprefix2", "8"},
        {"configuration WAN_set-up Link_set-up 2 link_operation disable", "chklink2", "0"},
        // Remote site 1.
        {S + "\"INTERNET\"", "tbrs1", "INTERNET"},
        {S + "connection single_link", "tbConn", "Single Link (64 Kbps)"},
        {S + "connection dual_link", "tbConn", "Dual Link (Static 128 Kbps)"},
        {S + "connection threshold", "tbConn", "Threshold (Dynamic 128 Kbps)"},
        {S + "connection Single", "tbConn", "<untouched>"},
        {S + "connection_set-up ISDN_number \"0287654321\"", "tbISDN1", "0287654321"},
        {S + "ISDN_number \"0287654321\"", "tbISDN1", "<untouched>"}, // needs connection_set-up
        {S + "connection_set-up Inactivity_timer 120", "tbinact", "120"},
        {S + "connection_set-up Inactivity_timer 5", "tbinact", "5"},
        {S + "connection_set-up Inactivity_timer 0", "tbinact", "0"},
        {S + "connection_set-up Inactivity_timer 1200", "tbinact", "120"}, // three columns
        {S + "connection_set-up Inactivity_timer abc", "tbinact", "<untouched>"},
        {S + "connection_set-up Inactivity_timer ", "tbinact", "<untouched>"},
        {S + "NAT_enabled enable", "chkNAT1", "1"},
        {S + "NAT_enabled disable", "chkNAT1", "0"},
        {S + "NAT_enabled Enable", "chkNAT1", "0"},
        {S + "IP_set-up Routing_protocol none", "tbRIP", "None "},
        {S + "IP_set-up Routing_protocol rip2", "tbRIP", "RIP2 "},
        {S + "IP_set-up Routing_protocol rip1", "tbRIP", "RIP1"},
        {S + "IP_set-up Routing_protocol rip1_compatible", "tbRIP", "RIP1 Compatible"},
        {S + "IP_set-up Routing_protocol ospf", "tbRIP", "<untouched>"},
        {S + "IP_set-up Auto_Default_Route enable", "chkAdefRoute", "1"},
        {S + "IP_set-up Auto_Default_Route disable", "chkAdefRoute", "0"},
        {S + "Security_parameters Incoming_PAP_password \"pw\"", "tbPAPin", "pw"},
        {S + "Security_parameters Incoming_PAP_password none", "tbPAPin", "<Not set>"},
        {S + "Security_parameters Incoming_PAP_password nonesuch", "tbPAPin", "<Not set>"},
        {S + "Security_parameters Incoming_PAP_password \"pw", "tbPAPin", "<untouched>"},
        {S + "Security_parameters Incoming_CHAP_secret \"cs\"", "tbCHAPin", "cs"},
        {S + "Security_parameters Incoming_CHAP_secret none", "tbCHAPin", "<Not set>"},
        {S + "Security_parameters Outgoing_user_name \"utente\"", "tbUserId", "utente"},
        {S + "Security_parameters Outgoing_user_name none", "tbUserId", "<Not set>"},
        {S + "Security_parameters Outgoing_PAP_password \"p\"", "tbPAPout", "p"},
        {S + "Security_parameters Outgoing_CHAP_secret \"c\"", "tbCHAPout", "c"},
        {S + "Security_parameters Outgoing_CHAP_secret \"\"", "tbCHAPout", ""},
        // Remote site 2 is not read.
        {R + "2 Security_parameters Outgoing_user_name \"x\"", "tbUserId", "<untouched>"},
        // Security.
        {SEC + "security_level PAP_or_CHAP", "tbinsecur", "PAP_or_CHAP"},
        {SEC + "CallerID_security enable", "chkcli", "1"},
        {SEC + "CallerID_security disable", "chkcli", "0"},
        // IP address set-up: the connect keyword is searched from column 45.
        {IPA + "IP_address_connect enable", "chkipaddr", "1"},
        {IPA + "IP_address_connect disable", "chkipaddr", "0"},
        {"configuration WAN_set-up IP_add IP_address_connect enable", "chkipaddr", "-1"},
        {IPA + "edit_IP_address_entry 1 \"10.0.0.0\" 8 \"SEDE\"", "tbipaddr1", "10.0.0.0 (8) "},
        {IPA + "edit_IP_address_entry 1 \"10.0.0.0\" 8 \"SEDE\"", "tbipaddrs", "SEDE"},
        {IPA + "edit_IP_address_entry 1 \"172.16.0.0\" 16 \"SEDE\"", "tbipaddr1", "172.16.0.0 (16) "},
        {IPA + "edit_IP_address_entry 1 \"172.16.0.0\" 16 \"SEDE\"", "tbipaddrs", "SEDE"},
        {IPA + "edit_IP_address_entry 1 \"0.0.0.0\" 0 \"INTERNET\"", "tbipaddr1", "default"},
        {IPA + "edit_IP_address_entry 1 \"0.0.0.0\" 0 \"INTERNET\"", "tbipaddrs", "INTERNET"},
        {IPA + "edit_IP_address_entry 1 \"10.0.0.0\" 8 \"SEDE", "tbipaddrs", "<untouched>"},
        {IPA + "edit_IP_address_entry 2 \"10.0.0.0\" 8 \"SEDE\"", "tbipaddr1", "<untouched>"},
        // Applications.
        {APP + "DHCP_set-up DHCP_services server", "chkdhcp", "1"},
        {APP + "DHCP_set-up DHCP_services relay", "chkdhcp", "1"},
        {APP + "DHCP_set-up DHCP_services disable", "chkdhcp", "0"},
        {APP + "DHCP_set-up DHCP_services client", "chkdhcp", "-1"},
        {APP + "firewall_set-up LAN_firewall anything", "chkfirewall", "1"},
        {APP + "firewall_set-up WAN_firewall anything", "chkfirewall", "1"},
        {APP + "NAT_export_set-up NAT_exports add", "chknatex", "1"},
        {APP + "NAT_export_set-up NAT_timeout 30", "chknatex", "0"},
        {APP + "Syslog_set-up Syslog enable", "chksyslog", "1"},
        {APP + "Syslog_set-up Syslog disable", "chksyslog", "0"},
        {APP + "Syslog_set-up Syslog Enable", "chksyslog", "-1"},
        {APP + "Time_table_set-up x enable", "chksyslog", "-1"},
        {"configuration bridging_set-up bridge_forwarding enable", "chkbrg", "1"},
        {"configuration bridging_set-up bridge_forwarding disable", "chkbrg", "0"},
        {"configuration IP_routing_set-up IP_routing enable", "chkiprout", "1"},
        {"configuration IPX_routing_set-up IPX_routing disable", "chkipxrout", "0"},
        {"configuration Filter_set-up IP_router_pattern_filters add_pattern global \"MSBROWSE\" 138",
         "chkmsbrowse", "1"},
        {"configuration Filter_set-up IP_router_pattern_filters add_pattern global \"MSBROWSEX\"",
         "chkmsbrowse", "-1"},
        {"configuration Filter_set-up IP_router_pattern_filters add_pattern global \"msbrowse\"",
         "chkmsbrowse", "-1"},
    };
    for (const LineCase& c : cases) {
        // Fresh, then both maps cleared, so a control the line left alone reads "<untouched>" or
        // "-1" rather than whatever Fresh left.
        Fresh(v);
        v.texts.clear();
        v.checks.clear();
        Feed({c.line});
        EXPECT_EQ(Observed(v, c.control), c.value) << c.line;
    }
}

TEST_F(Parser, FirstOrEveryLineCounts)
{
    // Two lines fed in order, the control to check, and the value expected once both are read.
    struct Case {
        std::string first, second;
        const char* control;
        std::string value;
    };
    const std::string A = "configuration access_set-up ";
    const std::string S = R + "1 ";
    const std::string IPA = "configuration WAN_set-up IP_addresses_set-up ";
    const std::string APP = "configuration Applications_set-up ";
    // First line wins for most rows, including terminal, device name, telnet, the LAN address, the
    // site 1 name, ISDN number, timer, NAT, the passwords, caller ID, DHCP, syslog and routing. An
    // unknown value also counts as the first, so a later valid line is ignored. A malformed line
    // does not count. The last line wins for the link prefix until a disable, for the link 2
    // number, the user name and the security level.
    const std::vector<Case> cases = {
        {A + "terminal_set-up terminal \"VT100\"", A + "terminal_set-up terminal \"ANSI\"", "tbtermtype", "VT100"},
        {A + "device_set-up device_name \"A\"", A + "device_set-up device_name \"B\"", "tbDevName", "A"},
        {A + "telnet_set-up Telnet_access enable", A + "telnet_set-up Telnet_access disable", "chkTelnet", "1"},
        // An unknown value is seen too: the later enable does not count.
        {A + "telnet_set-up Telnet_access maybe", A + "telnet_set-up Telnet_access enable", "chkTelnet", "-1"},
        {A + "telnet_set-up telnet_port 23", A + "telnet_set-up telnet_port 24", "tbTelnetport", "23"},
        {"configuration LAN_set-up  IP_set-up IP_address \"1.1.1.1\" 8",
         "configuration LAN_set-up  IP_set-up IP_address \"2.2.2.2\" 16", "tbIpAddr", "1.1.1.1"},
        // A malformed first line does not take the setting: the next one does.
        {"configuration LAN_set-up  IP_set-up IP_address \"1.1.1.1", "configuration LAN_set-up  IP_set-up IP_address \"2.2.2.2\" 16",
         "tbIpAddr", "2.2.2.2"},
        {A + "device_set-up device_name \"OPEN", A + "device_set-up device_name \"B\"", "tbDevName", "B"},
        // Every line until the disable line.
        {"configuration WAN_set-up Link_set-up 1 dial_prefix \"0\"", "configuration WAN_set-up Link_set-up 1 dial_prefix \"9\"",
         "tbprefix1", "9"},
        {"configuration WAN_set-up Link_set-up 1 link_operation disable",
         "configuration WAN_set-up Link_set-up 1 dial_prefix \"9\"", "tbprefix1", "<untouched>"},
        {"configuration WAN_set-up Link_set-up 1 link_operation disable",
         "configuration WAN_set-up Link_set-up 1 dial_prefix \"9\"", "chklink1", "0"},
        {"configuration WAN_set-up Link_set-up 2 directory_number \"1\"",
         "configuration WAN_set-up Link_set-up 2 directory_number \"2\"", "tbdirnum2", "2"},
        {S + "\"A\"", S + "\"B\"", "tbrs1", "A"},
        {S + "connection bogus", S + "connection dual_link", "tbConn", "<untouched>"},
        {S + "connection_set-up ISDN_number \"1\"", S + "connection_set-up ISDN_number \"2\"", "tbISDN1", "1"},
        {S + "connection_set-up Inactivity_timer 30", S + "connection_set-up Inactivity_timer 90", "tbinact", "30"},
        // Lines before the timer line show the default; the timer line then counts.
        {S + "NAT_enabled enable", S + "connection_set-up Inactivity_timer 90", "tbinact", "90"},
        // A non-numeric timer is passed over; the next well-formed one counts.
        {S + "connection_set-up Inactivity_timer x1", S + "connection_set-up Inactivity_timer 45", "tbinact", "45"},
        {S + "NAT_enabled enable", S + "NAT_enabled disable", "chkNAT1", "1"},
        {S + "IP_set-up Routing_protocol ospf", S + "IP_set-up Routing_protocol rip2", "tbRIP", "<untouched>"},
        {S + "IP_set-up Auto_Default_Route disable", S + "IP_set-up Auto_Default_Route enable", "chkAdefRoute", "0"},
        {S + "Incoming_PAP_password \"a\"", S + "Incoming_PAP_password \"b\"", "tbPAPin", "a"},
        {S + "Incoming_PAP_password none", S + "Incoming_PAP_password \"b\"", "tbPAPin", "<Not set>"},
        {S + "Incoming_CHAP_secret \"a\"", S + "Incoming_CHAP_secret \"b\"", "tbCHAPin", "a"},
        {S + "Outgoing_user_name \"a\"", S + "Outgoing_user_name \"b\"", "tbUserId", "b"},
        {S + "Outgoing_user_name \"a\"", S + "Outgoing_user_name none", "tbUserId", "<Not set>"},
        {S + "Outgoing_PAP_password \"a\"", S + "Outgoing_PAP_password \"b\"", "tbPAPout", "a"},
        {S + "Outgoing_CHAP_secret \"a\"", S + "Outgoing_CHAP_secret \"b\"", "tbCHAPout", "a"},
        {"configuration WAN_set-up security_set-up security_level a", "configuration WAN_set-up security_set-up security_level b",
         "tbinsecur", "b"},
        {"configuration WAN_set-up security_set-up CallerID_security enable",
         "configuration WAN_set-up security_set-up CallerID_security disable", "chkcli", "1"},
        {IPA + "IP_address_connect disable", IPA + "IP_address_connect enable", "chkipaddr", "0"},
        {IPA + "edit_IP_address_entry 1 \"1.0.0.0\" 8 \"A\"", IPA + "edit_IP_address_entry 1 \"2.0.0.0\" 8 \"B\"", "tbipaddrs", "A"},
        {APP + "DHCP_set-up DHCP_services disable", APP + "DHCP_set-up DHCP_services server", "chkdhcp", "0"},
        {APP + "NAT_export_set-up NAT_timeout 30", APP + "NAT_export_set-up NAT_exports add", "chknatex", "0"},
        {APP + "Syslog_set-up Syslog enable", APP + "Syslog_set-up Syslog disable", "chksyslog", "1"},
        {"configuration bridging_set-up bridge_forwarding enable", "configuration bridging_set-up bridge_forwarding disable",
         "chkbrg", "1"},
        {"configuration IP_routing_set-up IP_routing disable", "configuration IP_routing_set-up IP_routing enable",
         "chkiprout", "0"},
        {"configuration IPX_routing_set-up IPX_routing enable", "configuration IPX_routing_set-up IPX_routing disable",
         "chkipxrout", "1"},
        // The filter search goes on past other patterns.
        {"configuration Filter_set-up IP_router_pattern_filters add_pattern global \"NETBIOS\"",
         "configuration Filter_set-up IP_router_pattern_filters add_pattern global \"MSBROWSE\"", "chkmsbrowse", "1"},
    };
    for (const Case& c : cases) {
        Fresh(v);
        v.texts.clear();
        v.checks.clear();
        // Both lines read from the access state on one cleared view, so the second sees whatever
        // the first recorded.
        Feed({c.first, c.second});
        EXPECT_EQ(Observed(v, c.control), c.value) << c.first << " | " << c.second;
    }
}

TEST_F(Parser, InactivityTimerDefaultsOnEveryEarlierLine)
{
    const std::string S = R + "1 ";
    // The name and NAT lines come before any timer line. Each shows the default, so the text and
    // the stored value are 60.
    Feed({S + "\"X\"", S + "NAT_enabled enable"});
    EXPECT_EQ(v.Text("tbinact"), "60");
    EXPECT_EQ(Module1::CfgRs1Inactivity, 60);
    // Continues in site 1 state 90. The timer line sets 15, and the NAT line after it must not put
    // the default back.
    Feed({S + "connection_set-up Inactivity_timer 15", S + "NAT_enabled enable"}, 90);
    EXPECT_EQ(v.Text("tbinact"), "15");
    EXPECT_EQ(Module1::CfgRs1Inactivity, 15);

    // A carriage return as the third character: only the first two count.
    Fresh(v);
    // Set directly because ParseConfigLine is called without ClassifySection moving the state.
    CfgSection = 90;
    // "15\r" has a carriage return as its third character, so only "15" is taken, matching how
    // "1200" is cut to "120".
    analyzer::ParseConfigLine(S + "connection_set-up Inactivity_timer 15\r", v);
    EXPECT_EQ(v.Text("tbinact"), "15");
}

TEST_F(Parser, ShowSubnetMaskLengths)
{
    // Mask from bit count. For 9, the first octet is full (255) and one bit of the second gives
    // 128, so 255.128.0.0. For 31, the last octet has seven bits, 254.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "128.0.0.0 (1)"},          {8, "255.0.0.0 (8)"},         {9, "255.128.0.0 (9)"},
        {17, "255.255.128.0 (17)"},    {24, "255.255.255.0 (24)"},   {25, "255.255.255.128 (25)"},
        {30, "255.255.255.252 (30)"},  {31, "255.255.255.254 (31)"}, {32, "255.255.255.255 (32)"},
    };
    // Each valid count writes tbSubnet and stores the same text in CfgLanMask.
    for (const auto& [bits, text] : cases) {
        Fresh(v);
        analyzer::ShowSubnetMask(bits, v);
        EXPECT_EQ(v.Text("tbSubnet"), text) << bits;
        EXPECT_EQ(Module1::CfgLanMask, text) << bits;
    }
    // Counts outside 1 to 32 write nothing. CfgLanMask keeps the value it had after Fresh.
    for (int bits : {0, -1, 33, 255, 32767}) {
        Fresh(v);
        // Texts are cleared so a skipped write reads "<untouched>".
        v.texts.clear();
        analyzer::ShowSubnetMask(bits, v);
        EXPECT_EQ(v.Text("tbSubnet"), "<untouched>") << bits;
        EXPECT_EQ(Module1::CfgLanMask, "e.f.g.h") << bits;
    }
}

TEST_F(Parser, ResetFormControlsGreysRoutingAndBridging)
{
    // A separate view, so only ResetFormControls' own writes are counted.
    RecordingView r;
    analyzer::ResetFormControls(r);
    // Twenty-four text controls, each cleared to an empty string.
    EXPECT_EQ(r.texts.size(), 24u);
    for (const auto& [name, text] : r.texts)
        EXPECT_EQ(text, "") << name;
    // Sixteen check boxes. The routing and bridging boxes are set to 2, the greyed value; every
    // other box is set to 0.
    EXPECT_EQ(r.checks.size(), 16u);
    for (const auto& [name, value] : r.checks) {
        const bool grey = name == "chkiprout" || name == "chkipxrout" || name == "chkbrg";
        EXPECT_EQ(value, grey ? 2 : 0) << name;
    }
}

// ---- input the rules do not expect ---------------------------------------------

TEST_F(Parser, MalformedLinesNeverCrashNorBorrowFromAnotherLine)
{
    const std::string S = R + "1 ";
    // 100000 bytes, long enough to push keywords far past any fixed column.
    std::string huge(100000, 'x');
    // Each byte value from 128 to 255 once, as chars.
    std::string highBytes;
    for (int c = 128; c < 256; ++c)
        highBytes += char(c);
    // Seven bytes that include NULs. The explicit length is needed because a plain literal would
    // stop at the first NUL.
    const std::string nul("\0\"a\0b\"\0", 7);
    const std::vector<std::string> lines = {
        S + "Outgoing_user_name \"unterminated",
        S + "Outgoing_PAP_password \"",
        S + "Incoming_PAP_password " + huge,
        S + "connection_set-up ISDN_number \"" + huge,
        S + "connection_set-up Inactivity_timer " + highBytes,
        S + "IP_set-up Routing_protocol ",
        "configuration access_set-up device_set-up device_name " + nul,
        "configuration LAN_set-up  IP_set-up IP_address " + nul,
        huge + "configuration access_set-up terminal_set-up terminal ",
        "configuration WAN_set-up IP_addresses_set-up edit_IP_address_entry 1 \"0.0.0.0\"",
        "configuration WAN_set-up IP_addresses_set-up edit_IP_address_entry 1 \"",
        std::string("configuration") + '\0' + "LAN_set-up",
        highBytes + highBytes,
        "configuration Filter_set-up IP_router_pattern_filters add_pattern global \"MSBROWSE",
    };
    Fresh(v);
    for (const std::string& l : lines) {
        // Each line alone, in the states it could reach; a value may only come
        // from the line itself.
        for (Module1::I16 s : {0, 10, 20, 40, 70, 80, 90, 110, 120, 150, 180, 190, 230}) {
            Fresh(v);
            CfgSection = s;
            analyzer::ClassifySection(l, v);
            analyzer::ParseConfigLine(l, v);
            for (const auto& [control, text] : v.texts) {
                // find of an empty text returns 0, so an empty value also counts as coming from
                // the line.
                const bool fromLine = l.find(text) != std::string::npos;
                // Texts the parser builds rather than copies from the line are exempt: "<Not
                // set>", the timer default 60, "default" for the entry, and the subnet, connection
                // and routing controls, whose text comes from fixed wording.
                const bool fixed = text == "<Not set>" || text == "60" || text == "default" ||
                                   control == "tbSubnet" || control == "tbConn" || control == "tbRIP";
                EXPECT_TRUE(fromLine || fixed) << control << " = " << text.substr(0, 40);
            }
        }
    }
    // The unterminated user name left the field alone.
    Fresh(v);
    // The unterminated first line writes nothing, so the well-formed second line sets the stored
    // name to "ok".
    Feed({S + "Outgoing_user_name \"unterminated", S + "Outgoing_user_name \"ok\""});
    EXPECT_EQ(Module1::CfgRs1UserName, "ok");

    // A 100,000-character device name and telnet port read whole.
    Fresh(v);
    // Quoted and bare values have no length cap: both come back as the full 100000 bytes.
    Feed({"configuration access_set-up device_set-up device_name \"" + huge + "\"",
          "configuration access_set-up telnet_set-up telnet_port " + huge});
    EXPECT_EQ(v.Text("tbDevName"), huge);
    EXPECT_EQ(v.Text("tbTelnetport"), huge);

    // Bytes above 127 and NUL pass through as they are.
    Fresh(v);
    // A byte above 127 and an embedded NUL. The name is built by concatenation so the NUL is kept,
    // and the shown text must match it byte for byte.
    const std::string name = std::string("R\xe8 ") + '\0' + "X";
    Feed({"configuration access_set-up device_set-up device_name \"" + name + "\""});
    EXPECT_EQ(v.Text("tbDevName"), name);
}

} // namespace
