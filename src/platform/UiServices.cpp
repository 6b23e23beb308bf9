/*
 * Sends message boxes, the beep and web addresses through replaceable handlers kept in file-local
 * state. A handler set for one service wins, then the desktop services the windowed program
 * installs, and for boxes a stderr line comes last. Also loads Qt's Italian texts, pumps the event
 * loop and writes to the system log.
 */
#include "platform/UiServices.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <syslog.h>

namespace platform {

namespace {
MsgBoxHandler msgBoxHandler;
OpenWebAddressHandler webHandler;
DesktopServices desktop;

// Without a desktop (the command-line tool) a box becomes a line on stderr
// and takes the answer that changes nothing: OK, or No to a question.
int BoxOnStderr(const MsgBoxRequest& req)
{
    std::fprintf(stderr, "%s: %s\n", req.title.toLocal8Bit().constData(), req.text.toLocal8Bit().constData());
    // A Yes/No question answers MsgNo (7); any other button set answers MsgOk (1).
    return req.buttons == MsgYesNo ? MsgNo : MsgOk;
}
} // namespace

void SetDesktopServices(DesktopServices services) { desktop = std::move(services); }

QString AppTitle() { return QStringLiteral("Marbeck Config Tool"); }

void SetMsgBoxHandler(MsgBoxHandler handler) { msgBoxHandler = std::move(handler); }

int MsgBox(const QString& text, int buttons, int icon, const QString& title)
{
    // An empty title takes the application's title.
    MsgBoxRequest req{text, title.isEmpty() ? AppTitle() : title, buttons, icon};
    if (msgBoxHandler)
        return msgBoxHandler(req);
    if (desktop.msgBox)
        return desktop.msgBox(req);
    return BoxOnStderr(req);
}

bool InstallItalianTranslations()
{
    // The default locale stays Italian even when the translation files fail to load.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // Owned by the application for the rest of the run.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleted at once so a failed load leaves no translator parented to the application.
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

void DoEvents()
{
    // Posted events are delivered first, before processEvents may wait for new ones.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void DoEventsNoWait() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Beep()
{
    if (desktop.beep)
        desktop.beep();
}

void SetOpenWebAddressHandler(OpenWebAddressHandler handler) { webHandler = std::move(handler); }

void OpenWebAddress(const QString& url)
{
    if (webHandler) {
        webHandler(url);
        return;
    }
    // With neither handler set, the call does nothing.
    if (desktop.openWebAddress)
        desktop.openWebAddress(url);
}

void AppErrorLog(const QString& text)
{
    // The log is opened and closed around each entry, so no setup call must come first.
    openlog("marbeck-config", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.toLocal8Bit().constData());
    closelog();
}

} // namespace platform
