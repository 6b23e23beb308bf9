// The engine fed datagrams and ticks, pass by pass, without a socket: what it
// sends, where to, what it writes and what it shows.
#include "tftp/TftpEngine.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <sys/stat.h>

using namespace tftp;

namespace {

// Every fed datagram comes from this address unless a test names another host.
const std::string kRouter = "127.0.4.1";
// The port the simulated server answers from; NextTransfer moves the fixture's tid past it.
constexpr std::uint16_t kTid = 40001;

// Builds raw bytes from small integers, for datagrams the Build helpers do not make, such as
// truncated or unknown ones.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

// Deterministic non-text content: byte i is (i*131 + seed*17 + i/512) mod 256, e.g. with seed 7
// byte 0 is 119 and byte 1 is 250; the i>>9 term shifts each 512-byte block, so swapped or
// repeated blocks show up in comparisons.
std::string Pattern(std::size_t n, unsigned seed = 7)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return s;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One datagram handed to the fake link's send, with the port it was sent to.
struct Sent {
    std::string bytes;
    std::uint16_t port;
};

// Builds a TftpEngine around fake link and view callbacks that only record, so a test drives it
// datagram by datagram and tick by tick and checks each send, port, status and outcome.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() { Make({}); }

    // The old engine is destroyed first, so a rebuilt one starts with the given settings against
    // the same shared state.
    void Make(TftpSettings s)
    {
        engine.reset();
        TftpLink link;
        link.open = [this](const std::string& host, std::uint16_t lp, std::uint16_t rp) {
            opened.push_back(host + ":" + std::to_string(lp) + ">" + std::to_string(rp));
            // Opening a local port listed in takenPorts fails with 10048, any other returns
            // openError (0 for success); each call is logged as host:local>remote.
            return takenPorts.count(lp) ? 10048 : openError;
        };
        link.peerAddress = [] { return kRouter; };
        link.send = [this](const std::string& d, std::uint16_t port) {
            sent.push_back({d, port});
            // Only the first datagram recorded since sent was last cleared can fail, so clearing
            // sent makes a later request count as the first again.
            return sent.size() == 1 ? firstSendError : 0;
        };
        link.close = [this] { ++closes; };
        link.unreachable = [this](std::uint16_t port) {
            // std::exchange hands the error out once and zeroes it, so a single ICMP report
            // reaches at most one poll.
            return port == unreachablePort ? std::exchange(unreachableNumber, 0) : 0;
        };
        TftpView view;
        view.status = [this](const std::string& t) { statuses.push_back(t); };
        view.finished = [this](Outcome o) { outcomes.push_back(o); };
        view.socketLibraryStart = [this] { ++libraryStarts; };
        view.note = [this](const std::string& t) { notes.push_back(t); };
        engine = std::make_unique<TftpEngine>(std::move(link), std::move(view), s, state);
    }

    // A datagram from the router's transfer port, then one pass.
    // Each transfer of a test gets a port of its own (as a server's new
    // transfer would) after NextTransfer().
    void Feed(const std::string& d, int port = -1, const std::string& from = kRouter)
    {
        // Each datagram is followed by one Pass, so its effects are visible as soon as Feed
        // returns.
        engine->OnDatagram(d, from, port < 0 ? tid : std::uint16_t(port));
        engine->Pass();
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            engine->Tick();
            engine->Pass();
        }
    }
    std::string Local(const std::string& name) const { return cwd.path().toStdString() + "/" + name; }
    // Lists dot files in the working directory, where the engine keeps a download in progress;
    // none may remain once a read ends.
    std::vector<std::string> HiddenFiles() const
    {
        return [&] {
            std::vector<std::string> out;
            for (const auto& e : std::filesystem::directory_iterator(cwd.path().toStdString()))
                if (e.path().filename().string().rfind(".", 0) == 0)
                    out.push_back(e.path().filename().string());
            return out;
        }();
    }

    testing_support::ScopedTempCwd cwd;
    // The shared transfer state every engine built by Make works on; counters such as TftpRxBytes
    // are read from it.
    TftpState state;
    std::unique_ptr<TftpEngine> engine;
    std::vector<Sent> sent;
    std::vector<std::string> statuses;
    std::vector<std::string> opened;
    std::vector<Outcome> outcomes;
    // Gives the next transfer a new server port, as a real server would, so a fresh transfer is
    // not mistaken for the previous one.
    void NextTransfer() { ++tid; }
    std::uint16_t tid = kTid;
    int openError = 0;
    std::set<std::uint16_t> takenPorts;
    std::uint16_t unreachablePort = 0; // an ICMP "unreachable" for this port...
    int unreachableNumber = 0;         // ...with this number, once
    std::vector<std::string> notes;
    int firstSendError = 0;
    int closes = 0;
    int libraryStarts = 0;
};

