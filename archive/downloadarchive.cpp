#include "archive/downloadarchive.h"

#include "platform/seams.h"

#include <QDir>
#include <QStandardPaths>

namespace zora {

QString ArchivePath() {
    const QString chosen = qEnvironmentVariable("ZORA_ARCHIVE");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("archive.sqlite"));
}

QString ArchiveUnavailableMessage(const QString& reason) {
    return QStringLiteral("O histórico de descargas não está disponível: %1. Os relatórios continuam sendo "
                          "salvos normalmente.")
        .arg(reason);
}

DownloadArchive::DownloadArchive(std::unique_ptr<IArchiveStore> store) : store_(std::move(store)) {}

void DownloadArchive::Unavailable(const QString& reason) {
    if (told_)
        return;
    told_ = true;
    ShowMessage(ArchiveUnavailableMessage(reason));
}

IArchiveStore* DownloadArchive::Store() {
    if (store_->Open())
        return store_.get();
    Unavailable(store_->Error());
    return nullptr;
}

qint64 DownloadArchive::DownloadEnded(const DownloadLog& log) {
    IArchiveStore* store = Store();
    if (!store)
        return 0;
    const qint64 id = store->AddDownload(log);
    if (id == 0)
        Unavailable(store->Error());
    return id;
}

void DownloadArchive::ReportWritten(qint64 download, const ReportWrite& report) {
    IArchiveStore* store = Store();
    if (store && !store->AddReport(download, report))
        Unavailable(store->Error());
}

} // namespace zora
