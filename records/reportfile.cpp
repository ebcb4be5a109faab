/*
 * Saves a report's bytes through QSaveFile and, on failure, builds a Portuguese message that names
 * the likely cause and then adds Qt's own error text. Open failures are explained from the target
 * path and its folder. Write and commit failures are told apart only by whether the final rename
 * failed.
 */
#include "records/testreport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace zora {

namespace {

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Names the likely cause in the operator's language; the system's own wording follows it.
QString openFailure(const QString& path, const QString& detail) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QFileInfo folderInfo(folder);
    QString reason;
    // The causes are tried in order, so the first that holds wins: a folder at the path, a parent
    // that is a file, a missing parent, a parent without write permission, and otherwise a generic
    // failure.
    if (target.isDir())
        reason = QStringLiteral("Já existe uma pasta com o nome \"%1\".").arg(nativePath(path));
    else if (folderInfo.exists() && !folderInfo.isDir())
        reason = QStringLiteral("\"%1\" não é uma pasta.").arg(nativePath(folder));
    else if (!folderInfo.exists())
        reason = QStringLiteral("A pasta \"%1\" não existe.").arg(nativePath(folder));
    else if (!folderInfo.isWritable())
        reason = QStringLiteral("Sem permissão para gravar na pasta \"%1\".").arg(nativePath(folder));
    else
        reason = QStringLiteral("Não foi possível criar o arquivo \"%1\".").arg(nativePath(path));
    return detail.isEmpty() ? reason : reason + QStringLiteral(" (%1)").arg(detail);
}

QString writeFailure(const QString& path, const QSaveFile& file) {
    const QString reason =
        file.error() == QFileDevice::RenameError
            ? QStringLiteral("Não foi possível substituir o arquivo \"%1\".")
            : QStringLiteral("Não foi possível gravar o arquivo \"%1\"; o disco pode estar cheio.");
    return reason.arg(nativePath(path)) + QStringLiteral(" (%1)").arg(file.errorString());
}

} // namespace

SaveResult SaveReportFile(const QString& path, const QByteArray& bytes) {
    SaveResult result;
    if (path.isEmpty()) {
        result.error = QStringLiteral("Nenhum nome de arquivo foi dado.");
        return result;
    }
    // Checked before QSaveFile is made, so a directory at the path gets the folder-name message
    // with no system detail after it.
    if (QFileInfo(path).isDir()) {
        result.error = openFailure(path, QString());
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = openFailure(path, file.errorString());
        return result;
    }
    if (file.write(bytes) != bytes.size()) {
        result.error = writeFailure(path, file);
        // cancelWriting stops the commit, so the file already at path is left as it was.
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.error = writeFailure(path, file);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zora
