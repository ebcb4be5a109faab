#include "archive/archivefile.h"

#include <QDir>
#include <QFileInfo>

namespace zora {

// The application data folder is the user's own already: no modes to set.
bool MakeArchiveFolder(const QString& folder) {
    return QDir().mkpath(folder);
}

std::optional<FileRefusal> CheckArchiveFile(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = path + suffix;
        if (QFileInfo(file).isSymLink())
            return FileRefusal{ArchiveError::Cause::SymbolicLink, file};
    }
    return std::nullopt;
}

void MakeArchivePrivate(const QString&) {}

} // namespace zora
