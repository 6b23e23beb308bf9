// The VT100 screen of the terminal: 80 columns by 25 rows, the subset of
// control functions the router's menus use, and the feed of what is received
// into RxBuffer and the debug log.
//
// The screen model (ScreenLines, AttrLines, cursor, tab stops, margin) is
// plain C++; drawing goes only through a platform::TermSurface, so a test can
// run the emulator with no window at all and look at the model.
#pragma once

#include "platform/TermSurface.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vt100 {

using I16 = std::int16_t;
constexpr int Cols = 80;
constexpr int Rows = 25;

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Colours the emulator knows (0x00RRGGBB).
constexpr platform::TermColor Black = platform::TermRgb(0, 0, 0);
constexpr platform::TermColor DarkRed = platform::TermRgb(128, 0, 0);
constexpr platform::TermColor DarkGreen = platform::TermRgb(0, 128, 0);
constexpr platform::TermColor Yellow = platform::TermRgb(255, 255, 0);
constexpr platform::TermColor DarkBlue = platform::TermRgb(0, 0, 128);
constexpr platform::TermColor DarkMagenta = platform::TermRgb(128, 0, 128);
constexpr platform::TermColor DarkCyan = platform::TermRgb(0, 128, 128);
constexpr platform::TermColor White = platform::TermRgb(255, 255, 255);
// The colour of SGR 30+n / 40+n, n = 0..7.
platform::TermColor SgrColour(int n);

class Screen {
public:
    Screen();

    // Where to draw; nullptr = nowhere (the model alone). Not owned.
    void SetSurface(platform::TermSurface* surface);
    platform::TermSurface* Surface() const { return surface_; }

    // What happens to received text: by default every printable byte and CR
    // go to Module1::RxBuffer, and to LOG.TXT through LogText (CR as CR LF).
    // Tests and benchmarks may replace these.
    std::function<void(char)> AppendRx;
    std::function<void(const std::string&)> LogReceived;
    std::function<void()> Beep;

    // A clean screen in the default colours, cursor home and shown.
    void ScreenInit();
    // One data byte from the telnet parser; the parser's next state: 6 for
    // an IAC (255) outside an escape sequence, else 0.
    int TermPutChar(unsigned char b);
    // Around a batch of received bytes: hide = true takes the cursor off
    // (remembering whether it was on), hide = false puts it back if it was.
    void CursorHold(bool hide);
    void CursorBlink();
    // Redraws every cell from the buffers. inDataArrival: the cursor is held
    // by the receiver and must not be touched.
    void ScreenRepaint(bool inDataArrival = false);

    // Reading the model.
    char CellChar(int col, int row) const { return ScreenLines[std::size_t(row) + 1][std::size_t(col)]; }
    char CellAttr(int col, int row) const { return AttrLines[std::size_t(row) + 1][std::size_t(col)]; }
    const std::string& RowText(int row) const { return ScreenLines[std::size_t(row) + 1]; }
    // The first row of the scrolling area.
    int ScrollTopRow() const;

    // ---- the module's variables -------------------------------------------
    I16 CurCol = 0, CurRow = 0;
    I16 SavedCol = 0, SavedRow = 0;
    bool EscActive = false;
    std::string EscBuf;
    char CurAttr = '0';
    // Entries 1..25 hold rows 0..24; entry 0 is unused.
    std::array<std::string, 26> ScreenLines;
    std::array<std::string, 26> AttrLines;
    const std::string BlankLine = std::string(Cols, ' ');
    const std::string BlankAttr = std::string(Cols, '0');
    std::array<I16, 21> TabStops{};
    I16 TabCount = 0;
    float CharW = 8, CharH = 16;
    Rect ScreenRect, ClipRect;
    platform::TermColor DefaultFg = Yellow, DefaultBg = DarkBlue;
    bool ScreenReady = false;
    bool CursorShown = false;
    bool CursorHeld = false;

private:
    void Escape(unsigned char c);
    void EndEscape();
    void FinalLetter(char final);
    void DrawChar(unsigned char b);
    void ScrollUp();
    void ApplySgr(long long code);
    void EraseInLine(int row, int from, int to);
    void ClearScreen();
    void CursorOn();
    void CursorOff();
    bool Drawing() const { return !surface_->Suspended(); }
    void SetFont();
    void ClampCursor();

    platform::NullTermSurface null_;
    platform::TermSurface* surface_ = &null_;
    bool bold_ = false, italic_ = false, underline_ = false;
    int cursorDrawnCol_ = 0, cursorDrawnRow_ = 0;
};

// The terminal's screen: one for the whole run, across connections and
// reloads of the terminal window.
Screen& TheScreen();

} // namespace vt100
