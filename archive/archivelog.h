#pragma once
// The archive's lines in the program's log (platform/logfile.h): category zora.archive. Every
// failure of a store is written where it happens, on whichever thread the store runs.

#include "archive/archiveerror.h"

#include <QLoggingCategory>

namespace zora {

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

// The cause's name, the code of the log line ("Busy", "NoConnection", ...).
const char* CauseName(ArchiveError::Cause cause);

// One line: the cause as the code, what failed ("opening", "a statement"), the local file or the
// server, and the database's own words (`driverText`, else the error's detail).
void LogArchiveFailure(const char* what, const ArchiveError& error, const QString& driverText = {});

} // namespace zora
