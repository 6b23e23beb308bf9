/*
 * Draws an 80×25 character terminal into a QImage in a fixed-pitch font; each cell is cw_ by ch_
 * pixels, measured from the font. Opaque text is copied from a cache of rendered glyph cells keyed
 * by character, colours and style, while transparent text is painted directly over the image. Each
 * drawing call reports the rectangle it changed through Notify. SetPixelSize rebuilds the image
 * and empties the cache, so anything drawn before it is lost.
 */
#include "platform/QImageSurface.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstring>

namespace platform {

namespace {
constexpr int kCols = 80, kRows = 25;
// TermColor packs red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives (255,
// 128, 0).
QColor Qc(TermColor c) { return QColor(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)); }
} // namespace

QImageSurface::QImageSurface(int pixelSize)
{
    font_ = QFont(QStringLiteral("DejaVu Sans Mono"));
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    font_.setBold(false);
    font_.setItalic(false);
    font_.setUnderline(false);
    SetPixelSize(pixelSize);
}

void QImageSurface::SetPixelSize(int pixelSize)
{
    // The cell size is measured with the plain style, so it does not depend on the current bold,
    // italic or underline; the style is restored afterwards.
    const bool b = font_.bold(), i = font_.italic(), u = font_.underline();
    font_.setBold(false);
    font_.setItalic(false);
    font_.setUnderline(false);
    font_.setPixelSize(pixelSize);
    const QFontMetrics fm(font_);
    // The width of 'M' sets the cell width, at least 1 px, so a cell can never be empty.
    cw_ = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
    ch_ = std::max(1, fm.height());
    ascent_ = fm.ascent();
    font_.setBold(b);
    font_.setItalic(i);
    font_.setUnderline(u);
    // Glyphs rendered at the old size would no longer fit the cells.
    glyphs_.clear();
    // For example, 8×16 px cells give a 640×400 image.
    image_ = QImage(kCols * cw_, kRows * ch_, QImage::Format_RGB32);
    image_.fill(Qc(bg_));
    Notify(image_.rect());
}

void QImageSurface::SetFontStyle(bool bold, bool italic, bool underline)
{
    // The cache is kept, because the style is part of each glyph's key.
    font_.setBold(bold);
    font_.setItalic(italic);
    font_.setUnderline(underline);
}

void QImageSurface::TextOut(int col, int row, std::string_view text)
{
    if (row < 0 || row >= kRows || col >= kCols || text.empty())
        return;
    // A negative column drops the leading characters: "hello" at column -3 draws "lo" at column 0.
    if (col < 0) {
        if (std::size_t(-col) >= text.size())
            return;
        text.remove_prefix(std::size_t(-col));
        col = 0;
    }
    // Text is cut at column 80: five characters at column 78 draw two.
    const int n = std::min<int>(int(text.size()), kCols - col);
    const QRect area(col * cw_, row * ch_, n * cw_, ch_);
    if (!opaque_) {
        // Transparent text: only the glyphs, over what is there.
        QPainter p(&image_);
        p.setFont(font_);
        p.setPen(Qc(fg_));
        // Each byte is drawn as the Unicode character of the same value (0 to 255).
        for (int i = 0; i < n; ++i)
            p.drawText(QPoint((col + i) * cw_, row * ch_ + ascent_),
                       QString(QChar((unsigned char)text[std::size_t(i)])));
        p.end();
        Notify(area);
        return;
    }
    // Opaque cells are copied from rendered glyphs: one glyph per cell at
    // the cell's own position (the font's advance is not a whole number of
    // pixels, the cell is), and no painter per character.
    for (int i = 0; i < n; ++i) {
        // The glyph is copied before the next Glyph call, which may clear the cache.
        const QImage& g = Glyph((unsigned char)text[std::size_t(i)]);
        const int x0 = (col + i) * cw_;
        for (int y = 0; y < ch_; ++y)
            std::memcpy(reinterpret_cast<QRgb*>(image_.scanLine(row * ch_ + y)) + x0, g.constScanLine(y),
                        std::size_t(cw_) * sizeof(QRgb));
    }
    Notify(area);
}

const QImage& QImageSurface::Glyph(unsigned char c)
{
    // Key layout: bits 0 to 7 hold the character, 8 to 31 the foreground, 32 to 55 the background,
    // and 56 to 58 bold, italic and underline. The pixel size is not in the key, which is why
    // SetPixelSize clears the cache.
    const std::uint64_t key = std::uint64_t(c) | std::uint64_t(fg_ & 0xFFFFFF) << 8 |
                              std::uint64_t(bg_ & 0xFFFFFF) << 32 |
                              std::uint64_t(font_.bold()) << 56 | std::uint64_t(font_.italic()) << 57 |
                              std::uint64_t(font_.underline()) << 58;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end())
        return it->second;
    // Past 8192 entries the cache is emptied at once rather than trimmed.
    if (glyphs_.size() > 8192)
        glyphs_.clear(); // colours come from the peer: keep the cache bounded
    QImage g(cw_, ch_, QImage::Format_RGB32);
    g.fill(Qc(bg_));
    // A space without underline is only background, so no text is painted.
    if (c != ' ' || font_.underline()) {
        QPainter p(&g);
        p.setFont(font_);
        p.setPen(Qc(fg_));
        // The clip keeps any overhang of the glyph inside its own cell.
        p.setClipRect(g.rect());
        p.drawText(QPoint(0, ascent_), QString(QChar(c)));
    }
    return glyphs_.emplace(key, std::move(g)).first->second;
}

void QImageSurface::InvertCell(int col, int row)
{
    if (col < 0 || col >= kCols || row < 0 || row >= kRows)
        return;
    for (int y = row * ch_; y < (row + 1) * ch_; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = col * cw_; x < (col + 1) * cw_; ++x)
            line[x] ^= 0x00FFFFFF;
    }
    Notify(QRect(col * cw_, row * ch_, cw_, ch_));
}

void QImageSurface::ScrollUp(int top, int bottom)
{
    // Rows top + 1 to bottom move up one row; row bottom keeps its old pixels. With top 0 and
    // bottom 24, rows 1 to 24 become rows 0 to 23.
    top = std::clamp(top, 0, kRows - 1);
    bottom = std::clamp(bottom, 0, kRows - 1);
    // A single row or an inverted range does nothing.
    if (bottom <= top)
        return;
    const qsizetype bpl = image_.bytesPerLine();
    uchar* base = image_.bits();
    // The rows are moved as whole scanlines in one block, since each text row spans the full image
    // width.
    std::memmove(base + qsizetype(top * ch_) * bpl, base + qsizetype((top + 1) * ch_) * bpl,
                 std::size_t(qsizetype((bottom - top) * ch_) * bpl));
    Notify(QRect(0, top * ch_, image_.width(), (bottom - top + 1) * ch_));
}

void QImageSurface::Clear()
{
    image_.fill(Qc(bg_));
    Notify(image_.rect());
}

TermColor QImageSurface::CellBackground(int col, int row) const
{
    // Reads the cell's top-left pixel, so the result reflects an inversion or any glyph pixel
    // drawn there.
    const QRgb px = image_.pixel(col * cw_, row * ch_);
    return TermRgb(qRed(px), qGreen(px), qBlue(px));
}

} // namespace platform
