#include "archive/archivefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zora {

namespace {

constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;

// One of the archive's files, if it is there: this user's own, and not a link.
std::optional<ArchiveError::Cause> CheckOne(const QByteArray& path, bool create) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT && create) {
            // made here, not by SQLite, so that it is private from its first byte whatever the umask
            const int fd =
                open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
            if (fd >= 0)
                close(fd);
        }
        return std::nullopt; // absent, or not ours to see: SQLite says why when it matters
    }
    if (S_ISLNK(st.st_mode))
        return ArchiveError::Cause::SymbolicLink;
    if (S_ISREG(st.st_mode) && st.st_uid != geteuid())
        return ArchiveError::Cause::OtherOwner;
    return std::nullopt; // a folder: the caller refuses it
}

// By its name, never opened: closing a descriptor of a file SQLite holds open in this process
// would let go of SQLite's locks on it. A link put there since the check is not followed.
void MakeOnePrivate(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return; // absent, or private already
    // our own file (checked before it was opened): this fails only where the system cannot
    // change a mode without following links, and the file then stays as it was
    static_cast<void>(
        fchmodat(AT_FDCWD, path.constData(), (st.st_mode & 07777) & ~mode_t(S_IRWXG | S_IRWXO), AT_SYMLINK_NOFOLLOW));
}

const QStringList& suffixes() {
    static const QStringList all = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return all;
}

} // namespace

bool MakeArchiveFolder(const QString& folder) {
    QStringList missing;
    for (QString f = QFileInfo(folder).absoluteFilePath(); !QFileInfo::exists(f);) {
        missing.prepend(f);
        const QString up = QFileInfo(f).path();
        if (up == f)
            break;
        f = up;
    }
    for (const QString& f : missing) {
        if (mkdir(QFile::encodeName(f).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(folder).isDir();
}

std::optional<FileRefusal> CheckArchiveFile(const QString& path) {
    for (const QString& suffix : suffixes()) {
        const QString file = path + suffix;
        if (std::optional<ArchiveError::Cause> cause = CheckOne(QFile::encodeName(file), suffix.isEmpty()))
            return FileRefusal{*cause, file};
    }
    return std::nullopt;
}

void MakeArchivePrivate(const QString& path) {
    for (const QString& suffix : suffixes())
        MakeOnePrivate(QFile::encodeName(path + suffix));
}

} // namespace zora
