/*
 * Turns the last failure on a QFile into a short Italian reason, checking the path on disk before
 * the QFile's own error code.
 */
#include "platform/FileErrors.h"

#include <QFile>
#include <QFileInfo>

namespace platform {

QString FileErrorReason(const QFile& file)
{
    const QFileInfo info(file.fileName());
    // The existence and directory checks come before file.error(), so they win over whatever error
    // code Qt recorded.
    if (!info.exists())
        return QStringLiteral("il file non esiste");
    if (info.isDir())
        return QString::fromUtf8("è una cartella, non un file");
    switch (file.error()) {
    case QFileDevice::PermissionsError: return QStringLiteral("accesso negato");
    case QFileDevice::OpenError:
        // An OpenError on a file the user may read is reported as unopenable; on an unreadable
        // one, as access denied.
        return info.isReadable() ? QStringLiteral("il file non si può aprire") : QStringLiteral("accesso negato");
    case QFileDevice::ReadError: return QStringLiteral("errore di lettura dal disco");
    case QFileDevice::WriteError:
    // A resource error is reported with the same text as a write error.
    case QFileDevice::ResourceError: return QStringLiteral("errore di scrittura (disco pieno?)");
    default: return QStringLiteral("errore di accesso al file");
    }
}

} // namespace platform
