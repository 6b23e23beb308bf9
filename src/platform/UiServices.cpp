#include "platform/UiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTranslator>
#include <QUrl>
#include <syslog.h>

namespace platform {

namespace {
MsgBoxHandler msgBoxHandler;
OpenWebAddressHandler webHandler;
} // namespace

QString AppTitle() { return QStringLiteral("Marbeck Config Tool"); }

void SetMsgBoxHandler(MsgBoxHandler handler) { msgBoxHandler = std::move(handler); }

std::unique_ptr<QMessageBox> BuildMsgBox(const MsgBoxRequest& req)
{
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(req.title);
    box->setText(req.text);
    switch (req.icon) {
    case MsgCritical: box->setIcon(QMessageBox::Critical); break;
    case MsgQuestion: box->setIcon(QMessageBox::Question); break;
    case MsgExclamation: box->setIcon(QMessageBox::Warning); break;
    case MsgInformation: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    if (req.buttons == MsgYesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    // A message box is only as wide as its text, and the window manager cuts
    // a longer title ("Mar...Tool"): room for the title, its bold face and
    // the frame's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont titleFont = box->font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(req.title) * 5 / 4 + 160;
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

int MsgBox(const QString& text, int buttons, int icon, const QString& title)
{
    MsgBoxRequest req{text, title.isEmpty() ? AppTitle() : title, buttons, icon};
    if (msgBoxHandler)
        return msgBoxHandler(req);

    const std::unique_ptr<QMessageBox> box = BuildMsgBox(req);
    const int answer = box->exec();
    if (buttons == MsgYesNo)
        return answer == QMessageBox::Yes ? MsgYes : MsgNo;
    return MsgOk;
}

bool InstallItalianTranslations()
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // Owned by the application for the rest of the run.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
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
