// Packet building and taking apart: lengths, block numbers, ERROR texts.
#include "tftp/TftpPacket.h"

#include <gtest/gtest.h>

using namespace tftp;

namespace {
// Each int is narrowed to one char, so NULs and opcode bytes can be written into a std::string
// that a literal would end early.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}
} // namespace

TEST(TftpPacket, ReadRequestLayout)
{
    // The expected layout is a two-byte big-endian opcode (0,1 for a read), the name, a NUL, the
    // mode word and a closing NUL.
    EXPECT_EQ(*BuildRequest(OpRrq, "config.txt", ModeCodeNetascii),
              B({0, 1}) + "config.txt" + B({0}) + "netascii" + B({0}));
    EXPECT_EQ(*BuildRequest(OpWrq, "OPCODE01", ModeCodeOctet),
              B({0, 2}) + "OPCODE01" + B({0}) + "octet" + B({0}));
    // An operating code file of 8 characters in "octet": 2 + 8 + 1 + 5 + 1.
    EXPECT_EQ(BuildRequest(OpWrq, "OPCODE01", ModeCodeOctet)->size(), 17u);
    // Any mode code other than 1 names "octet".
    EXPECT_EQ(BuildRequest(OpWrq, "a", 7)->substr(4), "octet" + B({0}));
    // A write with nothing chosen carries an empty name.
    EXPECT_EQ(*BuildRequest(OpWrq, "", ModeCodeOctet), B({0, 2, 0}) + "octet" + B({0}));
}

TEST(TftpPacket, RequestLongerThan256BytesIsRefused)
{
    struct Case { std::size_t nameLen; int mode; bool fits; };
    // A request fits only up to 256 bytes. With netascii, 2 + 244 + 1 + 8 + 1 = 256, so a 245-byte
    // name is refused. With octet, 2 + 247 + 1 + 5 + 1 = 256, so 248 is refused.
    const Case cases[] = {
        {244, ModeCodeNetascii, true}, {245, ModeCodeNetascii, false},
        {247, ModeCodeOctet, true},    {248, ModeCodeOctet, false},
        {1000, ModeCodeOctet, false},
    };
    for (const Case& c : cases) {
        const auto r = BuildRequest(OpRrq, std::string(c.nameLen, 'n'), c.mode);
        EXPECT_EQ(r.has_value(), c.fits) << c.nameLen;
        // Only a built request is measured, and each case that fits sits exactly on the 256-byte
        // limit.
        if (r)
            EXPECT_EQ(r->size(), 256u);
    }
    // A NUL inside the name would end it early on the wire.
    EXPECT_FALSE(BuildRequest(OpRrq, std::string("a\0b", 3), ModeCodeOctet));
}

TEST(TftpPacket, BlockNumbersAreBigEndian)
{
    struct Case { std::uint16_t block; int hi, lo; };
    // High byte first: 256 gives 1,0 and 32767 gives 0x7F,0xFF.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {254, 0, 254}, {255, 0, 0xFF},
                          {256, 1, 0}, {257, 1, 1}, {32767, 0x7F, 0xFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(BuildAck(c.block), B({0, 4, c.hi, c.lo})) << c.block;
        EXPECT_EQ(BuildData(c.block, "xy"), B({0, 3, c.hi, c.lo}) + "xy") << c.block;
        // Parsing an ACK built from the same number must give that number back.
        const Packet p = ParsePacket(BuildAck(c.block));
        EXPECT_EQ(p.number, c.block);
    }
}

TEST(TftpPacket, ShortDatagramsAreNotPackets)
{
    // A datagram needs at least four bytes, an opcode and a block number. Four bytes with nothing
    // after them is a valid DATA packet with an empty payload.
    for (const std::string& d : {std::string(), B({0}), B({0, 3}), B({0, 3, 0})})
        EXPECT_FALSE(ParsePacket(d).valid) << d.size();
    const Packet p = ParsePacket(B({0, 3, 0, 1}));
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.opcode, OpData);
    EXPECT_TRUE(p.payload.empty());
}

TEST(TftpPacket, OpcodeIsTheSecondByte)
{
    // Only the second byte sets the opcode: a leading 0x55 still reads as ACK, and an unknown
    // value such as 0xFF comes back as it is.
    EXPECT_EQ(ParsePacket(B({0x55, 4, 0, 9})).opcode, OpAck);
    EXPECT_EQ(ParsePacket(B({0, 0xFF, 0, 9})).opcode, 0xFF);
}

TEST(TftpPacket, ErrorMessageText)
{
    struct Case { std::string payload; std::string shown; };
    // The shown text stops at the first byte below 32 or at the datagram's end, and it keeps at
    // most 15 characters.
    const Case cases[] = {
        {"File not found" + B({0}), "File not found"},           // 14 characters and NUL
        {"ABCDEFGHIJKLMNOPQRST" + B({0}), "ABCDEFGHIJKLMNO"},     // 20: the first 15
        {"no terminator", "no terminator"},                       // ends at the datagram's end
        {"line" + B({13, 10}) + "more", "line"},                  // any character below 32 ends it
        {"", ""},
        {B({0}) + "hidden", ""},
        {"\xE8 accentata", "\xE8 accentata"},                     // bytes above 127 are text
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorMessageText(c.payload), c.shown);
}

TEST(TftpPacket, BlocksNeededAndTheLargestFile)
{
    // BlocksFor(n) is n / 512 + 1. An empty file still takes one block, and 512 bytes take two,
    // because a full block must be followed by a shorter one.
    EXPECT_EQ(BlocksFor(0), 1u);
    EXPECT_EQ(BlocksFor(511), 1u);
    EXPECT_EQ(BlocksFor(512), 2u);
    EXPECT_EQ(BlocksFor(1000), 2u);
    EXPECT_EQ(BlocksFor(1024), 3u);
    // MaxFileBytes uses exactly MaxBlocks blocks; one byte more needs another block.
    EXPECT_EQ(BlocksFor(MaxFileBytes), std::uint64_t(MaxBlocks));
    EXPECT_EQ(BlocksFor(MaxFileBytes + 1), std::uint64_t(MaxBlocks) + 1);
}
