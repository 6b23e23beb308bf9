// The VT100 screen of the terminal: 80 columns by 25 rows, the subset of
// control functions the router's menus use, and the feed of what is received
// into RxBuffer and the debug log.
//
// The screen model (ScreenLines, AttrLines, cursor, tab stops, margin) is
// plain C++; drawing goes only through a platform::TermSurface, so a test can
// run the emulator with no window at all and look at the model.
//
// Two ways of drawing: byte by byte as the bytes come (the default), or by
// frame (SetFrameDrawing): the model changes per byte and only marks the rows
// it touched; Render() draws those rows from the model, at most as often as
// the window asks (about 60 times a second). Each cell keeps its full colours
// and style (RowStyles), so any redraw shows what the stream drew.
#pragma once

#include "platform/TermSurface.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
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

// How one cell is drawn.
struct CellStyle {
    enum : std::uint8_t { Bold = 1, Italic = 2, Underline = 4 };
    platform::TermColor fg = Yellow, bg = DarkBlue;
    std::uint8_t flags = 0;
    bool operator==(const CellStyle&) const = default;
};
using StyleLine = std::array<CellStyle, Cols>;

// A row that scrolled off the screen, kept for looking back.
struct ScrolledLine {
    std::string text;
    StyleLine styles;
};

// A place in the whole history: line numbers count every row that ever
// scrolled off, then the screen's rows follow.
struct TextPos {
    std::int64_t line = 0;
    int col = 0;
    auto operator<=>(const TextPos&) const = default;
};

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
    // When set, the received text is appended here too, for a capture to a
    // file: the text as lines, the way the screen showed it. A CR is a line
    // end (CR LF), as in a plain stream; text that the router places on
    // another row (a line feed alone, cursor positioning of a drawn menu)
    // starts a line of its own, an empty row between two texts gives an
    // empty line, and a jump to the right on the same row or to an indented
    // column of a new row is filled with blanks. Going back over a row's text
    // to write it again (a progress counter after CR) adds nothing.
    std::string* TextTap = nullptr;
    // Sets TextTap for a capture that starts now.
    void StartTextTap(std::string* tap)
    {
        TextTap = tap;
        tapFor_ = nullptr;
    }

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

    // ---- drawing by frame ------------------------------------------------------
    void SetFrameDrawing(bool on);
    bool FrameDrawing() const { return frameDrawing_; }
    // Draws what changed since the last frame; false when nothing was due
    // or the surface is suspended (then it stays due).
    bool Render();
    bool FrameDue() const;
    // Every row is drawn again at the next frame.
    void Invalidate() { dirty_.set(); }

    // ---- looking back ---------------------------------------------------------
    static constexpr std::size_t ScrollbackLimit = 3000;
    std::size_t ScrollbackSize() const { return scrollback_.size(); }
    // Rows shown above the live screen: 0 = the live screen.
    int ViewOffset() const { return viewOffset_; }
    void SetViewOffset(int lines);
    // The text and styles of row 0..24 of what is shown now.
    std::string ViewRowText(int row) const;
    // The history line a row of the view shows.
    std::int64_t ViewLine(int row) const { return scrolledTotal_ - viewOffset_ + row; }

    // ---- selection (in history positions; both ends included) -----------------
    void SetSelection(TextPos from, TextPos to);
    void ClearSelection();
    bool HasSelection() const { return selecting_; }
    // The selected text, rows joined with "\n", blanks at row ends dropped.
    std::string SelectedText() const;

    // Reading the model.
    CellStyle CellStyleAt(int col, int row) const { return RowStyles(row)[std::size_t(col)]; }
    // The full style of each cell of a row (0..24).
    const StyleLine& RowStyles(int row) const { return styleStore_[styleRow_[std::size_t(row)]]; }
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
    bool Drawing() const { return !frameDrawing_ && !surface_->Suspended(); }
    void SetFont();
    void ClampCursor();
    StyleLine& StylesOf(int row) { return styleStore_[styleRow_[std::size_t(row)]]; }
    void FillAllStyles(const CellStyle& st);
    void SetColours(platform::TermColor fg, platform::TermColor bg);
    // The style the stream writes with now.
    const CellStyle& Current() const { return cur_; }
    void FillStyles(int row, int from, int to, const CellStyle& st);
    void MarkRow(int row);
    void DrawViewRow(int row);
    void PutStyle(const CellStyle& st);
    const std::string& LineText(std::int64_t line) const;
    const StyleLine* LineStyles(std::int64_t line) const;
    bool Selected(std::int64_t line, int col) const;

    platform::NullTermSurface null_;
    platform::TermSurface* surface_ = &null_;
    bool bold_ = false, italic_ = false, underline_ = false;
    platform::TermColor fg_ = Yellow, bg_ = DarkBlue; // the stream's colours now
    CellStyle cur_;
    int cursorDrawnCol_ = 0, cursorDrawnRow_ = 0;
    int lastDrawnCol_ = 0; // the column the last drawn character went to

    // Row r's styles are styleStore_[styleRow_[r]]: scrolling moves indexes, not cells.
    std::array<StyleLine, Rows> styleStore_{};
    std::array<std::uint8_t, Rows> styleRow_{};
    bool frameDrawing_ = false;
    std::bitset<Rows> dirty_;
    bool cursorOnSurface_ = false; // frame drawing: an inverted cell is on the surface
    std::deque<ScrolledLine> scrollback_;
    std::int64_t scrolledTotal_ = 0;
    int viewOffset_ = 0;
    bool selecting_ = false;
    TextPos selFrom_, selTo_;

    // Where the capture stands: the history line and column its last text
    // went to, and whether a line end followed it.
    void TapChar(char c);
    void TapLineEnd();
    const std::string* tapFor_ = nullptr; // the tap this state belongs to
    std::int64_t tapLine_ = 0;
    int tapCol_ = 0;
    bool tapEnded_ = true;
};

// The terminal's screen: one for the whole run, across connections and
// reloads of the terminal window.
Screen& TheScreen();

} // namespace vt100
