// Random bytes from the "router" through the telnet parser into the VT100
// emulator: nothing may crash, and nothing may be drawn or stored outside
// the 80 x 25 cells.
#include "telnet/TelnetParser.h"
#include "telnet/vt100.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A failed check aborts, which stops libFuzzer and keeps the input as a crash.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Refuses any drawing outside the screen.
struct BoundsSurface : platform::NullTermSurface {
    void TextOut(int col, int row, std::string_view t) override
    {
        // A text run must be non-empty and must end within the last column: starting at col 78 on
        // an 80-column screen, at most 2 characters pass.
        Check(col >= 0 && row >= 0 && row < vt100::Rows && col + int(t.size()) <= vt100::Cols && !t.empty());
    }
    void InvertCell(int col, int row) override
    {
        Check(col >= 0 && col < vt100::Cols && row >= 0 && row < vt100::Rows);
    }
    void ScrollUp(int top, int bottom) override
    {
        Check(top >= 0 && top < vt100::Rows && bottom >= top && bottom < vt100::Rows);
    }
};

// These invariants need only hold between arrivals, so they are checked after each feed and after
// the repaint.
void CheckModel(const vt100::Screen& s, const telnet::TelnetParser& p)
{
    Check(s.CurCol >= 0 && s.CurCol < vt100::Cols && s.CurRow >= 0 && s.CurRow < vt100::Rows);
    Check(s.EscBuf.size() <= 16);
    Check(s.TabCount >= 0 && s.TabCount <= 21);
    // Only indices 1 through Rows are checked, so the line vectors are read from index 1 here, and
    // each must hold exactly Cols cells.
    for (int r = 1; r <= vt100::Rows; ++r)
        Check(s.ScreenLines[std::size_t(r)].size() == vt100::Cols && s.AttrLines[std::size_t(r)].size() == vt100::Cols);
    Check(s.ScrollTopRow() >= 0 && s.ScrollTopRow() < vt100::Rows);
    Check(p.SbLen >= 0 && p.SbLen <= 11);
    Check(p.TelnetState == 0 || (p.TelnetState >= 6 && p.TelnetState <= 11));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BoundsSurface surface;
    vt100::Screen screen;
    std::size_t rxBytes = 0;
    // Counts every character the emulator hands back; the total is checked against the input size
    // at the end.
    screen.AppendRx = [&](char) { ++rxBytes; };
    screen.LogReceived = [](const std::string&) {};
    screen.Beep = [] {};
    screen.SetSurface(&surface);
    screen.ScreenInit();
    telnet::TelnetParser parser;
    parser.Connected();
    std::size_t sent = 0;
    auto put = [&](unsigned char b) { return screen.TermPutChar(b); };
    auto send = [&](const std::string& s) { sent += s.size(); };

    // The first byte says where the stream is cut into two arrivals.
    const std::size_t cut = size ? std::size_t(data[0]) % (size + 1) : 0;
    // The cut byte stays part of the stream. With size 10 and a first byte of 23, the cut is 23 %
    // 11 = 1, so the first arrival is one byte. A cut of 0 or of size leaves one arrival empty.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    screen.CursorHold(true);
    parser.Feed(all.substr(0, cut), put, send);
    CheckModel(screen, parser);
    screen.CursorHold(false);
    screen.CursorHold(true);
    parser.Feed(all.substr(cut), put, send);
    screen.CursorHold(false);
    CheckModel(screen, parser);
    screen.ScreenRepaint();
    screen.CursorBlink();
    CheckModel(screen, parser);
    Check(rxBytes <= size);
    return 0;
}
