// Small desktop services, each behind one seam a test can replace.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;

namespace platform {

// Buttons and icons as the design asks for them; answers as the desktop gives them.
enum MsgButtons { MsgOkOnly = 0, MsgYesNo = 4 };
enum MsgIcon { MsgNoIcon = 0, MsgCritical = 16, MsgQuestion = 32, MsgExclamation = 48, MsgInformation = 64 };
enum MsgAnswerCode { MsgOk = 1, MsgYes = 6, MsgNo = 7 };

struct MsgBoxRequest {
    QString text;
    QString title;
    int buttons = MsgOkOnly;
    int icon = MsgNoIcon;
};

// Every message box of the tool goes through here. Without a handler it shows
// a modal QMessageBox; tests install a handler that records and answers.
int MsgBox(const QString& text, int buttons = MsgOkOnly, int icon = MsgNoIcon,
           const QString& title = QString());
using MsgBoxHandler = std::function<int(const MsgBoxRequest&)>;
void SetMsgBoxHandler(MsgBoxHandler handler);
// The box MsgBox shows for a request: Enter presses the first button (OK or
// Yes), Escape the last (OK or No), and the box is wide enough for its whole
// title.
std::unique_ptr<QMessageBox> BuildMsgBox(const MsgBoxRequest& req);

// Loads Qt's own Italian texts (standard buttons and dialogs) into the
// application. False when the translation files are not installed.
bool InstallItalianTranslations();

// The application's title, used where a box has no title of its own.
QString AppTitle();

// Lets pending events run. Blocks until at least one event arrived, so a loop
// that waits for the router costs no CPU and reacts within milliseconds.
void DoEvents();
// The same without waiting: runs what is pending and returns.
void DoEventsNoWait();

void Beep();
void OpenWebAddress(const QString& url);
using OpenWebAddressHandler = std::function<void(const QString&)>;
void SetOpenWebAddressHandler(OpenWebAddressHandler handler);

// The application's error log: one entry to the system log.
void AppErrorLog(const QString& text);

} // namespace platform
