/*
 * Filters telnet commands out of the router's byte stream and answers its option requests, one
 * byte at a time. The state (TelnetState, SbBuf, SbLen) lives in the TelnetParser, so a command
 * split across two Feed calls goes on where it stopped. Connected states the terminal's own offers
 * first and sets the flags that keep the later answers from repeating. Each answer goes out
 * through the caller's Send, one send per call to Sent. When a label is given, a trace line
 * follows.
 */
#include "telnet/TelnetParser.h"

namespace telnet {

namespace {

// Builds a string from raw byte values, so bytes of 128 and above, such as IAC (255), go in
// unchanged.
std::string B(std::initializer_list<unsigned char> bytes)
{
    std::string s;
    for (unsigned char b : bytes)
        s += char(b);
    return s;
}

// Names for the trace only; an option not listed shows as its decimal value, e.g. 200 gives "200".
std::string OptionName(unsigned char o)
{
    switch (o) {
    case BINARY: return "BINARY";
    case ECHO: return "ECHO";
    case SGA: return "SGA";
    case STATUS: return "STATUS";
    case TIMING_MARK: return "TIMING-MARK";
    case TERMINAL_TYPE: return "TERMTYPE";
    case NAWS: return "NAWS";
    case TERMINAL_SPEED: return "TERMSPEED";
    case TOGGLE_FLOW_CONTROL: return "TOGGLE-FLOW-CONTROL";
    case LINEMODE: return "LINEMODE";
    case X_DISPLAY_LOCATION: return "X-DISPLAY-LOCATION";
    case ENVIRON: return "ENVIRON";
    case AUTHENTICATION: return "AUTHENTICATION";
    case NEW_ENVIRON: return "NEW-ENVIRON";
    default: return std::to_string(int(o));
    }
}

// Received lines are pushed 67 columns to the right, so they stand apart from the "SENT:" lines in
// the trace.
const std::string kReceivedIndent(67, ' ');

} // namespace

// For example Cmd(WONT, BINARY) is the three bytes 255 252 0.
std::string Cmd(unsigned char verb, unsigned char option) { return B({IAC, verb, option}); }

void TelnetParser::Sent(const Send& send, const std::string& bytes, const std::string& label)
{
    // The bytes go out even when there is no label. An empty label only leaves out the trace line,
    // as the middle pieces of the TERMSPEED answer do.
    send(bytes);
    if (!label.empty())
        TraceLine("SENT: " + label);
}

std::string TelnetParser::Connected()
{
    // The router echoes and suppresses go-ahead; our own wishes are stated
    // now, so its WILL ECHO / WILL SGA answers need no further reply.
    SgaDoSent = true;
    // Cleared so that the router's first DO SGA and DO TERMTYPE on this connection are each
    // answered once, even though the flags carry over from the last connection.
    SgaWillSent = false;
    EchoDoSent = true;
    TtypeWillSent = false;
    // Five three-byte commands, fifteen bytes in all; the trace line names only the WILL offers.
    TraceLine("SENT: WILL NAWS TERMTYPE TERMSPEED");
    return B({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, NAWS, IAC, WILL, TERMINAL_TYPE, IAC, WILL,
              TERMINAL_SPEED});
}

void TelnetParser::Feed(std::string_view bytes, const PutChar& putChar, const Send& send)
{
    // Every byte passes through exactly one state; a verb or option that arrives in a later call
    // is handled by the state left here.
    for (const char ch : bytes) {
        const unsigned char b = (unsigned char)ch;
        switch (TelnetState) {
        case 0:
            // In data state the emulator decides the next state, 6 when the byte was IAC.
            TelnetState = std::uint8_t(putChar(b));
            break;
        case 6:
            switch (b) {
            case DO: TelnetState = 7; break;
            case DONT: TelnetState = 11; break;
            case WILL: TelnetState = 8; break;
            case WONT: TelnetState = 9; break;
            case SB:
                TelnetState = 10;
                SbLen = 0;
                // The buffer is cleared, so a short subnegotiation never reads bytes left from an
                // earlier one.
                SbBuf.fill(0);
                break;
            case SE:
                // IAC SE reaches here from state 10, whose IAC moved to state 6.
                EndSubnegotiation(send);
                TelnetState = 0;
                break;
            default:
                // Every other command, and IAC IAC: an escaped 255 is
                // dropped, not shown (the router never sends one as text).
                TelnetState = 0;
                break;
            }
            break;
        case 7:
            TraceLine(kReceivedIndent + "RECEIVED DO : " + OptionName(b));
            AnswerDo(b, send);
            TelnetState = 0;
            break;
        case 8:
            TraceLine(kReceivedIndent + "RECEIVED WILL : " + OptionName(b));
            AnswerWill(b, send);
            TelnetState = 0;
            break;
        case 9:
            TraceLine(kReceivedIndent + "RECEIVED WONT : " + OptionName(b));
            AnswerWont(b, send);
            TelnetState = 0;
            break;
        case 11:
            TraceLine(kReceivedIndent + "RECEIVED DONT : " + OptionName(b));
            AnswerDont(b, send);
            TelnetState = 0;
            break;
        case 10:
            if (b == IAC) {
                // Any IAC ends the collecting; if the next byte is not SE, the default case
                // returns to data state and the subnegotiation is abandoned.
                TelnetState = 6;
            } else if (SbLen < std::int16_t(SbBuf.size())) {
                // SbBuf holds eleven entries, so SbLen runs from 0 to 11.
                SbBuf[std::size_t(SbLen)] = b;
                ++SbLen;
            } // past the eleventh byte: dropped
            break;
        default:
            // Any state value not handled above, such as one putChar returned that is none of
            // these, is reported and reset to data.
            TraceLine("Invalid 'next (" + std::to_string(int(TelnetState)) +
                      ")' processing routine in cmd loop");
            TelnetState = 0;
            break;
        }
    }
}

void TelnetParser::AnswerDo(unsigned char option, const Send& send)
{
    switch (option) {
    case BINARY: Sent(send, Cmd(WONT, BINARY), "WONT BINARY"); break;
    case ECHO: Sent(send, Cmd(WONT, ECHO), "WONT ECHO"); break;
    case NAWS:
        // RFC 1073: 80 columns, 24 rows; sent every time it is asked.
        Sent(send, B({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}), "SB WINDOW SIZE 80x24");
        break;
    case SGA:
        if (!SgaWillSent) {
            SgaWillSent = true;
            Sent(send, Cmd(WILL, SGA), "WILL SGA");
        }
        break;
    case TERMINAL_TYPE:
        if (!TtypeWillSent) {
            TtypeWillSent = true;
            Sent(send, Cmd(WILL, TERMINAL_TYPE), "WILL TERMTYPE");
            // The type is offered unasked, right after WILL, once per connection.
            Sent(send, B({IAC, SB, TERMINAL_TYPE, IS}) + "VT100" + B({IAC, SE}), "SB TERMTYPE VT100");
        }
        break;
    case TERMINAL_SPEED:
        // RFC 1079, in four separate sends.
        Sent(send, Cmd(WILL, TERMINAL_SPEED), "WILL TERMSPEED");
        Sent(send, B({IAC, SB, TERMINAL_SPEED, IS}), "");
        Sent(send, "57600,57600", "");
        Sent(send, B({IAC, SE}), "SB TERMSPEED 57600,57600");
        break;
    case AUTHENTICATION:
        Sent(send, Cmd(WILL, AUTHENTICATION), "WILL AUTHENTICATION");
        // Four zero bytes sit between the SB header and IAC SE.
        Sent(send, B({IAC, SB, AUTHENTICATION, 0, 0, 0, 0, IAC, SE}), "SB AUTHENTICATION");
        break;
    default:
        // Every option not listed above is refused.
        Sent(send, Cmd(WONT, option), "WONT UNKNOWN CMD " + OptionName(option));
        break;
    }
}

void TelnetParser::AnswerWill(unsigned char option, const Send& send)
{
    if (option == ECHO) {
        // After Connected, EchoDoSent and SgaDoSent are already true, so the router's WILL ECHO
        // and WILL SGA get no reply and the exchange cannot loop.
        if (!EchoDoSent) {
            EchoDoSent = true;
            Sent(send, Cmd(DO, ECHO), "DO ECHO");
        }
    } else if (option == SGA) {
        if (!SgaDoSent) {
            SgaDoSent = true;
            Sent(send, Cmd(DO, SGA), "DO SGA");
        }
    } else {
        Sent(send, Cmd(DONT, option), "DONT " + OptionName(option));
    }
}

void TelnetParser::AnswerWont(unsigned char option, const Send& send)
{
    if (option == ECHO) {
        // Only the first WONT ECHO after a DO is answered; a repeat finds the flag already
        // cleared.
        if (EchoDoSent) {
            EchoDoSent = false;
            Sent(send, Cmd(DONT, ECHO), "DONT ECHO");
        }
    } else if (option == SGA) {
        // Clearing it lets a later DO SGA be answered with WILL SGA again; DONT SGA goes out on
        // every WONT SGA.
        SgaWillSent = false;
        Sent(send, Cmd(DONT, SGA), "DONT SGA");
    } else {
        Sent(send, Cmd(DONT, option), "DONT " + OptionName(option));
    }
}

void TelnetParser::AnswerDont(unsigned char option, const Send& send)
{
    if (option == SE) {
        return; // a stray IAC DONT SE: nothing
    } else if (option == ECHO) {
        // The reply goes only while EchoDoSent is false. Setting it true keeps a repeated DONT
        // ECHO silent until AnswerWont clears the flag.
        if (!EchoDoSent) {
            EchoDoSent = true;
            Sent(send, Cmd(WONT, ECHO), "WONT ECHO");
        }
    } else if (option == SGA) {
        if (!SgaDoSent) {
            SgaDoSent = true;
            Sent(send, Cmd(WONT, SGA), "WONT SGA");
        }
    } else {
        Sent(send, Cmd(WONT, option), "WONT " + OptionName(option));
    }
}

void TelnetParser::EndSubnegotiation(const Send& send)
{
    // SbBuf[0] is the option and SbBuf[1] its subcommand; a subnegotiation shorter than two bytes,
    // or for any other option, gets no answer.
    if (SbLen >= 2 && SbBuf[0] == TERMINAL_TYPE && SbBuf[1] == SEND) {
        // RFC 1091: the answer to SEND names the full type.
        Sent(send, B({IAC, SB, TERMINAL_TYPE, IS}) + "DEC-VT100" + B({IAC, SE}), "SB TERMTYPE DEC-VT100");
    } else if (SbLen >= 2 && SbBuf[0] == TERMINAL_SPEED && SbBuf[1] == SEND) {
        // The speed request is answered with WILL again, then the whole SB in one send, unlike the
        // four sends in AnswerDo.
        Sent(send, Cmd(WILL, TERMINAL_SPEED), "WILL TERMSPEED");
        Sent(send, B({IAC, SB, TERMINAL_SPEED, IS}) + "57600,57600" + B({IAC, SE}),
             "SB TERMSPEED 57600,57600");
    }
}

} // namespace telnet
