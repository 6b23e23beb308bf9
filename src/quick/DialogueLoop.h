// The loop that runs a dialogue to its end, for every host of the dialogues
// (the Quick window, the command-line tool).
#pragma once

#include "quick/QuickDialogues.h"

#include <functional>
#include <string>
#include <vector>

namespace quick {

// Pass after pass until the dialogue is done. Between the two halves of a
// pass the host's events run: when the last step moved the dialogue on, only
// what is pending (its text may already be in RxBuffer); otherwise the loop
// blocks until the next event, so a wait costs no CPU. A 100 ms wake-up runs
// meanwhile, so a time limit is seen even when the router says nothing.
// alive() is asked after the events ran: false aborts the dialogue (the
// window closed, the program is ending) and the loop returns false.
bool RunDialogue(Dialogue& d, const std::function<bool()>& alive);

// The rows of the terminal's screen model, top to bottom: what a host gives
// DialogueIo::screenRows.
std::vector<std::string> TerminalScreenRows();

} // namespace quick
