#include "platform/UiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QUrl>
#include <syslog.h>

namespace platform {

namespace {
MsgBoxHandler msgBoxHandler;
OpenWebAddressHandler webHandler;
} // namespace

QString AppTitle() { return QStringLiteral("Marbeck Config Tool"); }

void SetMsgBoxHandler(MsgBoxHandler handler) { msgBoxHandler = std::move(handler); }

int MsgBox(const QString& text, int buttons, int icon, const QString& title)
{
    MsgBoxRequest req{text, title.isEmpty() ? AppTitle() : title, buttons, icon};
    if (msgBoxHandler)
        return msgBoxHandler(req);

    QMessageBox box;
    box.setWindowTitle(req.title);
    box.setText(text);
    switch (icon) {
    case MsgCritical: box.setIcon(QMessageBox::Critical); break;
    case MsgQuestion: box.setIcon(QMessageBox::Question); break;
    case MsgExclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if (buttons == MsgYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgYes : MsgNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgOk;
}

void DoEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void DoEventsNoWait() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Beep() { QApplication::beep(); }

void SetOpenWebAddressHandler(OpenWebAddressHandler handler) { webHandler = std::move(handler); }

void OpenWebAddress(const QString& url)
{
    if (webHandler) {
        webHandler(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void AppErrorLog(const QString& text)
{
    openlog("marbeck-config", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.toLocal8Bit().constData());
    closelog();
}

} // namespace platform
