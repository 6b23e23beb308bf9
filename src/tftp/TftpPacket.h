// TFTP packets (RFC 1350): building requests, DATA, ACK and ERROR, and taking
// a received datagram apart without ever reading past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tftp {

enum Opcode : int { OpRrq = 1, OpWrq = 2, OpData = 3, OpAck = 4, OpError = 5 };

// Mode codes as the hosts choose them: 1 = "netascii", anything else "octet".
inline constexpr int ModeCodeNetascii = 1;
inline constexpr int ModeCodeOctet = 2;
inline const std::string ModeNetascii = "netascii";
inline const std::string ModeOctet = "octet";
const std::string& ModeName(int modeCode);

inline constexpr std::size_t BlockSize = 512;
// Positions inside a request are counted in 8 bits by the router's peers of
// old; a longer request is refused rather than sent cut.
inline constexpr std::size_t MaxRequestBytes = 256;
// Block numbers are held as 16-bit signed numbers: blocks 1 to 32767.
inline constexpr int MaxBlocks = 32767;
// The largest file a transfer can move: 32767 full blocks would need an
// empty block 32768, so one byte less.
inline constexpr std::uint64_t MaxFileBytes = std::uint64_t(MaxBlocks) * BlockSize - 1;

// Read (OpRrq) or write (OpWrq) request: opcode, name, 0, mode, 0.
// Empty when the request would exceed MaxRequestBytes or the name holds a NUL
// (which would end the name early on the wire).
std::optional<std::string> BuildRequest(int opcode, const std::string& fileName, int modeCode);
std::string BuildAck(std::uint16_t block);
std::string BuildData(std::uint16_t block, std::string_view bytes);
// The 4-byte header of a DATA (OpData) or ACK (OpAck) packet written over the
// first 4 bytes of `packet`, which must hold at least 4: a host that builds
// each block in one buffer reuses it.
void PutHeader(std::string& packet, int opcode, std::uint16_t block);
std::string BuildError(std::uint16_t code, const std::string& message);

// One received datagram taken apart. Views point into the caller's bytes.
struct Packet {
    bool valid = false;        // at least the 4-byte header
    int opcode = 0;            // the second byte (the first is not checked)
    std::uint16_t number = 0;  // block number, or error code for ERROR
    std::string_view payload;  // DATA: the data bytes; ERROR: everything after the code
};
Packet ParsePacket(std::string_view datagram);

// The text an ERROR shows: from byte 5 up to its NUL or any other character
// below 32 (or the datagram's end, when the NUL is missing), at most 15 bytes.
std::string ErrorMessageText(std::string_view payload);

// Latin-1 bytes (an ERROR text) as UTF-8 text for the window.
std::string Latin1ToUtf8(std::string_view latin1);

// Number of blocks a file of `bytes` needs (a multiple of 512 ends with an
// empty block, so it is always bytes / 512 + 1).
std::uint64_t BlocksFor(std::uint64_t bytes);

} // namespace tftp
