/*
 * Paints the logo and the icon with QPainter rather than loading images: a rounded blue rectangle,
 * two overlapping gold arcs and, in the logo only, the name in white. MakerLogo derives every size
 * from height, while AppIcon uses fixed 64-pixel numbers.
 */
#include "app/Logo.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap MakerLogo(int height)
{
    const int w = height * 2;
    QPixmap pm(w, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    g.setColorAt(1, QColor(0x0b, 0x2e, 0x5a));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, w - 2, height - 2), height / 6.0, height / 6.0);
    // Two linked arcs: the router between the LAN and the ISDN line.
    QPen arc(QColor(0xf2, 0xb1, 0x34), height / 12.0);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, so starting at 30° and spanning 300° leaves
    // this arc's gap at the right and the second arc's gap at the left, with the openings facing
    // each other. At height 60 each circle is 36 px wide and the second is shifted 21 px to the
    // right.
    p.drawArc(QRectF(w * 0.08, height * 0.2, height * 0.6, height * 0.6), 30 * 16, 300 * 16);
    p.drawArc(QRectF(w * 0.08 + height * 0.35, height * 0.2, height * 0.6, height * 0.6), 210 * 16, 300 * 16);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(int(height * 0.24));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(w * 0.47, 0, w * 0.52, height), Qt::AlignVCenter | Qt::AlignLeft, "Feltrion");
    return pm;
}

QIcon AppIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setPen(QPen(QColor(0xf2, 0xb1, 0x34), 6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 18, 28, 28), 30 * 16, 300 * 16);
    p.drawArc(QRectF(28, 18, 28, 28), 210 * 16, 300 * 16);
    return QIcon(pm);
}
