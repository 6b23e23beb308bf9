// The telnet command parser: what it answers, byte for byte, and what it
// hands to the emulator.
#include "telnet/TelnetParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace telnet;

namespace {

// Casts each int to char, so 255 becomes the IAC byte and 0 a real NUL inside the string; values
// above 255 would wrap.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

// Mirrors the parser's four flags in the order SgaDoSent, SgaWillSent, EchoDoSent, TtypeWillSent;
// the defaulted == lets EXPECT_EQ compare whole rows.
struct Flags {
    bool sgaDo, sgaWill, echoDo, ttype;
    bool operator==(const Flags&) const = default;
};

// Feeds bytes (in the given pieces) and records what was sent and what the
// emulator got. The emulator stand-in answers 6 for 255, like the real one.
struct Harness {
    TelnetParser p;
    // Each send callback call is kept as its own piece, so the tests check how a reply is split,
    // not only its bytes.
    std::vector<std::string> sends;
    std::string data;

    void Feed(const std::string& bytes)
    {
        // The first callback gets each byte meant for the emulator and returns a value; 255 yields
        // 6 and is not recorded, every other byte is appended to data with 0 returned.
        p.Feed(
            bytes,
            [this](unsigned char b) {
                if (b == 255)
                    return 6;
                data += char(b);
                return 0;
            },
            [this](const std::string& s) { sends.push_back(s); });
    }
    // Writes the parser's public flags directly, so a row can start from any combination without
    // first replaying a negotiation.
    void Set(Flags f)
    {
        p.SgaDoSent = f.sgaDo;
        p.SgaWillSent = f.sgaWill;
        p.EchoDoSent = f.echoDo;
        p.TtypeWillSent = f.ttype;
    }
    Flags Get() const { return {p.SgaDoSent, p.SgaWillSent, p.EchoDoSent, p.TtypeWillSent}; }
};

// One option request: flags before, the three-byte command IAC verb option, the exact pieces
// expected in order, and the flags expected after.
struct AnswerRow {
    const char* name;
    Flags before;
    int verb, option;
    std::vector<std::string> sends;
    Flags after;
};

const Flags kNone{false, false, false, false};
const Flags kAll{true, true, true, true};

// Example: "DO SGA first time" starts from kNone, sends 255 251 3 and sets only SgaWillSent; "DO
// SGA again" starts with that flag set and sends nothing.
std::vector<AnswerRow> AnswerRows()
{
    // The four-byte start of the speed reply; the DO TERMINAL-SPEED row expects it, the speed text
    // and 255 240 as three separate pieces after the WILL.
    const std::string speedIs = B({255, 250, 32, 0});
    return {
        {"DO BINARY", kNone, DO, BINARY, {B({255, 252, 0})}, kNone},
        {"DO ECHO", kAll, DO, ECHO, {B({255, 252, 1})}, kAll},
        {"DO NAWS", kNone, DO, NAWS, {B({255, 250, 31, 0, 80, 0, 24, 255, 240})}, kNone},
        {"DO NAWS with every flag set", kAll, DO, NAWS, {B({255, 250, 31, 0, 80, 0, 24, 255, 240})}, kAll},
        {"DO SGA first time", kNone, DO, SGA, {B({255, 251, 3})}, {false, true, false, false}},
        {"DO SGA again", {false, true, false, false}, DO, SGA, {}, {false, true, false, false}},
        {"DO TERMINAL-TYPE first time", kNone, DO, TERMINAL_TYPE,
         {B({255, 251, 24}), B({255, 250, 24, 0}) + "VT100" + B({255, 240})}, {false, false, false, true}},
        {"DO TERMINAL-TYPE again", {false, false, false, true}, DO, TERMINAL_TYPE, {}, {false, false, false, true}},
        {"DO TERMINAL-SPEED", kNone, DO, TERMINAL_SPEED,
         {B({255, 251, 32}), speedIs, "57600,57600", B({255, 240})}, kNone},
        {"DO AUTHENTICATION", kNone, DO, AUTHENTICATION,
         {B({255, 251, 37}), B({255, 250, 37, 0, 0, 0, 0, 255, 240})}, kNone},
        {"DO STATUS", kNone, DO, STATUS, {B({255, 252, 5})}, kNone},
        {"DO TIMING-MARK", kNone, DO, TIMING_MARK, {B({255, 252, 6})}, kNone},
        {"DO TOGGLE-FLOW-CONTROL", kNone, DO, TOGGLE_FLOW_CONTROL, {B({255, 252, 33})}, kNone},
        {"DO LINEMODE", kNone, DO, LINEMODE, {B({255, 252, 34})}, kNone},
        {"DO X-DISPLAY-LOCATION", kNone, DO, X_DISPLAY_LOCATION, {B({255, 252, 35})}, kNone},
        {"DO ENVIRON", kNone, DO, ENVIRON, {B({255, 252, 36})}, kNone},
        {"DO NEW-ENVIRON", kNone, DO, NEW_ENVIRON, {B({255, 252, 39})}, kNone},
        {"DO unknown 200", kNone, DO, 200, {B({255, 252, 200})}, kNone},
        {"WILL ECHO not yet asked", kNone, WILL, ECHO, {B({255, 253, 1})}, {false, false, true, false}},
        {"WILL ECHO already asked", kAll, WILL, ECHO, {}, kAll},
        {"WILL SGA not yet asked", kNone, WILL, SGA, {B({255, 253, 3})}, {true, false, false, false}},
        {"WILL SGA already asked", kAll, WILL, SGA, {}, kAll},
        {"WILL TERMINAL-TYPE", kNone, WILL, TERMINAL_TYPE, {B({255, 254, 24})}, kNone},
        {"WILL BINARY", kAll, WILL, BINARY, {B({255, 254, 0})}, kAll},
        {"WILL unknown 99", kNone, WILL, 99, {B({255, 254, 99})}, kNone},
        {"WONT ECHO after asking", kAll, WONT, ECHO, {B({255, 254, 1})}, {true, true, false, true}},
        {"WONT ECHO not asked", kNone, WONT, ECHO, {}, kNone},
        {"WONT SGA", kAll, WONT, SGA, {B({255, 254, 3})}, {true, false, true, true}},
        {"WONT SGA not offered", kNone, WONT, SGA, {B({255, 254, 3})}, kNone},
        {"WONT NAWS", kNone, WONT, NAWS, {B({255, 254, 31})}, kNone},
        {"DONT 240", kNone, DONT, 240, {}, kNone},
        {"DONT ECHO not stated", kNone, DONT, ECHO, {B({255, 252, 1})}, {false, false, true, false}},
        {"DONT ECHO stated", kAll, DONT, ECHO, {}, kAll},
        {"DONT SGA not stated", kNone, DONT, SGA, {B({255, 252, 3})}, {true, false, false, false}},
        {"DONT SGA stated", kAll, DONT, SGA, {}, kAll},
        {"DONT TERMINAL-SPEED", kNone, DONT, TERMINAL_SPEED, {B({255, 252, 32})}, kNone},
        {"DONT unknown 77", kAll, DONT, 77, {B({255, 252, 77})}, kAll},
    };
}

} // namespace

