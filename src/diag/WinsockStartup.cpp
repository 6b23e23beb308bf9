/*
 * Runs a replaceable socket-library start-up and shows a critical message box when it returns
 * non-zero. Until SetSocketLibraryStartup installs a function, the start-up counts as returning 0.
 */
#include "diag/WinsockStartup.h"

#include "platform/UiServices.h"

#include <QString>

namespace {
std::function<int()> startupSeam;
}

void SetSocketLibraryStartup(std::function<int()> startup) { startupSeam = std::move(startup); }

std::string WinsockStartupMessage(int result)
{
    switch (result) {
    case 10022:
        return std::string("The Windows Sockets version specified by the ") +
               "application is not supported by this DLL.";
    case 10091:
        return std::string("The underlying network subsystem is not ") +
               "ready for network communication.";
    case 10092:
        return std::string("The version of Windows Sockets API support ") +
               "requested is not provided by this particular " +
               "Windows Sockets implementation.";
    default:
        // Codes without a case still open the critical box, only with empty text.
        return {};
    }
}

void WinsockStartup()
{
    // Release, then start (version 1.1). On this platform both are no-ops
    // unless a test has put a start-up of its own in.
    const int result = startupSeam ? startupSeam() : 0;
    if (result != 0)
        platform::MsgBox(QString::fromStdString(WinsockStartupMessage(result)), platform::MsgOkOnly,
                         platform::MsgCritical, platform::AppTitle());
}
