#include "archive/downloadarchive.h"

#include "archive/serversettings.h"
#include "archive/sharedstore.h"
#include "archive/sqlitestore.h"
#include "archive/storecommon.h"
#include "platform/seams.h"
#include "platform/workstation.h"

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

std::unique_ptr<IArchiveStore> MakeArchiveStore(const QString& configPath, const QString& archivePath) {
    const ServerSettings server = ReadServerSettings(configPath);
    auto local = std::make_unique<SqliteStore>(archivePath);
    if (!server.Configured())
        return local;
    return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server), std::move(local));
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
    DownloadLog stamped = log;
    if (stamped.uid.isEmpty())
        stamped.uid = NewUid();
    if (stamped.computer.isEmpty())
        stamped.computer = ComputerName();
    if (stamped.osUser.isEmpty())
        stamped.osUser = OsUserName();
    const qint64 id = store->AddDownload(stamped);
    if (id == 0)
        Unavailable(store->Error());
    else
        TellNotice();
    return id;
}

void DownloadArchive::ReportWritten(qint64 download, const ReportWrite& report) {
    IArchiveStore* store = Store();
    if (!store)
        return;
    if (!store->AddReport(download, report))
        Unavailable(store->Error());
    else
        TellNotice();
}

void DownloadArchive::SendWaiting() {
    if (!store_->Shared())
        return; // the local file alone: nothing to send, and nothing to open before it is needed
    if (IArchiveStore* store = Store())
        store->SendWaiting();
}

void DownloadArchive::TellNotice() {
    const QString notice = store_->TakeNotice();
    if (!notice.isEmpty())
        ShowMessage(notice);
}

} // namespace zora
