// What the terminal emulator draws on: a grid of character cells with the
// small set of drawing calls a VT100 screen needs. Coordinates are cells
// (column 0..79, row 0..24); the surface turns them into pixels.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// 0x00RRGGBB
using TermColor = std::uint32_t;
constexpr TermColor TermRgb(int r, int g, int b)
{
    return TermColor((r & 255) << 16 | (g & 255) << 8 | (b & 255));
}

class TermSurface {
public:
    virtual ~TermSurface() = default;

    // Cell size in pixels of the character "M" in the current font, plain.
    virtual int CharW() const = 0;
    virtual int CharH() const = 0;

    // The text at (col,row) onwards, in the current colours and font. Cells
    // past column 79 are not drawn.
    virtual void TextOut(int col, int row, std::string_view text) = 0;
    // Inverts every pixel of one cell (the cursor).
    virtual void InvertCell(int col, int row) = 0;
    // Moves the rows top+1..bottom up by one row; row `bottom` keeps its old
    // pixels (the caller writes the new line there).
    virtual void ScrollUp(int top, int bottom) = 0;
    // Fills the whole surface with the current background colour.
    virtual void Clear() = 0;

    virtual void SetTextColor(TermColor c) = 0;
    virtual void SetBkColor(TermColor c) = 0;
    virtual TermColor GetTextColor() const = 0;
    virtual TermColor GetBkColor() const = 0;
    // Opaque: text cells are filled with the background colour first.
    virtual void SetOpaque(bool opaque) = 0;
    virtual void SetFontStyle(bool bold, bool italic, bool underline) = 0;

    // Nothing is drawn while this is true (the window is minimised); the
    // emulator keeps its buffers all the same.
    virtual bool Suspended() const { return false; }
};

// Keeps the colours and draws nothing: the emulator's model alone.
class NullTermSurface : public TermSurface {
public:
    int CharW() const override { return 8; }
    int CharH() const override { return 16; }
    void TextOut(int, int, std::string_view) override {}
    void InvertCell(int, int) override {}
    void ScrollUp(int, int) override {}
    void Clear() override {}
    void SetTextColor(TermColor c) override { fg_ = c; }
    void SetBkColor(TermColor c) override { bg_ = c; }
    TermColor GetTextColor() const override { return fg_; }
    TermColor GetBkColor() const override { return bg_; }
    void SetOpaque(bool) override {}
    void SetFontStyle(bool, bool, bool) override {}

private:
    TermColor fg_ = 0, bg_ = 0;
};

} // namespace platform
