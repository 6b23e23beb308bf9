// Why a file could not be read or written, in the technician's language:
// Qt's own reasons are English system texts.
#pragma once

#include <QString>

class QFile;

namespace platform {

// A short Italian reason for the last failure on `file` ("il file non esiste",
// "accesso negato", ...), for a message box that then says what to do.
QString FileErrorReason(const QFile& file);

} // namespace platform
