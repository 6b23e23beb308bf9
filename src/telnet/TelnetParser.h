// The terminal's side of telnet (RFC 854): takes the commands out of what
// the router sends, answers its option requests, and hands every data byte
// to the emulator. It touches no socket: bytes in, bytes to send out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telnet {

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                        SE = 240;
constexpr unsigned char IS = 0, SEND = 1;
constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3, STATUS = 5, TIMING_MARK = 6,
                        TERMINAL_TYPE = 24, NAWS = 31, TERMINAL_SPEED = 32,
                        TOGGLE_FLOW_CONTROL = 33, LINEMODE = 34, X_DISPLAY_LOCATION = 35,
                        ENVIRON = 36, AUTHENTICATION = 37, NEW_ENVIRON = 39;

class TelnetParser {
public:
    // The emulator's entry: takes one data byte, returns the next state
    // (6 when the byte was an IAC, else 0).
    using PutChar = std::function<int(unsigned char)>;
    // One send on the socket (pieces are sent as the table of answers cuts
    // them: some answers are several sends).
    using Send = std::function<void(const std::string&)>;

    // The connection is up: the position the terminal takes before the
    // router asks anything. Returns the fifteen bytes to send in one piece.
    std::string Connected();
    // Bytes received, in order; may end in the middle of a command.
    void Feed(std::string_view bytes, const PutChar& putChar, const Send& send);

    // Negotiation trace (the lines for a diagnostic trace; empty = no trace).
    // It never changes a byte sent.
    std::function<void(const std::string&)> Trace;

    // States: 0 data, 6 after IAC, 7 after IAC DO, 8 after IAC WILL, 9 after
    // IAC WONT, 10 inside a subnegotiation, 11 after IAC DONT.
    std::uint8_t TelnetState = 0;
    std::array<std::int16_t, 11> SbBuf{};
    std::int16_t SbLen = 0;
    bool SgaDoSent = false;
    bool SgaWillSent = false;
    bool EchoDoSent = false;
    bool TtypeWillSent = false;

private:
    void AnswerDo(unsigned char option, const Send& send);
    void AnswerWill(unsigned char option, const Send& send);
    void AnswerWont(unsigned char option, const Send& send);
    void AnswerDont(unsigned char option, const Send& send);
    void EndSubnegotiation(const Send& send);
    void Sent(const Send& send, const std::string& bytes, const std::string& label);
    void TraceLine(const std::string& line)
    {
        if (Trace)
            Trace(line);
    }
};

// "IAC verb option" as three bytes.
std::string Cmd(unsigned char verb, unsigned char option);

} // namespace telnet