// ---- reads -------------------------------------------------------------------

TEST_F(EngineTest, ReadOf600BytesCounts608AndAcknowledgesEachBlockAtItsPort)
{
    const std::string file = Pattern(600);
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("config.txt"), ModeCodeNetascii));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, B({0, 1}) + "config.txt" + B({0}) + "netascii" + B({0}));
    EXPECT_EQ(sent[0].port, 69);
    // Reads open local port 22222 towards the server's port 69.
    EXPECT_EQ(opened, std::vector<std::string>{kRouter + ":22222>69"});

    Feed(BuildData(1, file.substr(0, 512)));
    // Received bytes count whole datagrams with their 4-byte header: 512 + 4 = 516 after block 1,
    // then 88 + 4 more makes 608.
    EXPECT_EQ(state.TftpRxBytes, 516);
    Feed(BuildData(2, file.substr(512)));
    EXPECT_EQ(state.TftpRxBytes, 608);
    EXPECT_EQ(state.TftpRxBlock, 2);

    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].bytes, BuildAck(1));
    EXPECT_EQ(sent[2].bytes, BuildAck(2));
    EXPECT_EQ(sent[1].port, kTid); // RFC 1350: the port the server answered from
    EXPECT_EQ(sent[2].port, kTid);
    EXPECT_EQ(ReadFile(Local("config.txt")), file);
    EXPECT_EQ(statuses.back(), " File ricevuto.");
    EXPECT_EQ(statuses.front(), " Apertura connessione...");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), " In ricezione..."), statuses.end());
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Received});
    // No dot file stays behind after a completed read.
    EXPECT_TRUE(HiddenFiles().empty());
    EXPECT_TRUE(state.WinsockStopped);
    EXPECT_EQ(state.TftpTimeoutCount, 0);
}

TEST_F(EngineTest, ReadEndsOnTheShortBlockWhateverTheSize)
{
    struct Case { std::size_t size; int blocks; };
    // A read ends at the first block under 512 bytes, so a multiple of 512 needs a final empty
    // block: 0 bytes take one empty block, 512 take a full one plus an empty one, 1024 take three.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{511, 1}, Case{512, 2}, Case{1000, 2},
                          Case{1024, 3}}) {
        SCOPED_TRACE(c.size);
        sent.clear();
        outcomes.clear();
        NextTransfer();
        const std::string file = Pattern(c.size, unsigned(c.size));
        ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("f.bin"), ModeCodeOctet));
        for (int b = 1; b <= c.blocks; ++b) {
            const std::size_t from = std::size_t(b - 1) * 512;
            Feed(BuildData(std::uint16_t(b), from < file.size() ? file.substr(from, 512) : ""));
        }
        EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Received});
        EXPECT_EQ(ReadFile(Local("f.bin")), file);
        // Headers add 4 per block, e.g. 1000 bytes in 2 blocks count 1008.
        EXPECT_EQ(state.TftpRxBytes, std::int32_t(c.size + 4 * std::size_t(c.blocks)));
        // One request plus one ACK per block.
        EXPECT_EQ(sent.size(), std::size_t(1 + c.blocks));
    }
}

TEST_F(EngineTest, DuplicateDataIsAcknowledgedAgainButNotWrittenAgain)
{
    const std::string file = Pattern(1300);
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    Feed(BuildData(1, file.substr(0, 512)));
    Feed(BuildData(1, file.substr(0, 512)));          // repeated
    Feed(BuildData(3, file.substr(1024)));            // from the future: ignored
    Feed(BuildData(2, file.substr(512, 512)));
    Feed(BuildData(1, file.substr(0, 512)));          // older than the last: ignored
    Feed(BuildData(2, file.substr(512, 512)));        // repeated
    Feed(BuildData(3, file.substr(1024)));
    std::vector<std::string> acks;
    for (std::size_t i = 1; i < sent.size(); ++i)
        acks.push_back(sent[i].bytes);
    // A repeat of the latest block is acknowledged again; a block ahead or behind gets no ACK at
    // all.
    EXPECT_EQ(acks, (std::vector<std::string>{BuildAck(1), BuildAck(1), BuildAck(2), BuildAck(2),
                                              BuildAck(3)}));
    EXPECT_EQ(ReadFile(Local("c.txt")), file);
    // Only the three accepted blocks count: 1300 payload bytes plus 3 headers of 4 bytes.
    EXPECT_EQ(state.TftpRxBytes, 1300 + 12);
}

