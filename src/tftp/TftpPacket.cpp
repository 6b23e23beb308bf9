/*
 * Builds TFTP request, DATA, ACK and ERROR datagrams as strings with 16-bit fields high byte
 * first, and splits a received datagram into a Packet whose payload view points into the caller's
 * bytes. ErrorMessageText and Latin1ToUtf8 turn an ERROR payload into window text, and BlocksFor
 * counts a file's blocks.
 */
#include "tftp/TftpPacket.h"

namespace tftp {

const std::string& ModeName(int modeCode)
{
    // Only code 1 gives netascii; any other code, known or not, gives octet.
    return modeCode == ModeCodeNetascii ? ModeNetascii : ModeOctet;
}

namespace {
void PutU16(std::string& out, std::uint16_t v)
{
    // RFC 1350: every 16-bit field goes high byte first.
    out.push_back(char(v >> 8));
    out.push_back(char(v & 0xFF));
}
} // namespace

std::optional<std::string> BuildRequest(int opcode, const std::string& fileName, int modeCode)
{
    const std::string& mode = ModeName(modeCode);
    if (fileName.find('\0') != std::string::npos)
        return std::nullopt;
    // The 4 covers the 2-byte opcode and the two NULs: "config.txt" in octet mode needs 10 + 5 + 4
    // = 19 bytes.
    if (fileName.size() + mode.size() + 4 > MaxRequestBytes)
        return std::nullopt;
    std::string out;
    out.reserve(fileName.size() + mode.size() + 4);
    PutU16(out, std::uint16_t(opcode));
    out += fileName;
    out.push_back('\0');
    out += mode;
    out.push_back('\0');
    return out;
}

std::string BuildAck(std::uint16_t block)
{
    std::string out;
    PutU16(out, OpAck);
    PutU16(out, block);
    return out;
}

std::string BuildData(std::uint16_t block, std::string_view bytes)
{
    std::string out;
    out.reserve(4 + bytes.size());
    PutU16(out, OpData);
    PutU16(out, block);
    out.append(bytes.data(), bytes.size());
    return out;
}

void PutHeader(std::string& packet, int opcode, std::uint16_t block)
{
    packet[0] = char(opcode >> 8);
    packet[1] = char(opcode & 0xFF);
    packet[2] = char(block >> 8);
    packet[3] = char(block & 0xFF);
}

std::string BuildError(std::uint16_t code, const std::string& message)
{
    std::string out;
    PutU16(out, OpError);
    PutU16(out, code);
    out += message;
    out.push_back('\0');
    return out;
}

Packet ParsePacket(std::string_view d)
{
    Packet p;
    // Shorter than a header: valid stays false and every other field keeps its default.
    if (d.size() < 4)
        return p;
    p.valid = true;
    p.opcode = static_cast<unsigned char>(d[1]);
    p.number = std::uint16_t((static_cast<unsigned char>(d[2]) << 8) | static_cast<unsigned char>(d[3]));
    p.payload = d.substr(4);
    return p;
}

std::string ErrorMessageText(std::string_view payload)
{
    std::string out;
    for (char c : payload) {
        // Copying stops at the first control byte, so the NUL ending the message is never copied,
        // and after 15 bytes.
        if (static_cast<unsigned char>(c) < 32 || out.size() >= 15)
            break;
        out.push_back(c);
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    for (char c : latin1) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            // Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0|3 = 0xC3, then
            // 0x80|0x29 = 0xA9.
            out.push_back(char(0xC0 | (u >> 6)));
            out.push_back(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// 1024 bytes give 3 blocks (two full, one empty), 1000 give 2, and an empty file gives 1.
std::uint64_t BlocksFor(std::uint64_t bytes) { return bytes / BlockSize + 1; }

} // namespace tftp
