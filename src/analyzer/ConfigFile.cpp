/*
 * Reads a config file whole and sorts it into three outcomes. If it cannot be read, the bytes are
 * cleared, unreadable is set and the problem says why. If it is empty or not text, the bytes are
 * kept and the problem explains. Otherwise problem stays empty and the bytes are ready for the
 * parser.
 */
#include "analyzer/ConfigFile.h"

#include "platform/FileErrors.h"
#include "platform/TextKind.h"

#include <QFile>
#include <QFileInfo>

namespace analyzer {

ConfigFile ReadConfigFile(const QString& path)
{
    ConfigFile f;
    QString reason;
    QFile file(path);
    // The directory test comes before open, so a directory gets its message from the same
    // FileErrorReason call as a failed open.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        reason = platform::FileErrorReason(file);
    else {
        f.bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            reason = platform::FileErrorReason(file);
    }
    if (!reason.isEmpty()) {
        f.unreadable = true;
        f.bytes.clear();
        f.problem = QString::fromUtf8("Impossibile leggere il file ") + path + ":\n" + reason;
        return f;
    }
    if (f.bytes.isEmpty())
        reason = QString::fromUtf8("Il file è vuoto. Scegliere il config.txt letto dal router.");
    else if (!platform::LooksLikeText(std::string_view(f.bytes.constData(), std::size_t(f.bytes.size()))))
        reason = QString::fromUtf8("Non è un file di testo (forse un file di firmware). "
                                   "Scegliere il config.txt del router.");
    if (!reason.isEmpty())
        f.problem = QString::fromUtf8("Impossibile analizzare il file ") + path + ":\n" + reason;
    return f;
}

} // namespace analyzer
