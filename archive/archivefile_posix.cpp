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

// One of the archive's files, if it is there: this user's own, not a link, made private. Opened
// without following a link, so that the mode changed is the one of the file looked at.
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
    if (!S_ISREG(st.st_mode))
        return std::nullopt; // a folder: the caller refuses it
    if (st.st_uid != geteuid())
        return ArchiveError::Cause::OtherOwner;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat opened {};
    // the file opened is the one looked at: only then its mode is changed
    if (fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev)
        static_cast<void>(fchmod(fd, (opened.st_mode & 07777) & ~mode_t(S_IRWXG | S_IRWXO)));
    close(fd);
    return std::nullopt;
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
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = path + suffix;
        if (std::optional<ArchiveError::Cause> cause = CheckOne(QFile::encodeName(file), suffix.isEmpty()))
            return FileRefusal{*cause, file};
    }
    return std::nullopt;
}

} // namespace zora
