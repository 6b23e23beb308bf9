#include "telnet/vt100.h"

#include "app/Module1.h"
#include "platform/UiServices.h"

#include <algorithm>
#include <string_view>

namespace vt100 {

namespace {

// A decimal number at the start of the text, as far as it goes; anything
// else reads 0. Saturates instead of overflowing: parameters come from the
// peer and can be any length up to the escape limit.
long long ReadNumber(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min(v * 10 + (s[i] - '0'), 1000000000LL);
    return neg ? -v : v;
}

// Takes the next parameter off the front of p (up to ";", which is removed).
long long NextParam(std::string_view& p)
{
    const std::size_t semi = p.find(';');
    const std::string_view head = p.substr(0, semi);
    p = semi == std::string_view::npos ? std::string_view() : p.substr(semi + 1);
    return ReadNumber(head);
}

const std::string kBlankText(Cols, ' ');
const StyleLine kDefaultStyles{};

I16 ClampCol(long long c) { return I16(std::clamp<long long>(c, 0, Cols - 1)); }
I16 ClampRow(long long r) { return I16(std::clamp<long long>(r, 0, Rows - 1)); }

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

platform::TermColor SgrColour(int n)
{
    static const platform::TermColor table[8] = {Black,    DarkRed,     DarkGreen, Yellow,
                                                  DarkBlue, DarkMagenta, DarkCyan,  White};
    return table[n & 7];
}

Screen::Screen()
{
    for (std::size_t i = 0; i < ScreenLines.size(); ++i) {
        ScreenLines[i] = BlankLine;
        AttrLines[i] = BlankAttr;
    }
    FillAllStyles(CellStyle{});
    AppendRx = [](char c) { Module1::AppendRx(std::string_view(&c, 1)); };
    LogReceived = [](const std::string& s) { Module1::LogText(false, s); };
    Beep = [] { platform::Beep(); };
    ScreenRect = ClipRect = Rect{0, 0, std::int32_t(Cols * CharW), std::int32_t(Rows * CharH)};
}

void Screen::SetSurface(platform::TermSurface* surface)
{
    surface_ = surface ? surface : &null_;
    // Whatever was inverted on another surface is not on this one.
    CursorShown = false;
    cursorOnSurface_ = false;
    Invalidate();
}

void Screen::SetFrameDrawing(bool on)
{
    frameDrawing_ = on;
    cursorOnSurface_ = false;
    Invalidate();
}

void Screen::SetColours(platform::TermColor fg, platform::TermColor bg)
{
    fg_ = cur_.fg = fg;
    bg_ = cur_.bg = bg;
    surface_->SetTextColor(fg);
    surface_->SetBkColor(bg);
}

void Screen::FillStyles(int row, int from, int to, const CellStyle& st)
{
    StyleLine& line = StylesOf(row);
    std::fill(line.begin() + from, line.begin() + to + 1, st);
}

void Screen::FillAllStyles(const CellStyle& st)
{
    for (std::size_t r = 0; r < styleStore_.size(); ++r) {
        styleRow_[r] = std::uint8_t(r);
        styleStore_[r].fill(st);
    }
}

void Screen::MarkRow(int row)
{
    // Looking back, the rows on show are not the screen's rows: all of them
    // are drawn again.
    if (viewOffset_ == 0)
        dirty_.set(std::size_t(row));
    else
        dirty_.set();
}

int Screen::ScrollTopRow() const
{
    if (CharH <= 0)
        return 0;
    return std::clamp(int(ScreenRect.top / CharH), 0, Rows - 1);
}

void Screen::SetFont()
{
    cur_.flags = std::uint8_t((bold_ ? CellStyle::Bold : 0) | (italic_ ? CellStyle::Italic : 0) |
                              (underline_ ? CellStyle::Underline : 0));
    surface_->SetFontStyle(bold_, italic_, underline_);
}

void Screen::ScreenInit()
{
    bold_ = italic_ = underline_ = false;
    SetFont();
    CharW = float(surface_->CharW());
    CharH = float(surface_->CharH());
    ScreenRect = Rect{0, 0, std::int32_t(Cols * CharW), std::int32_t(Rows * CharH)};
    ClipRect = ScreenRect;
    EscActive = false;
    EscBuf.clear();
    CursorShown = false;
    CurAttr = '0';
    CurCol = CurRow = 0;
    surface_->SetOpaque(true);
    SetColours(Yellow, DarkBlue);
    DefaultFg = Yellow;
    DefaultBg = DarkBlue;
    for (int r = 1; r <= Rows; ++r) {
        ScreenLines[std::size_t(r)] = BlankLine;
        AttrLines[std::size_t(r)] = BlankAttr;
    }
    FillAllStyles(CellStyle{});
    Invalidate();
    if (Drawing())
        surface_->Clear();
    ScreenReady = true;
    CursorOn();
}

int Screen::TermPutChar(unsigned char b)
{
    if (EscActive) {
        Escape(b);
        return 0;
    }
    switch (b) {
    case 0:
        break;
    case 7:
        if (Beep)
            Beep();
        break;
    case 8:
        if (CurCol > 0)
            --CurCol;
        break;
    case 9: {
        I16 next = TabStops[20];
        for (int i = 0; i < 20; ++i)
            if (TabStops[std::size_t(i)] > CurCol) {
                next = TabStops[std::size_t(i)];
                break;
            }
        CurCol = ClampCol(next);
        break;
    }
    case 10:
    case 11:
    case 12:
        if (CurRow >= Rows - 1)
            ScrollUp();
        else
            ++CurRow;
        break;
    case 13:
        CurCol = 0;
        if (AppendRx)
            AppendRx('\r');
        if (LogReceived)
            LogReceived("\r\n");
        if (TextTap)
            TapLineEnd();
        break;
    case 27:
        EscActive = true;
        EscBuf.clear();
        break;
    case 255:
        return 6;
    default:
        DrawChar(b);
        if (AppendRx)
            AppendRx(char(b));
        if (LogReceived)
            LogReceived(std::string(1, char(b)));
        if (TextTap)
            TapChar(char(b));
        break;
    }
    return 0;
}

void Screen::TapLineEnd()
{
    if (tapFor_ != TextTap) {
        tapFor_ = TextTap;
        tapEnded_ = true;
    }
    TextTap->append("\r\n");
    tapLine_ = scrolledTotal_ + CurRow;
    tapCol_ = 0;
    tapEnded_ = true;
}

void Screen::TapChar(char c)
{
    // The cell the character went to (DrawChar has moved the cursor on,
    // except in the last column).
    const std::int64_t line = scrolledTotal_ + CurRow;
    const int col = lastDrawnCol_;
    std::string& out = *TextTap;
    if (tapFor_ != TextTap) {
        // A new capture starts where the text is.
        tapFor_ = TextTap;
        tapLine_ = line;
        tapCol_ = col;
        tapEnded_ = false;
    }
    std::int64_t ends = 0;
    if (tapEnded_)
        ends = line > tapLine_ + 1 ? line - tapLine_ - 1 : 0;
    else if (line != tapLine_)
        ends = line > tapLine_ ? line - tapLine_ : 1;
    // An empty row or two between texts show as such; a screen full of them
    // is not copied blank by blank.
    ends = std::min<std::int64_t>(ends, Rows);
    for (std::int64_t i = 0; i < ends; ++i)
        out.append("\r\n");
    const int from = (tapEnded_ || ends > 0) ? 0 : tapCol_;
    if (col > from)
        out.append(std::size_t(col - from), ' ');
    out.push_back(c);
    tapLine_ = line;
    tapCol_ = std::max(col + 1, (tapEnded_ || ends > 0) ? 0 : tapCol_);
    tapEnded_ = false;
}

void Screen::DrawChar(unsigned char b)
{
    const char c = char(b);
    lastDrawnCol_ = CurCol;
    if (Drawing())
        surface_->TextOut(CurCol, CurRow, std::string_view(&c, 1));
    ScreenLines[std::size_t(CurRow) + 1][std::size_t(CurCol)] = c;
    AttrLines[std::size_t(CurRow) + 1][std::size_t(CurCol)] = CurAttr;
    StylesOf(CurRow)[std::size_t(CurCol)] = Current();
    MarkRow(CurRow);
    // No automatic wrap: at the last column further characters overwrite it.
    if (CurCol != Cols - 1)
        ++CurCol;
}

void Screen::ScrollUp()
{
    const int top = ScrollTopRow();
    if (Drawing()) {
        surface_->ScrollUp(top, Rows - 1);
        surface_->TextOut(0, CurRow, BlankLine);
    }
    // The row that goes is kept for looking back, the oldest making room.
    if (scrollback_.size() >= ScrollbackLimit) {
        ScrolledLine recycled = std::move(scrollback_.front());
        scrollback_.pop_front();
        recycled.text = ScreenLines[std::size_t(top) + 1];
        recycled.styles = StylesOf(top);
        scrollback_.push_back(std::move(recycled));
    } else {
        scrollback_.push_back({ScreenLines[std::size_t(top) + 1], StylesOf(top)});
    }
    ++scrolledTotal_;
    if (viewOffset_ > 0) // what is looked at stays in place
        viewOffset_ = std::min<int>(viewOffset_ + 1, int(scrollback_.size()));
    // Rows above the top margin keep their content. The rows below move up
    // by exchanging storage; the last one is then cleared.
    const std::uint8_t gone = styleRow_[std::size_t(top)];
    for (int r = top + 1; r < Rows; ++r) {
        ScreenLines[std::size_t(r)].swap(ScreenLines[std::size_t(r) + 1]);
        AttrLines[std::size_t(r)].swap(AttrLines[std::size_t(r) + 1]);
        styleRow_[std::size_t(r) - 1] = styleRow_[std::size_t(r)];
    }
    styleRow_[Rows - 1] = gone;
    ScreenLines[Rows] = BlankLine;
    AttrLines[Rows] = BlankAttr;
    // The new last row is written in the colours of the moment, as drawn.
    StylesOf(Rows - 1).fill(Current());
    for (int r = top; r < Rows; ++r)
        MarkRow(r);
}

void Screen::EndEscape()
{
    EscActive = false;
    EscBuf.clear();
}

void Screen::Escape(unsigned char c)
{
    if (EscBuf.empty()) {
        switch (c) {
        case '[':
        case '(':
        case ')':
        case '#':
        case 'c':
            break; // a longer sequence
        case 8:
            CurCol = ClampCol(CurCol - 1);
            EndEscape();
            return;
        case '7':
            SavedCol = CurCol;
            SavedRow = CurRow;
            EndEscape();
            return;
        case '8':
            CurCol = ClampCol(SavedCol);
            CurRow = ClampRow(SavedRow);
            EndEscape();
            return;
        case 'D':
            CurRow = ClampRow(CurRow + 1);
            EndEscape();
            return;
        case 'E':
            CurCol = 0;
            CurRow = ClampRow(CurRow + 1);
            EndEscape();
            return;
        case 'H':
            if (TabCount < 21) {
                TabStops[std::size_t(TabCount)] = CurCol;
                ++TabCount;
            }
            EndEscape();
            return;
        case 'M':
            CurRow = ClampRow(CurRow - 1);
            EndEscape();
            return;
        default:
            EndEscape();
            return;
        }
    }
    EscBuf += char(c);
    const char first = EscBuf[0];
    if ((first == '(' || first == ')' || first == '#') && EscBuf.size() == 2) {
        EndEscape(); // character set and line size selections change nothing here
        return;
    }
    if (!IsLetter(c)) {
        if (EscBuf.size() > 15)
            EndEscape(); // too long: abandoned
        return;
    }
    FinalLetter(char(c));
    EndEscape();
}

void Screen::FinalLetter(char final)
{
    // The parameters: everything after the introducer, the final letter
    // included (it ends the last parameter's digits, so "1;m" reads as 1
    // then 0, as a VT100 takes it).
    std::string_view p = std::string_view(EscBuf).substr(1);
    const std::string_view whole = p;
    auto first1 = [&] {
        long long n = NextParam(p);
        return n == 0 ? 1 : n;
    };
    switch (final) {
    case 'A': CurRow = ClampRow(CurRow - first1()); break;
    case 'B': CurRow = ClampRow(CurRow + first1()); break;
    case 'C': CurCol = ClampCol(CurCol + first1()); break;
    case 'D': CurCol = ClampCol(CurCol - first1()); break;
    case 'H':
    case 'f': {
        const long long r = NextParam(p);
        const long long c = NextParam(p);
        CurRow = ClampRow(r - 1);
        CurCol = ClampCol(c - 1);
        break;
    }
    case 'J':
        switch (ReadNumber(whole)) {
        case 0:
            if (CurRow == 0 && CurCol == 0) {
                ClearScreen();
            } else {
                EraseInLine(CurRow, CurCol, Cols - 1);
                for (int r = CurRow + 1; r < Rows; ++r)
                    EraseInLine(r, 0, Cols - 1);
            }
            break;
        case 1:
            EraseInLine(CurRow, 0, CurCol);
            for (int r = 0; r < CurRow; ++r)
                EraseInLine(r, 0, Cols - 1);
            break;
        case 2: ClearScreen(); break;
        default: break;
        }
        break;
    case 'K':
        switch (ReadNumber(whole)) {
        case 0: EraseInLine(CurRow, CurCol, Cols - 1); break;
        case 1: EraseInLine(CurRow, 0, CurCol); break;
        case 2: EraseInLine(CurRow, 0, Cols - 1); break;
        default: break;
        }
        break;
    case 'g':
        for (int i = 0; i < 20; ++i)
            TabStops[std::size_t(i)] = 0;
        break;
    case 'h':
    case 'u':
        CurCol = ClampCol(SavedCol);
        CurRow = ClampRow(SavedRow);
        break;
    case 'l':
    case 's':
        SavedCol = CurCol;
        SavedRow = CurRow;
        break;
    case 'm':
        // "m" alone reads as the one parameter 0.
        while (!p.empty())
            ApplySgr(NextParam(p));
        break;
    case 'r': {
        // The top margin: rows above it stay when the screen scrolls. The
        // bottom margin is not kept: the area always reaches the last row.
        const long long t = std::clamp<long long>(NextParam(p), 0, Rows);
        const int topRow = t == 0 ? 0 : int(t - 1);
        ScreenRect.top = std::int32_t(topRow * CharH);
        ClipRect = ScreenRect;
        break;
    }
    default: break; // "i" and every other letter
    }
}

void Screen::ApplySgr(long long code)
{
    switch (code) {
    case 0:
        bold_ = italic_ = underline_ = false;
        SetFont();
        SetColours(DefaultFg, DefaultBg);
        break;
    case 1: bold_ = true; SetFont(); break;
    case 4: underline_ = true; SetFont(); break;
    case 5: italic_ = true; SetFont(); break;
    case 7: SetColours(DefaultBg, DefaultFg); break;
    case 8: SetColours(DefaultBg, DefaultBg); break;
    default:
        if (code >= 30 && code <= 37)
            SetColours(SgrColour(int(code - 30)), bg_);
        else if (code >= 40 && code <= 47)
            SetColours(fg_, SgrColour(int(code - 40)));
        else
            return; // not a code of this terminal: the attribute stays
        break;
    }
    CurAttr = char(code);
}

void Screen::EraseInLine(int row, int from, int to)
{
    const std::size_t n = std::size_t(to - from + 1);
    if (Drawing())
        surface_->TextOut(from, row, std::string_view(BlankLine).substr(0, n));
    ScreenLines[std::size_t(row) + 1].replace(std::size_t(from), n, BlankLine, 0, n);
    AttrLines[std::size_t(row) + 1].replace(std::size_t(from), n, BlankAttr, 0, n);
    FillStyles(row, from, to, Current());
    MarkRow(row);
}

void Screen::ClearScreen()
{
    // The colours selected now become the defaults: a background chosen just
    // before the clear fills the new screen.
    DefaultBg = bg_;
    DefaultFg = fg_;
    if (Drawing())
        surface_->Clear();
    if (Drawing())
        CursorShown = false; // the clear wiped the inverted cell
    for (int r = 1; r <= Rows; ++r) {
        ScreenLines[std::size_t(r)] = BlankLine;
        AttrLines[std::size_t(r)] = BlankAttr;
    }
    FillAllStyles(CellStyle{fg_, bg_, 0});
    Invalidate();
    CurCol = CurRow = 0;
}

void Screen::CursorOn()
{
    if (CursorShown)
        return;
    if (frameDrawing_) {
        CursorShown = true; // drawn by the next frame
        return;
    }
    if (Drawing())
        surface_->InvertCell(CurCol, CurRow);
    cursorDrawnCol_ = CurCol;
    cursorDrawnRow_ = CurRow;
    CursorShown = true;
}

void Screen::CursorOff()
{
    if (!CursorShown)
        return;
    if (frameDrawing_) {
        CursorShown = false;
        return;
    }
    // The cell that was inverted, even if the cursor moved since.
    if (Drawing())
        surface_->InvertCell(cursorDrawnCol_, cursorDrawnRow_);
    CursorShown = false;
}

void Screen::CursorHold(bool hide)
{
    if (hide) {
        CursorHeld = CursorShown;
        CursorOff();
    } else if (CursorHeld) {
        CursorOn();
    }
}

void Screen::CursorBlink()
{
    if (CursorShown)
        CursorOff();
    else
        CursorOn();
}

void Screen::ScreenRepaint(bool inDataArrival)
{
    if (!ScreenReady)
        return;
    if (frameDrawing_) {
        Invalidate();
        Render();
        return;
    }
    if (!Drawing())
        return;
    const bool shown = CursorShown;
    if (!inDataArrival)
        CursorOff();
    // Repaint draws over the whole surface: a cursor still marked shown is gone.
    const bool wasShown = CursorShown;
    CursorShown = false;
    // Every cell in its own colours and style, as the stream drew it.
    for (int r = 0; r < Rows; ++r)
        DrawViewRow(r);
    dirty_.reset();
    // The drawing state of the stream goes on as it was before the repaint.
    SetFont();
    SetColours(fg_, bg_);
    if (wasShown) {
        // Held by the receiver: redraw it inverted where it was.
        CursorShown = false;
        const I16 c = CurCol, rr = CurRow;
        CurCol = I16(cursorDrawnCol_);
        CurRow = I16(cursorDrawnRow_);
        CursorOn();
        CurCol = c;
        CurRow = rr;
    }
    if (!inDataArrival && shown)
        CursorOn();
}

// ---- drawing by frame ------------------------------------------------------------

void Screen::PutStyle(const CellStyle& st)
{
    surface_->SetTextColor(st.fg);
    surface_->SetBkColor(st.bg);
    surface_->SetFontStyle(st.flags & CellStyle::Bold, st.flags & CellStyle::Italic,
                           st.flags & CellStyle::Underline);
}

const std::string& Screen::LineText(std::int64_t line) const
{
    if (line >= scrolledTotal_)
        return ScreenLines[std::size_t(line - scrolledTotal_) + 1];
    const std::int64_t i = line - (scrolledTotal_ - std::int64_t(scrollback_.size()));
    return i < 0 ? kBlankText : scrollback_[std::size_t(i)].text;
}

const StyleLine* Screen::LineStyles(std::int64_t line) const
{
    if (line >= scrolledTotal_)
        return &RowStyles(int(line - scrolledTotal_));
    const std::int64_t i = line - (scrolledTotal_ - std::int64_t(scrollback_.size()));
    return i < 0 ? &kDefaultStyles : &scrollback_[std::size_t(i)].styles;
}

void Screen::DrawViewRow(int row)
{
    const std::int64_t line = ViewLine(row);
    const std::string_view text = LineText(line);
    const StyleLine& st = *LineStyles(line);
    int start = 0;
    while (start < Cols) {
        int end = start + 1;
        while (end < Cols && st[std::size_t(end)] == st[std::size_t(start)])
            ++end;
        PutStyle(st[std::size_t(start)]);
        surface_->TextOut(start, row, text.substr(std::size_t(start), std::size_t(end - start)));
        start = end;
    }
    if (!selecting_ || line < selFrom_.line || line > selTo_.line)
        return;
    for (int c = 0; c < Cols; ++c)
        if (Selected(line, c))
            surface_->InvertCell(c, row);
}

bool Screen::FrameDue() const
{
    const bool cursorWanted = CursorShown && viewOffset_ == 0;
    return dirty_.any() || cursorOnSurface_ != cursorWanted ||
           (cursorWanted && (cursorDrawnCol_ != CurCol || cursorDrawnRow_ != CurRow));
}

bool Screen::Render()
{
    const bool cursorWanted = CursorShown && viewOffset_ == 0;
    if (!FrameDue())
        return false;
    if (surface_->Suspended())
        return false; // kept due until the surface is back
    // The inverted cell goes first, unless its row is drawn again anyway.
    if (cursorOnSurface_ && !dirty_.test(std::size_t(cursorDrawnRow_)))
        surface_->InvertCell(cursorDrawnCol_, cursorDrawnRow_);
    cursorOnSurface_ = false;
    for (int r = 0; r < Rows; ++r)
        if (dirty_.test(std::size_t(r)))
            DrawViewRow(r);
    dirty_.reset();
    if (cursorWanted) {
        surface_->InvertCell(CurCol, CurRow);
        cursorDrawnCol_ = CurCol;
        cursorDrawnRow_ = CurRow;
        cursorOnSurface_ = true;
    }
    SetFont();
    SetColours(fg_, bg_);
    return true;
}

// ---- looking back, selection -------------------------------------------------------

void Screen::SetViewOffset(int lines)
{
    lines = std::clamp(lines, 0, int(scrollback_.size()));
    if (lines == viewOffset_)
        return;
    viewOffset_ = lines;
    Invalidate();
}

std::string Screen::ViewRowText(int row) const { return LineText(ViewLine(row)); }

void Screen::SetSelection(TextPos from, TextPos to)
{
    if (to < from)
        std::swap(from, to);
    selFrom_ = from;
    selTo_ = to;
    selecting_ = true;
    Invalidate();
}

void Screen::ClearSelection()
{
    if (!selecting_)
        return;
    selecting_ = false;
    Invalidate();
}

bool Screen::Selected(std::int64_t line, int col) const
{
    const TextPos p{line, col};
    return selecting_ && !(p < selFrom_) && !(selTo_ < p);
}

std::string Screen::SelectedText() const
{
    if (!selecting_)
        return {};
    std::string out;
    for (std::int64_t line = selFrom_.line; line <= selTo_.line; ++line) {
        const std::string& text = LineText(line);
        const int c0 = line == selFrom_.line ? selFrom_.col : 0;
        const int c1 = line == selTo_.line ? selTo_.col : Cols - 1;
        std::string piece = c1 >= c0 ? text.substr(std::size_t(c0), std::size_t(c1 - c0 + 1)) : std::string();
        piece.erase(piece.find_last_not_of(' ') + 1);
        if (line != selFrom_.line)
            out += '\n';
        out += piece;
    }
    return out;
}

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

} // namespace vt100
