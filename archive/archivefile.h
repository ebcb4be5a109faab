#pragma once
// The archive's file on the platform's terms. Where the platform has file modes the folders made
// for it are 0700 and the file 0600 (SQLite gives its -wal and -shm the file's mode), whatever the
// umask; a file that is a link, or another user's, is refused, and so are its -wal and -shm.
// Platform files: archivefile_posix.cpp, archivefile_win.cpp.

#include "archive/archiveerror.h"

#include <QString>

#include <optional>

namespace zora {

// Makes `folder` and every missing folder above it; false when one could not be made.
bool MakeArchiveFolder(const QString& folder);

// Why the file at `path` (or its -wal or -shm, named in `file`) must not be used; none when it may,
// after making it, empty and private, when there was none. A folder at `path` is left for the
// caller to refuse; a file that cannot be made is left for SQLite to fail on.
struct FileRefusal {
    ArchiveError::Cause cause = ArchiveError::Cause::Other;
    QString file;
};
std::optional<FileRefusal> CheckArchiveFile(const QString& path);

// Takes every permission but the user's own from the file and its -wal and -shm, those that are
// there (an archive an earlier version left readable by all); a link is never followed. Only for
// a file known to be an archive: another program's file keeps its modes.
void MakeArchivePrivate(const QString& path);

} // namespace zora
