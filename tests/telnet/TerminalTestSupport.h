// Helpers the terminal's window tests share.
#pragma once

#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"

#include <QImage>
#include <string>

namespace terminal_test {

// Whether any pixel of the cell has this colour (text drawn in it).
inline bool CellHasPixel(const frmTelnet& t, int col, int row, platform::TermColor c)
{
    const QImage& img = t.Surface().Image();
    const int w = t.Surface().CharW(), h = t.Surface().CharH();
    for (int y = row * h; y < (row + 1) * h; ++y)
        for (int x = col * w; x < (col + 1) * w; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == c)
                return true;
    return false;
}

// Every data byte the simulator got from the terminal, in order.
inline std::string SimReceived(testing_support::SimProcess& sim)
{
    std::string out;
    for (const QString& line : sim.output().split('\n')) {
        if (!line.startsWith("telnet rx-data "))
            continue;
        for (const QString& h : line.mid(15).split(' ', Qt::SkipEmptyParts))
            out += char(h.toInt(nullptr, 16));
    }
    return out;
}

} // namespace terminal_test