TEST_F(EngineTest, StrangersAreIgnoredAndOtherPortsTold)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    // Another host on the network: not even answered.
    Feed(BuildData(1, "evil"), kTid, "127.0.4.99");
    // A datagram from a foreign host gets no answer, and the transfer keeps running.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(engine->Busy());
    // The server's first answer fixes the transfer's port...
    Feed(BuildData(1, std::string(512, 'a')));
    // ...and a second answer from another port (a repeated request served
    // twice) gets ERROR 5 and changes nothing.
    Feed(BuildData(1, std::string(512, 'b')), kTid + 1);
    Feed(BuildData(2, "end"), kTid + 1);
    // The request, ACK 1, then one ERROR 5 to port kTid+1 for each of its two datagrams.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].port, kTid + 1);
    EXPECT_EQ(ParsePacket(sent[2].bytes).opcode, OpError);
    EXPECT_EQ(ParsePacket(sent[2].bytes).number, 5);
    EXPECT_TRUE(engine->Busy());
    Feed(BuildData(2, "end"));
    EXPECT_EQ(ReadFile(Local("c.txt")), std::string(512, 'a') + "end");
}

TEST_F(EngineTest, ServerAnsweringFromPort69IsServed)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    // Port 69 as a source is accepted as the transfer port, and the ACK goes back to it.
    Feed(BuildData(1, "tiny"), 69);
    EXPECT_EQ(sent.back().port, 69);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Received});
}

TEST_F(EngineTest, FailedOrAbortedReadLeavesTheOldFileExactlyAsItWas)
{
    const std::string old = "the file already on the PC\n";
    WriteFile(Local("config.txt"), old);
    // Mode 0640 is set so the completed replacement can be checked for keeping it.
    chmod(Local("config.txt").c_str(), 0640);

    // Aborted in the middle.
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("config.txt"), ModeCodeOctet));
    Feed(BuildData(1, std::string(512, 'x')));
    EXPECT_EQ(HiddenFiles().size(), 1u); // the data went to a temporary file beside it
    engine->Abort();
    EXPECT_EQ(statuses.back(), " Sessione abortita.");
    EXPECT_EQ(ReadFile(Local("config.txt")), old);
    EXPECT_TRUE(HiddenFiles().empty());
    const std::size_t before = sent.size();
    Feed(BuildData(2, "late"));
    EXPECT_EQ(sent.size(), before); // nothing answered after the abort

    // Ended by the server's ERROR.
    NextTransfer();
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("config.txt"), ModeCodeOctet));
    Feed(BuildData(1, std::string(512, 'y')));
    Feed(BuildError(2, "Access violation"));
    EXPECT_EQ(ReadFile(Local("config.txt")), old);

    // Timed out.
    NextTransfer();
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("config.txt"), ModeCodeOctet));
    Feed(BuildData(1, std::string(512, 'z')));
    // 400 ticks is well past the limit for a transfer that makes no progress.
    Ticks(400);
    EXPECT_EQ(statuses.back(), " Timeout, chiusura connessione...");
    EXPECT_EQ(ReadFile(Local("config.txt")), old);
    EXPECT_TRUE(HiddenFiles().empty());

    // Completed: replaced, with the old file's permissions.
    NextTransfer();
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("config.txt"), ModeCodeOctet));
    Feed(BuildData(1, "new"));
    EXPECT_EQ(ReadFile(Local("config.txt")), "new");
    struct stat st {};
    ASSERT_EQ(stat(Local("config.txt").c_str(), &st), 0);
    // The replaced file keeps the old file's permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(EngineTest, FinalAckIsRepeatedWhileLingering)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    Feed(BuildData(1, "all"));
    ASSERT_EQ(sent.size(), 2u);
    // The final ACK was lost: the server repeats its last block.
    Feed(BuildData(1, "all"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].bytes, BuildAck(1));
    EXPECT_EQ(sent[2].port, kTid);
    const int closesBefore = closes;
    // After dallyTicks the link is closed, and a later copy of the last block gets no ACK.
    Ticks(engine->Settings().dallyTicks);
    EXPECT_GT(closes, closesBefore);
    Feed(BuildData(1, "all"));
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(ReadFile(Local("c.txt")), "all");
}

// ---- writes ------------------------------------------------------------------

