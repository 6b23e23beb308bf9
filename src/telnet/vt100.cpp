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
}

int Screen::ScrollTopRow() const
{
    if (CharH <= 0)
        return 0;
    return std::clamp(int(ScreenRect.top / CharH), 0, Rows - 1);
}

void Screen::SetFont() { surface_->SetFontStyle(bold_, italic_, underline_); }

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
    surface_->SetTextColor(Yellow);
    surface_->SetBkColor(DarkBlue);
    DefaultFg = Yellow;
    DefaultBg = DarkBlue;
    for (int r = 1; r <= Rows; ++r) {
        ScreenLines[std::size_t(r)] = BlankLine;
        AttrLines[std::size_t(r)] = BlankAttr;
    }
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
        break;
    }
    return 0;
}

void Screen::DrawChar(unsigned char b)
{
    const char c = char(b);
    if (Drawing())
        surface_->TextOut(CurCol, CurRow, std::string_view(&c, 1));
    ScreenLines[std::size_t(CurRow) + 1][std::size_t(CurCol)] = c;
    AttrLines[std::size_t(CurRow) + 1][std::size_t(CurCol)] = CurAttr;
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
    // Rows above the top margin keep their content.
    for (int r = top + 1; r < Rows; ++r) {
        ScreenLines[std::size_t(r)] = ScreenLines[std::size_t(r) + 1];
        AttrLines[std::size_t(r)] = AttrLines[std::size_t(r) + 1];
    }
    ScreenLines[Rows] = BlankLine;
    AttrLines[Rows] = BlankAttr;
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
        surface_->SetTextColor(DefaultFg);
        surface_->SetBkColor(DefaultBg);
        break;
    case 1: bold_ = true; SetFont(); break;
    case 4: underline_ = true; SetFont(); break;
    case 5: italic_ = true; SetFont(); break;
    case 7:
        surface_->SetTextColor(DefaultBg);
        surface_->SetBkColor(DefaultFg);
        break;
    case 8:
        surface_->SetTextColor(DefaultBg);
        surface_->SetBkColor(DefaultBg);
        break;
    default:
        if (code >= 30 && code <= 37)
            surface_->SetTextColor(SgrColour(int(code - 30)));
        else if (code >= 40 && code <= 47)
            surface_->SetBkColor(SgrColour(int(code - 40)));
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
}

void Screen::ClearScreen()
{
    // The colours selected now become the defaults: a background chosen just
    // before the clear fills the new screen.
    DefaultBg = surface_->GetBkColor();
    DefaultFg = surface_->GetTextColor();
    if (Drawing())
        surface_->Clear();
    if (Drawing())
        CursorShown = false; // the clear wiped the inverted cell
    for (int r = 1; r <= Rows; ++r) {
        ScreenLines[std::size_t(r)] = BlankLine;
        AttrLines[std::size_t(r)] = BlankAttr;
    }
    CurCol = CurRow = 0;
}

void Screen::CursorOn()
{
    if (CursorShown)
        return;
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
    if (!Drawing() || !ScreenReady)
        return;
    const platform::TermColor fg = surface_->GetTextColor(), bg = surface_->GetBkColor();
    const bool b = bold_, i = italic_, u = underline_;
    const char attr = CurAttr;
    const bool shown = CursorShown;
    if (!inDataArrival)
        CursorOff();
    // Repaint draws over the whole surface: a cursor still marked shown is gone.
    const bool wasShown = CursorShown;
    CursorShown = false;
    auto defaults = [&] {
        bold_ = italic_ = underline_ = false;
        SetFont();
        surface_->SetTextColor(DefaultFg);
        surface_->SetBkColor(DefaultBg);
    };
    for (int r = 0; r < Rows; ++r) {
        const std::string& text = ScreenLines[std::size_t(r) + 1];
        const std::string& attrs = AttrLines[std::size_t(r) + 1];
        if (attrs == BlankAttr) {
            defaults();
            surface_->TextOut(0, r, text);
            continue;
        }
        int start = 0;
        while (start < Cols) {
            int end = start + 1;
            while (end < Cols && attrs[std::size_t(end)] == attrs[std::size_t(start)])
                ++end;
            defaults();
            if (attrs[std::size_t(start)] != '0')
                ApplySgr((unsigned char)attrs[std::size_t(start)]);
            surface_->TextOut(start, r, std::string_view(text).substr(std::size_t(start), std::size_t(end - start)));
            start = end;
        }
    }
    // The drawing state of the stream goes on as it was before the repaint.
    bold_ = b;
    italic_ = i;
    underline_ = u;
    SetFont();
    surface_->SetTextColor(fg);
    surface_->SetBkColor(bg);
    CurAttr = attr;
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

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

} // namespace vt100
