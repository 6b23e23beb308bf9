/*
 * Drives any Dialogue to its end by alternating the host's event pump with one Act per pass, and
 * copies the vt100 screen model into rows for dialogues that read a value from its row.
 */
#include "quick/DialogueLoop.h"

#include "platform/UiServices.h"
#include "telnet/vt100.h"

#include <QElapsedTimer>
#include <QTimer>

namespace quick {

bool RunDialogue(Dialogue& d, const std::function<bool()>& alive)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setInterval(100);
    wake.start();
    bool moved = false;
    while (!d.Done()) {
        d.BeginPass();
        if (moved)
            platform::DoEventsNoWait();
        else
            platform::DoEvents();
        if (!alive()) {
            d.Abort();
            return false;
        }
        // The step word before and after Act tells whether the next pass only drains pending
        // events or blocks.
        const I16 before = d.StepWord();
        d.Act(clock.elapsed());
        moved = d.StepWord() != before;
    }
    return true;
}

std::vector<std::string> TerminalScreenRows()
{
    const vt100::Screen& screen = vt100::TheScreen();
    std::vector<std::string> rows;
    for (int r = 0; r < vt100::Rows; ++r)
        rows.push_back(screen.RowText(r));
    return rows;
}

} // namespace quick
