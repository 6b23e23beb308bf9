#include "platform/QImageSurface.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstring>

namespace platform {

namespace {
constexpr int kCols = 80, kRows = 25;
QColor Qc(TermColor c) { return QColor(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)); }
} // namespace

QImageSurface::QImageSurface(int pixelSize)
{
    font_ = QFont(QStringLiteral("DejaVu Sans Mono"));
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    font_.setPixelSize(pixelSize);
    font_.setBold(false);
    font_.setItalic(false);
    font_.setUnderline(false);
    const QFontMetrics fm(font_);
    cw_ = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
    ch_ = std::max(1, fm.height());
    ascent_ = fm.ascent();
    image_ = QImage(kCols * cw_, kRows * ch_, QImage::Format_RGB32);
    image_.fill(Qc(bg_));
}

void QImageSurface::SetFontStyle(bool bold, bool italic, bool underline)
{
    font_.setBold(bold);
    font_.setItalic(italic);
    font_.setUnderline(underline);
}

void QImageSurface::TextOut(int col, int row, std::string_view text)
{
    if (row < 0 || row >= kRows || col >= kCols || text.empty())
        return;
    if (col < 0) {
        if (std::size_t(-col) >= text.size())
            return;
        text.remove_prefix(std::size_t(-col));
        col = 0;
    }
    const int n = std::min<int>(int(text.size()), kCols - col);
    const QRect area(col * cw_, row * ch_, n * cw_, ch_);
    QPainter p(&image_);
    if (opaque_)
        p.fillRect(area, Qc(bg_));
    p.setFont(font_);
    p.setPen(Qc(fg_));
    // One glyph per cell, at the cell's own position: the font's advance is
    // not a whole number of pixels, the cell is.
    for (int i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)text[std::size_t(i)];
        if (c == ' ' && !font_.underline())
            continue;
        p.drawText(QPoint((col + i) * cw_, row * ch_ + ascent_), QString(QChar(c)));
    }
    p.end();
    Notify(area);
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
    top = std::clamp(top, 0, kRows - 1);
    bottom = std::clamp(bottom, 0, kRows - 1);
    if (bottom <= top)
        return;
    const qsizetype bpl = image_.bytesPerLine();
    uchar* base = image_.bits();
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
    const QRgb px = image_.pixel(col * cw_, row * ch_);
    return TermRgb(qRed(px), qGreen(px), qBlue(px));
}

} // namespace platform