TEST_F(EngineTest, OneBlockWriteGoesFromAcceptedStraightToFinished)
{
    // 100 bytes fit in one block, so ACK 0 releases block 1 and ACK 1 ends the write with no " In
    // trasmissione..." in between.
    WriteFile(Local("one.bin"), Pattern(600).substr(0, 100));
    ASSERT_TRUE(engine->StartWrite(kRouter, "one.bin", Local("one.bin"), ModeCodeOctet));
    EXPECT_EQ(opened, std::vector<std::string>{kRouter + ":54321>69"});
    Feed(BuildAck(0));
    Feed(BuildAck(1));
    EXPECT_EQ(statuses, (std::vector<std::string>{" Apertura connessione...", " Connessione accettata.",
                                                  " Trasmissione terminata."}));
    EXPECT_EQ(state.TftpTxBytes, 100);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Sent});
}

TEST_F(EngineTest, WriteBlocksForEachSize)
{
    struct Case { std::size_t size; int blocks; };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{511, 1}, Case{512, 2}, Case{600, 2},
                          Case{1000, 2}, Case{1024, 3}}) {
        SCOPED_TRACE(c.size);
        sent.clear();
        statuses.clear();
        NextTransfer();
        const std::string file = Pattern(c.size, 3);
        WriteFile(Local("w.bin"), file);
        ASSERT_TRUE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
        // TotalBytes gives the local file size before any ACK has arrived.
        EXPECT_EQ(engine->TotalBytes(), c.size);
        std::string carried;
        // ACK 0 accepts the request; each ACK b then releases block b + 1, until the ACK of the
        // last block ends the write.
        for (int b = 0; b <= c.blocks; ++b) {
            Feed(BuildAck(std::uint16_t(b)));
            if (b < c.blocks) {
                const Packet p = ParsePacket(sent.back().bytes);
                ASSERT_EQ(p.opcode, OpData);
                ASSERT_EQ(p.number, b + 1);
                carried.append(p.payload);
            }
        }
        EXPECT_EQ(carried, file);
        EXPECT_EQ(state.TftpTxBytes, std::int32_t(c.size));
        // TftpBlock ends at the last block's number, e.g. 600 bytes give blocks 1 and 2.
        EXPECT_EQ(state.TftpBlock, c.blocks);
        EXPECT_EQ(statuses.back(), " Trasmissione terminata.");
        const bool sendingShown =
            std::find(statuses.begin(), statuses.end(), " In trasmissione...") != statuses.end();
        EXPECT_EQ(sendingShown, c.blocks >= 2); // shown when block 2 goes, not block 1
        EXPECT_EQ(sent.size(), std::size_t(1 + c.blocks));
    }
}

TEST_F(EngineTest, StaleAckNeverResendsData)
{
    WriteFile(Local("w.bin"), Pattern(2000));
    ASSERT_TRUE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    Feed(BuildAck(0));
    Feed(BuildAck(1));
    const std::size_t n = sent.size();
    // RFC 1123 4.2.3.1 (Sorcerer's Apprentice): duplicates of old ACKs send nothing.
    Feed(BuildAck(1));
    Feed(BuildAck(0));
    Feed(BuildAck(7));
    EXPECT_EQ(sent.size(), n);
    // The writer still waits on block 2; the ahead-of-time ACK 7 is also passed over.
    EXPECT_EQ(state.TftpBlock, 2);
    Feed(BuildAck(2));
    EXPECT_EQ(sent.size(), n + 1);
    // Only ACK 2 advances the writer, which sends block 3.
    EXPECT_EQ(ParsePacket(sent.back().bytes).number, 3);
}

TEST_F(EngineTest, Block256GoesOutAsOneZero)
{
    WriteFile(Local("big.bin"), Pattern(300 * 512));
    ASSERT_TRUE(engine->StartWrite(kRouter, "big.bin", Local("big.bin"), ModeCodeOctet));
    // sent[0] is the request, so sent[b] is block b; block 255 goes out as 0,255 and block 256 as
    // 1,0, high byte first.
    for (int b = 0; b < 256; ++b)
        Feed(BuildAck(std::uint16_t(b)));
    EXPECT_EQ(sent[255].bytes.substr(0, 4), B({0, 3, 0, 0xFF}));
    EXPECT_EQ(sent[256].bytes.substr(0, 4), B({0, 3, 1, 0}));
    EXPECT_EQ(state.TftpBlock, 256);
}

