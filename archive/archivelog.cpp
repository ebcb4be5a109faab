/*
 * Writes the archive's failures to the program's log under the category zora.archive. CauseName
 * gives each ArchiveError::Cause its enumerator's name as the line's code, and LogArchiveFailure
 * puts that code, what failed, where it failed and the database's words together in one warning
 * line.
 */
#include "archive/archivelog.h"

#include <QDir>

namespace zora {

// QtInfoMsg leaves debug lines of this category off by default, while the warnings written here
// always pass.
Q_LOGGING_CATEGORY(lcArchive, "zora.archive", QtInfoMsg)

const char* CauseName(ArchiveError::Cause cause) {
    using Cause = ArchiveError::Cause;
    switch (cause) {
    // Only ArchiveError::NotFound() carries Cause::None, so the code names the kind rather than an
    // empty cause.
    case Cause::None:
        return "NotFound";
    case Cause::NoDriver:
        return "NoDriver";
    case Cause::PathIsFolder:
        return "PathIsFolder";
    case Cause::FolderNotMade:
        return "FolderNotMade";
    case Cause::NotAnArchive:
        return "NotAnArchive";
    case Cause::UnknownLayout:
        return "UnknownLayout";
    case Cause::SymbolicLink:
        return "SymbolicLink";
    case Cause::OtherOwner:
        return "OtherOwner";
    case Cause::NewerVersion:
        return "NewerVersion";
    case Cause::Busy:
        return "Busy";
    case Cause::DiskFull:
        return "DiskFull";
    case Cause::Damaged:
        return "Damaged";
    case Cause::NotWritable:
        return "NotWritable";
    case Cause::ReadWriteError:
        return "ReadWriteError";
    case Cause::OutOfMemory:
        return "OutOfMemory";
    case Cause::NoConnection:
        return "NoConnection";
    case Cause::Other:
        return "Other";
    case Cause::ReportWithoutDownload:
        return "ReportWithoutDownload";
    case Cause::BadSetting:
        return "BadSetting";
    case Cause::UidConflict:
        return "UidConflict";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Cause.
    return "?";
}

void LogArchiveFailure(const char* what, const ArchiveError& error, const QString& driverText) {
    // A local error names its file from `subject` in native separators, while a server error names
    // no host.
    const QString where = error.origin == DownloadKey::Origin::Server
                              ? QStringLiteral("the server")
                              : QStringLiteral("this PC's archive \"%1\"").arg(QDir::toNativeSeparators(error.subject));
    // Non-blank driver text wins and is trimmed so that a trailing newline cannot split the line.
    // For example, the cause Busy with what "opening" and the words "database is locked" gives the
    // line: Busy opening failed on this PC's archive "C:\d\zora.db": database is locked.
    const QString words = driverText.trimmed().isEmpty() ? error.detail : driverText.trimmed();
    qCWarning(lcArchive).noquote() << QStringLiteral("%1 %2 failed on %3%4")
                                          .arg(QLatin1String(CauseName(error.cause)), QLatin1String(what), where,
                                               words.isEmpty() ? QString() : QStringLiteral(": ") + words);
}

} // namespace zora
