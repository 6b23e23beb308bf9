#include "platform/DesktopServices.h"

#include "platform/UiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace platform {

namespace {

int ShowMessageBox(const MsgBoxRequest& req)
{
    QMessageBox box;
    box.setWindowTitle(req.title);
    box.setText(req.text);
    switch (req.icon) {
    case MsgCritical: box.setIcon(QMessageBox::Critical); break;
    case MsgQuestion: box.setIcon(QMessageBox::Question); break;
    case MsgExclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if (req.buttons == MsgYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgYes : MsgNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgOk;
}

} // namespace

void InstallDesktopServices()
{
    SetDesktopServices({&ShowMessageBox, [] { QApplication::beep(); },
                        [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); }});
}

} // namespace platform