TEST_F(EngineTest, TakenLocalPortFallsBackToTheNextFreeOneAndSaysSo)
{
    // Ports 22222 and 22223 fail with 10048, so the read settles on 22224 and reports the switch
    // in a note.
    takenPorts = {22222, 22223};
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    EXPECT_EQ(opened.back(), kRouter + ":22224>69");
    EXPECT_EQ(engine->LocalPort(), 22224);
    EXPECT_EQ(notes, std::vector<std::string>{"TFTP: porta locale 22222 occupata, uso la porta 22224"});
    EXPECT_EQ(statuses.back(), " Apertura connessione...");
    Feed(BuildData(1, "abc"));
    EXPECT_EQ(statuses.back(), " File ricevuto.");
    EXPECT_EQ(ReadFile(Local("c.txt")), "abc");
    // The upgrade's port the same way; a free port is used without a note.
    notes.clear();
    takenPorts = {54321};
    WriteFile(Local("w.bin"), "w");
    ASSERT_TRUE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    // Writes start at 54321 and likewise move on by one.
    EXPECT_EQ(engine->LocalPort(), 54322);
    EXPECT_EQ(notes.size(), 1u);
    engine->Abort();
    notes.clear();
    takenPorts.clear();
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    EXPECT_EQ(engine->LocalPort(), 22222);
    EXPECT_TRUE(notes.empty());
}

TEST_F(EngineTest, UnreachableForTheTransferPortEndsItAtTheNextTick)
{
    // Before the first answer the request's port counts, after it the
    // transfer's; an ICMP answer to anything else changes nothing.
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    unreachablePort = 69;
    unreachableNumber = 10054;
    // Before any answer the request's port 69 counts, so this first tick's report ends the read.
    Ticks(1);
    EXPECT_FALSE(engine->Busy());
    EXPECT_EQ(statuses.back(), " Router irraggiungibile, Chiusura connessione, 10054 !");
    EXPECT_EQ(outcomes.back(), Outcome::Unreachable);
    NextTransfer();
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    Feed(BuildData(1, Pattern(512)));
    // Still reported for port 69, which stopped counting once the server answered from tid.
    unreachableNumber = 10054; // for port 69, no longer the transfer's
    Ticks(5);
    EXPECT_TRUE(engine->Busy());
    unreachablePort = tid;
    unreachableNumber = 10065;
    Ticks(1);
    EXPECT_EQ(statuses.back(), " Router irraggiungibile, Chiusura connessione, 10065 !");
    // The failed read leaves no c.txt behind.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Local("c.txt"))));
}

TEST_F(EngineTest, ABlockRepeatedByTheServerAfter15SecondsStillArrives)
{
    // tftpd-hpa repeats a lost block after 1, 2, 4 and 8 s: the fourth copy
    // lost, the fifth comes 15 s after the previous block.
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    Feed(BuildData(1, Pattern(512)));
    // 150 ticks of 100 ms are those 15 seconds, still below the engine's limit for a silent
    // transfer.
    Ticks(150);
    ASSERT_TRUE(engine->Busy());
    Feed(BuildData(2, "end"));
    EXPECT_EQ(statuses.back(), " File ricevuto.");
    EXPECT_EQ(ReadFile(Local("c.txt")), Pattern(512) + "end");
}

TEST_F(EngineTest, LostPacketIsSentAgainBoundedThenTimeout)
{
    WriteFile(Local("w.bin"), Pattern(2000));
    ASSERT_TRUE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    Feed(BuildAck(0));
    const std::string block1 = sent.back().bytes;
    // Silence: block 1 goes again after the quiet period, a bounded number of times.
    Ticks(2);
    // Two silent ticks bring no repeat; the third repeats block 1 to the transfer port.
    EXPECT_EQ(sent.size(), 2u);
    Ticks(1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().bytes, block1);
    EXPECT_EQ(sent.back().port, kTid);
    // An answer resets the schedule.
    Feed(BuildAck(1));
    const std::string block2 = sent.back().bytes;
    const std::size_t afterAck = sent.size();
    int ticks = 0;
    while (engine->Busy() && ticks < 1000) {
        Ticks(1);
        ++ticks;
    }
    EXPECT_FALSE(engine->Busy());
    const std::size_t repeats = sent.size() - afterAck;
    // Again after 3, 9, 21 ticks, then every 20 from 41 to 281.
    EXPECT_EQ(repeats, 16u);
    for (std::size_t i = afterAck; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].bytes, block2);
    EXPECT_EQ(statuses.back(), " Timeout, chiusura connessione...");
    // 30 s without progress, at 100 ms a tick.
    EXPECT_EQ(ticks, 300);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::TimedOut});
}