TEST(TelnetParser, AnswersEveryOptionRequestAsTheTableSays)
{
    // Every row runs twice on a fresh Harness: once whole, once cut after IAC and the verb, where
    // nothing may be sent until the option byte arrives.
    for (const AnswerRow& row : AnswerRows()) {
        SCOPED_TRACE(row.name);
        for (bool split : {false, true}) {
            SCOPED_TRACE(split ? "split after IAC verb" : "in one piece");
            Harness h;
            h.Set(row.before);
            const std::string cmd = B({255, row.verb, row.option});
            if (split) {
                h.Feed(cmd.substr(0, 2));
                EXPECT_TRUE(h.sends.empty());
                h.Feed(cmd.substr(2));
            } else {
                h.Feed(cmd);
            }
            EXPECT_EQ(h.sends, row.sends);
            EXPECT_EQ(h.Get(), row.after);
            // Whole commands must leave the parser back at state 0 with no byte handed to the
            // emulator.
            EXPECT_EQ(h.p.TelnetState, 0);
            EXPECT_EQ(h.data, "");
        }
    }
}

// Five three-byte commands make the fifteen bytes: DO ECHO, DO SGA, WILL NAWS, WILL TERMINAL-TYPE,
// WILL TERMINAL-SPEED.
TEST(TelnetParser, ConnectSendsTheFifteenOpeningBytesAndStatesItsPosition)
{
    Harness h;
    h.Set({false, true, false, true});
    EXPECT_EQ(h.p.Connected(),
              B({255, 253, 1, 255, 253, 3, 255, 251, 31, 255, 251, 24, 255, 251, 32}));
    // Connected sets SgaDoSent and EchoDoSent and clears SgaWillSent and TtypeWillSent, whatever
    // they were before.
    EXPECT_EQ(h.Get(), (Flags{true, false, true, false}));
    // The router's answers to our DO ECHO / DO SGA are not answered again.
    h.Feed(B({255, 251, 1, 255, 251, 3}));
    EXPECT_TRUE(h.sends.empty());
}

