// Keyboard and text-fitting conventions every window of the tool follows, set
// up once per window so its own code stays about its behaviour.
#pragma once

#include <QStringList>

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace platform {

// Tab follows the window's reading order: its layouts row by row, each frame's
// controls together. Read-only boxes leave the Tab chain (a click still puts
// the cursor in them, to copy text). Also makes sure that a button disabled by
// its own action never hands the focus to a text field with its text selected.
void SetTabOrderFromLayout(QWidget* window);

// A dialog's keys: Enter presses the focused button, or else `defaultButton`;
// Escape presses `cancelButton`, or closes the window when there is none.
void SetDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton = nullptr);

// A box that shows texts the tool writes into it (a status line, a value read
// from a file, a path): at least wide enough for the longest of `texts` in its
// font, with the whole text as tool tip. A text too long for it shows its
// start (a status, a value) or its end (a path: the file's name).
enum TextShown { ShowTextStart, ShowTextEnd };
void FitToTexts(QLineEdit* box, const QStringList& texts, TextShown shown = ShowTextStart);

// The width a line edit needs to show `text` whole in its current font.
int LineEditWidthFor(const QLineEdit* box, const QString& text);

} // namespace platform