TEST_F(EngineTest, FirstAnswerCountdownExpiresAfter99Ticks)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    // The first-answer countdown starts at 100 and drops one per tick.
    EXPECT_EQ(state.TftpTimeoutCount, 100);
    // After 98 ticks the read is still running; the 99th ends it.
    Ticks(98);
    EXPECT_TRUE(engine->Busy());
    // The request itself was repeated meanwhile (a lost request is not fatal).
    EXPECT_GE(sent.size(), 5u);
    for (const Sent& s : sent) {
        EXPECT_EQ(s.bytes, sent[0].bytes);
        EXPECT_EQ(s.port, 69);
    }
    Ticks(1);
    EXPECT_FALSE(engine->Busy());
    EXPECT_EQ(statuses.back(), " Timeout, chiusura connessione...");
    // A read that never got an answer creates no local file.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Local("c.txt"))));
}

TEST_F(EngineTest, ErrorPacketShowsMessageAndCodeAndEndsTheTransfer)
{
    struct Case { std::string datagram; std::string shown; };
    // The status is " Error, " plus at most 15 characters of the message, then ", Op: " and the
    // low byte of the code; e.g. "ABCDEFGHIJKLMNOPQRST" keeps only "ABCDEFGHIJKLMNO".
    const Case cases[] = {
        {BuildError(1, "File not found"), " Error, File not found, Op: 1"},
        {BuildError(2, "ABCDEFGHIJKLMNOPQRST"), " Error, ABCDEFGHIJKLMNO, Op: 2"},
        {B({0, 5, 0x01, 0x03}) + "no NUL", " Error, no NUL, Op: 3"},      // low byte of the code
        {B({0, 5, 0, 0}), " Error, , Op: 0"},
        // Latin-1 on the wire: 15 bytes are 15 characters, shown as UTF-8.
        {BuildError(1, "Citt\xE8 non trovata"), " Error, Citt\xC3\xA8 non trova, Op: 1"},
        {BuildError(1, "\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8\xE8"),
         " Error, " + std::string(15 * 2, ' ').replace(0, 30, [] {
             // Fifteen copies of the two UTF-8 bytes of the accented e, 30 bytes that replace the
             // 30 spaces: the sixteen-character message cut to 15.
             std::string s;
             for (int i = 0; i < 15; ++i)
                 s += "\xC3\xA8";
             return s;
         }()) + ", Op: 1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
        Feed(c.datagram, 69);
        EXPECT_EQ(statuses.back(), c.shown);
        EXPECT_FALSE(engine->Busy());
        // No time-out later overwrites the server's reason.
        Ticks(150);
        EXPECT_EQ(statuses.back(), c.shown);
    }
}

TEST_F(EngineTest, ShortAndUnknownDatagramsChangeNothing)
{
    WriteFile(Local("w.bin"), Pattern(700));
    ASSERT_TRUE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    Feed(BuildAck(0));
    const std::size_t n = sent.size();
    const auto before = statuses;
    // An empty datagram, ACKs too short to hold a number, read and write requests, opcodes 6 and
    // 255, and DATA sent to a writer: none may change sends, statuses or the block.
    for (const std::string& d : {std::string(), B({0}), B({0, 4}), B({0, 4, 0}), B({0, 1, 0, 1}),
                                 B({0, 2, 0, 1}), B({0, 6, 0, 1}), B({0, 0xFF, 0, 1}),
                                 BuildData(2, "data in a write")})
        Feed(d);
    EXPECT_EQ(sent.size(), n);
    EXPECT_EQ(statuses, before);
    EXPECT_TRUE(engine->Busy());
    EXPECT_EQ(state.TftpBlock, 1);
}

TEST_F(EngineTest, OversizedDataIsNotWritten)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    // 513 bytes is one over the block size: no ACK and no count, and the read still accepts a
    // proper block 1 afterwards.
    Feed(BuildData(1, std::string(513, 'o')));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(state.TftpRxBytes, 0);
    Feed(BuildData(1, "ok"));
    EXPECT_EQ(ReadFile(Local("c.txt")), "ok");
}

// ---- refusals and start failures -----------------------------------------------

