// The longest texts the tool writes into each window's boxes, so every box is
// laid out wide enough to show them whole (at any font size), shows a text's
// start and carries the whole text as its tool tip.
#pragma once

#include <QStringList>
#include <vector>

class QWidget;

enum class BoxKind {
    Status, // a status line: read-only, out of the Tab chain, shows a text's start
    Value,  // a value read from a file or typed: shows its start
    Path,   // a file's path: shows its end, the file's name
};

struct BoxTexts {
    const char* window;   // the window's objectName
    const char* box;      // the box's objectName
    BoxKind kind;
    QStringList longest;  // the longest texts it shows
};

// Every box of every window whose texts are known in advance.
const std::vector<BoxTexts>& LongestBoxTexts();

// Sizes the boxes of `window` (found by the window's objectName) for their texts.
void FitWindowTexts(QWidget* window);
