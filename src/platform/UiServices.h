// Small desktop services, each behind one seam a test can replace.
#pragma once

#include <QString>
#include <functional>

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
// the desktop's modal box (InstallDesktopServices), or, with no desktop, a
// line on stderr answered OK / No; tests install a handler that records and answers.
int MsgBox(const QString& text, int buttons = MsgOkOnly, int icon = MsgNoIcon,
           const QString& title = QString());
using MsgBoxHandler = std::function<int(const MsgBoxRequest&)>;
void SetMsgBoxHandler(MsgBoxHandler handler);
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

// What a desktop adds behind the seams above: the modal box, the beep, the
// web browser. The windowed program installs them (DesktopServices.h); this
// part of the platform layer needs no widget, so a program without windows
// links it alone.
struct DesktopServices {
    MsgBoxHandler msgBox;
    std::function<void()> beep;
    OpenWebAddressHandler openWebAddress;
};
void SetDesktopServices(DesktopServices services);

} // namespace platform