TEST_F(EngineTest, RefusalsBeforeAnythingIsSent)
{
    // Expected texts come from a default TftpTexts, the same ones the engine gets with default
    // settings.
    const TftpTexts t;
    // A local file that cannot be created (no such folder) or opened (missing).
    EXPECT_FALSE(engine->StartRead(kRouter, "config.txt", Local("no/such/dir/c.txt"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), t.localFileError);
    EXPECT_FALSE(engine->StartWrite(kRouter, "x", Local("missing.bin"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), t.localFileError);
    // The working directory itself cannot be written as a file.
    EXPECT_FALSE(engine->StartRead(kRouter, "config.txt", cwd.path().toStdString(), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), t.localFileError);
    // A request over 256 bytes.
    WriteFile(Local("w.bin"), "x");
    // A 248-character name makes a 257-byte request (2 opcode bytes, the name, a NUL, "octet", a
    // NUL); 247 gives exactly 256 and is accepted.
    EXPECT_FALSE(engine->StartWrite(kRouter, std::string(248, 'n'), Local("w.bin"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), t.nameTooLong);
    EXPECT_TRUE(engine->StartWrite(kRouter, std::string(247, 'n'), Local("w.bin"), ModeCodeOctet));
    engine->Abort();
    // A write that needs more than 32767 blocks (sparse files: no disk used).
    const auto sized = [&](const std::string& name, std::uint64_t size) {
        // The comma expression first writes an empty file and then yields its path; resize_file
        // extends it sparsely to the wanted size.
        std::filesystem::resize_file((WriteFile(Local(name), ""), Local(name)), size);
        return Local(name);
    };
    const std::size_t before = sent.size();
    EXPECT_FALSE(engine->StartWrite(kRouter, "big", sized("big", MaxFileBytes + 1), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), t.fileTooLarge);
    EXPECT_EQ(sent.size(), before);
    EXPECT_TRUE(engine->StartWrite(kRouter, "max", sized("max", MaxFileBytes), ModeCodeOctet));
    engine->Abort();
    // Three local-file errors, the long name and the oversized file make five refusals.
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Outcome::Refused), 5);
}

TEST_F(EngineTest, SecondStartIsRefusedAndTheRunningTransferGoesOn)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    Feed(BuildData(1, std::string(512, 'r')));
    WriteFile(Local("w.bin"), "w");
    EXPECT_FALSE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    EXPECT_FALSE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), TftpTexts().busy);
    EXPECT_EQ(opened.size(), 1u);
    // Another host of the shared transfer state (the upgrade) is refused too.
    TftpEngine other(TftpLink{}, TftpView{}, TftpSettings{}, state);
    EXPECT_FALSE(other.StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    Feed(BuildData(2, "end"));
    EXPECT_EQ(ReadFile(Local("c.txt")), std::string(512, 'r') + "end");
    // Once the read completes, the shared state is free for the other engine.
    EXPECT_TRUE(other.StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
}

TEST_F(EngineTest, ConnectAndSendFailuresEndTheStart)
{
    openError = 10048;
    EXPECT_FALSE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), " Errore Connect, Chiusura connessione, 10048 !");
    // The open failed, so nothing was sent.
    EXPECT_TRUE(sent.empty());
    openError = 0;
    firstSendError = 10051;
    EXPECT_FALSE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), " Errore Send, Chiusura connessione, 10051 !");
    // Clearing sent makes the write request the first send again, so it fails too, with the
    // write's own status text.
    sent.clear();
    WriteFile(Local("w.bin"), "w");
    EXPECT_FALSE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), " Errore comunicazione, Chiusura connessione, 10051 !");
    // Nothing is left running: no time-out text comes later.
    Ticks(150);
    EXPECT_EQ(statuses.back(), " Errore comunicazione, Chiusura connessione, 10051 !");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Local("c.txt"))));
    // The socket library is started again before the next transfer.
    EXPECT_TRUE(state.WinsockStopped);
    firstSendError = 0;
    sent.clear();
    const int starts = libraryStarts;
    EXPECT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    // The view's socketLibraryStart is called again on the next start after a failure.
    EXPECT_EQ(libraryStarts, starts + 1);
}

TEST_F(EngineTest, ReadPastBlock32767IsStopped)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.bin"), ModeCodeOctet));
    const std::string full(512, 'f');
    // Each full block is fed at kTid and followed by a pass; all carry 512 bytes, so none of them
    // ends the read.
    for (int b = 1; b <= MaxBlocks; ++b) {
        engine->OnDatagram(BuildData(std::uint16_t(b), full), kRouter, kTid);
        engine->Pass();
    }
    EXPECT_TRUE(engine->Busy());
    // One block past MaxBlocks ends the read with an ERROR to the server and the size text, and
    // keeps no file.
    Feed(BuildData(std::uint16_t(MaxBlocks + 1), "x"));
    EXPECT_FALSE(engine->Busy());
    EXPECT_EQ(ParsePacket(sent.back().bytes).opcode, OpError);
    EXPECT_EQ(statuses.back(), TftpTexts().fileTooLarge);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Local("c.bin"))));
}

