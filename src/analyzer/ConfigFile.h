// A config.txt read whole for an analysis, with the checks every reader makes
// before the parser sees it: the file can be read, is not empty, and is text
// (a firmware image chosen by mistake would only raise a box per line).
#pragma once

#include <QByteArray>
#include <QString>

namespace analyzer {

struct ConfigFile {
    QByteArray bytes;
    // Empty when the file can be analysed; else the message, e.g.
    // "Impossibile leggere il file PATH:\nil file non esiste".
    QString problem;
    bool unreadable = false; // the file could not be read at all (else: empty or not text)
};

ConfigFile ReadConfigFile(const QString& path);

} // namespace analyzer