// The stream is 19 bytes, so cuts 0 to 19 give 20 splits, including an empty first or second
// piece; every split must send what one whole feed sends.
TEST(TelnetParser, CommandSplitAtEveryPointAcrossTwoArrivals)
{
    // A router's opening (as marbeck-sim sends it) with text around it.
    const std::string stream = "ab" + B({255, 251, 1, 255, 253, 24, 255, 250, 24, 1, 255, 240,
                                         255, 253, 31}) + "cd";
    Harness whole;
    whole.p.Connected();
    whole.Feed(stream);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Harness h;
        h.p.Connected();
        h.Feed(stream.substr(0, cut));
        h.Feed(stream.substr(cut));
        EXPECT_EQ(h.sends, whole.sends);
        EXPECT_EQ(h.data, "abcd");
    }
    // What the whole stream asks for: TERMINAL-TYPE offered once with VT100,
    // DEC-VT100 for SEND, the window size.
    EXPECT_EQ(whole.sends,
              (std::vector<std::string>{B({255, 251, 24}), B({255, 250, 24, 0}) + "VT100" + B({255, 240}),
                                        B({255, 250, 24, 0}) + "DEC-VT100" + B({255, 240}),
                                        B({255, 250, 31, 0, 80, 0, 24, 255, 240})}));
}

TEST(TelnetParser, IacIacIsDroppedAndOtherTwoByteCommandsVanish)
{
    Harness h;
    // IAC IAC, IAC NOP (241), IAC GA (249) between text.
    h.Feed("x" + B({255, 255}) + "y" + B({255, 241}) + "z" + B({255, 249}) + "w");
    // NOP (241) and GA (249) reach neither the data nor the send callback.
    EXPECT_EQ(h.data, "xyzw");
    EXPECT_TRUE(h.sends.empty());
}

// A SEND request inside a subnegotiation gets DEC-VT100 in one piece, while a DO TERMINAL-TYPE
// offers VT100.
TEST(TelnetParser, TerminalTypeSendIsAnsweredWithDecVt100)
{
    Harness h;
    h.Feed(B({255, 250, 24, 1, 255, 240}));
    ASSERT_EQ(h.sends.size(), 1u);
    EXPECT_EQ(h.sends[0], B({255, 250, 24, 0, 'D', 'E', 'C', '-', 'V', 'T', '1', '0', '0', 255, 240}));
}

TEST(TelnetParser, TerminalSpeedSendIsAnsweredInTwoPieces)
{
    Harness h;
    h.Feed(B({255, 250, 32, 1, 255, 240}));
    // The WILL 32 and the whole IS reply are two pieces here, whereas the DO TERMINAL-SPEED row
    // expects four.
    EXPECT_EQ(h.sends, (std::vector<std::string>{B({255, 251, 32}),
                                                 B({255, 250, 32, 0}) + "57600,57600" + B({255, 240})}));
}