TEST_F(EngineTest, ShutdownSendsNothingMore)
{
    WriteFile(Local("w.bin"), Pattern(5000));
    ASSERT_TRUE(engine->StartWrite(kRouter, "w.bin", Local("w.bin"), ModeCodeOctet));
    Feed(BuildAck(0));
    // After Shutdown neither an ACK nor 300 ticks of silence make anything go out, and the engine
    // is idle.
    engine->Shutdown();
    const std::size_t n = sent.size();
    Feed(BuildAck(1));
    Ticks(300);
    EXPECT_EQ(sent.size(), n);
    EXPECT_FALSE(engine->Busy());
}

TEST_F(EngineTest, HostTextsAndPortsAreTheHosts)
{
    TftpSettings s;
    s.writeLocalPort = 54321;
    // Host texts replace the defaults, so a connect error shows " Errore Connect, 10049 !" without
    // the default ", Chiusura connessione, " part.
    s.texts.connectError = " Errore Connect, ";
    s.texts.writeSendError = " Errore Comunicazione, ";
    s.texts.connected = "";
    Make(s);
    WriteFile(Local("OPCODE01"), "x");
    openError = 10049;
    EXPECT_FALSE(engine->StartWrite(kRouter, "OPCODE01", Local("OPCODE01"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), " Errore Connect, 10049 !");
    openError = 0;
    firstSendError = 10065;
    EXPECT_FALSE(engine->StartWrite(kRouter, "OPCODE01", Local("OPCODE01"), ModeCodeOctet));
    EXPECT_EQ(statuses.back(), " Errore Comunicazione, 10065 !");
    const std::size_t n = statuses.size();
    // With the connected text empty, OnConnect adds no status line.
    engine->OnConnect();
    EXPECT_EQ(statuses.size(), n);
}

} // namespace

namespace {

TEST_F(EngineTest, OnlyTheRunningHostCountsTheSharedCountdownDown)
{
    // other never starts a transfer, so its 50 ticks leave the shared countdown alone; only the 10
    // ticks of the running engine take it from 100 to 90.
    TftpEngine other(TftpLink{}, TftpView{}, TftpSettings{}, state);
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("c.txt"), ModeCodeOctet));
    for (int i = 0; i < 50; ++i)
        other.Tick(); // the other window's timer
    EXPECT_EQ(state.TftpTimeoutCount, 100);
    Ticks(10);
    EXPECT_EQ(state.TftpTimeoutCount, 90);
}

} // namespace

namespace {

TEST_F(EngineTest, LateBlockOfThePreviousTransferIsNotTheNextOnesAnswer)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("a.txt"), ModeCodeOctet));
    Feed(BuildData(1, "first file"));
    ASSERT_EQ(outcomes.back(), Outcome::Received);
    // A second read at once; the first server repeats its last block late.
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("b.txt"), ModeCodeOctet));
    // The previous transfer's port kTid sending again is not taken as the new read's server.
    Feed(BuildData(1, "first file"), kTid);
    EXPECT_TRUE(engine->Busy());
    Feed(BuildData(1, "second file"), kTid + 7);
    EXPECT_EQ(ReadFile(Local("b.txt")), "second file");
    // The first new port heard, kTid+7, becomes the transfer port and gets the ACK.
    EXPECT_EQ(sent.back().port, kTid + 7);
}

} // namespace

namespace {

TEST_F(EngineTest, ServerUsingOnePortForEveryTransferIsServedAfterAFewSeconds)
{
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("a.txt"), ModeCodeOctet));
    Feed(BuildData(1, "first"));
    ASSERT_TRUE(engine->StartRead(kRouter, "config.txt", Local("b.txt"), ModeCodeOctet));
    int ticks = 0;
    while (engine->Busy() && ticks < 80) {
        // The same port kTid keeps sending the new file's block; after enough ticks the engine
        // takes it as the new transfer's answer.
        Feed(BuildData(1, "second"), kTid); // the same port answers again
        Ticks(1);
        ++ticks;
    }
    EXPECT_EQ(outcomes.back(), Outcome::Received);
    EXPECT_EQ(ReadFile(Local("b.txt")), "second");
    // The engine accepts the reused port no sooner than staleTicks - 1 ticks in.
    EXPECT_GE(ticks, engine->Settings().staleTicks - 1);
}

} // namespace
