// The terminal's drawing surface on a QImage, which the terminal window
// paints. Cells are whole pixels, measured on the "M" of the font.
#pragma once

#include "platform/TermSurface.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace platform {

class QImageSurface : public TermSurface {
public:
    // A fixed-pitch font of this pixel size (DejaVu Sans Mono where present).
    explicit QImageSurface(int pixelSize = 15);

    const QImage& Image() const { return image_; }
    // A new font size: new cell size and a new, blank image (draw it again).
    void SetPixelSize(int pixelSize);
    int PixelSize() const { return font_.pixelSize(); }
    // Told the pixels that changed, so the window repaints only those.
    std::function<void(const QRect&)> Changed;
    // True while the window is minimised: nothing is drawn.
    std::function<bool()> IsSuspended;

    int CharW() const override { return cw_; }
    int CharH() const override { return ch_; }
    void TextOut(int col, int row, std::string_view text) override;
    void InvertCell(int col, int row) override;
    void ScrollUp(int top, int bottom) override;
    void Clear() override;
    void SetTextColor(TermColor c) override { fg_ = c; }
    void SetBkColor(TermColor c) override { bg_ = c; }
    TermColor GetTextColor() const override { return fg_; }
    TermColor GetBkColor() const override { return bg_; }
    void SetOpaque(bool opaque) override { opaque_ = opaque; }
    void SetFontStyle(bool bold, bool italic, bool underline) override;
    bool Suspended() const override { return IsSuspended && IsSuspended(); }

    // The colour of the pixel in the middle of a cell's background (its top
    // left corner), for tests.
    TermColor CellBackground(int col, int row) const;

private:
    void Notify(const QRect& r)
    {
        if (Changed)
            Changed(r);
    }

    // One cell's pixels for a character in given colours and style.
    const QImage& Glyph(unsigned char c);

    QFont font_;
    std::unordered_map<std::uint64_t, QImage> glyphs_;
    int cw_ = 8, ch_ = 16, ascent_ = 12;
    QImage image_;
    TermColor fg_ = 0xFFFF00, bg_ = 0x000080;
    bool opaque_ = true;
};

} // namespace platform