TEST(TelnetParser, AskedTwiceNawsAnswersTwiceTerminalTypeOnce)
{
    Harness h;
    // Expected pieces: NAWS, NAWS, WILL 24, IS VT100; the second DO TERMINAL-TYPE finds
    // TtypeWillSent set and sends nothing.
    h.Feed(B({255, 253, 31, 255, 253, 31, 255, 253, 24, 255, 253, 24}));
    ASSERT_EQ(h.sends.size(), 4u);
    EXPECT_EQ(h.sends[0], h.sends[1]);
    EXPECT_EQ(h.sends[2], B({255, 251, 24}));
}

// After IAC SB, 1 + 1 + 40 bytes arrive; the buffer stops at 11: option 24 at index 0, the SEND
// byte 1 at index 1, 'x' at indexes 2 to 10.
TEST(TelnetParser, LongSubnegotiationKeepsItsFirstElevenBytesAndOthersAreIgnored)
{
    Harness h;
    std::string sb = B({255, 250, 24, 1});
    sb += std::string(40, 'x');
    sb += B({255, 240});
    h.Feed(sb + "ok");
    EXPECT_EQ(h.p.SbLen, 11);
    EXPECT_EQ(h.p.SbBuf[0], 24);
    EXPECT_EQ(h.p.SbBuf[10], 'x');
    // Still a TERMINAL-TYPE SEND by its first two bytes.
    EXPECT_EQ(h.sends.size(), 1u);
    EXPECT_EQ(h.data, "ok");

    // A NAWS subnegotiation and a TERMINAL-TYPE IS (0) from the other side get no answer.
    Harness other;
    other.Feed(B({255, 250, 31, 0, 80, 255, 240, 255, 250, 24, 0, 'X', 255, 240}));
    EXPECT_TRUE(other.sends.empty());
}

TEST(TelnetParser, StateCarriesOverFromOneConnectionToTheNext)
{
    Harness h;
    // Sets TtypeWillSent; the lone 255 then leaves TelnetState at 6.
    h.Feed(B({255, 253, 24}));
    h.Feed(B({255}));
    EXPECT_EQ(h.p.TelnetState, 6);
    h.p.Connected(); // the next connection: TelnetState is not reset
    EXPECT_EQ(h.p.TelnetState, 6);
    EXPECT_FALSE(h.p.TtypeWillSent);
    h.sends.clear();
    // Still in state 6, these two bytes finish a DO TERMINAL-TYPE; the flag cleared by Connected
    // lets both the WILL and the IS go out again.
    h.Feed(B({253, 24}));
    EXPECT_EQ(h.sends.size(), 2u); // offered again on the new connection
}

TEST(TelnetParser, TraceChangesNothingSent)
{
    const std::string stream = B({255, 253, 0, 255, 253, 1, 255, 253, 3, 255, 253, 24, 255, 253, 31,
                                  255, 253, 32, 255, 253, 37, 255, 251, 1, 255, 252, 3, 255, 254, 1,
                                  255, 250, 24, 1, 255, 240, 255, 253, 99}) + "text";
    Harness plain, traced;
    std::vector<std::string> lines;
    traced.p.Trace = [&](const std::string& l) { lines.push_back(l); };
    plain.Feed(stream);
    traced.Feed(stream);
    EXPECT_EQ(plain.sends, traced.sends);
    EXPECT_EQ(plain.data, traced.data);
    EXPECT_EQ(plain.Get(), traced.Get());
    ASSERT_FALSE(lines.empty());
    // The first command in the stream is DO BINARY, traced as 67 spaces and the text; the other
    // checks show tracing alters no reply, data or flag.
    EXPECT_EQ(lines[0], std::string(67, ' ') + "RECEIVED DO : BINARY");
}
