#include "archive/downloadarchive.h"

#include "archive/archivetexts.h"
#include "archive/serversettings.h"
#include "archive/sharedstore.h"
#include "archive/sqlitestore.h"
#include "archive/storecommon.h"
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

DownloadArchive::DownloadArchive(std::unique_ptr<IArchiveStore> store, const Seams& seams)
    : store_(std::move(store)), seams_(seams) {}

void DownloadArchive::Unavailable(const ArchiveError& error) {
    if (told_)
        return;
    told_ = true;
    seams_.ShowMessage(ArchiveUnavailableMessage(ReasonText(error)));
}

IArchiveStore* DownloadArchive::Store() {
    const ArchiveStatus opened = store_->Open();
    if (opened)
        return store_.get();
    Unavailable(opened.error());
    return nullptr;
}

std::optional<DownloadKey> DownloadArchive::DownloadEnded(const DownloadLog& log) {
    IArchiveStore* store = Store();
    if (!store)
        return std::nullopt;
    DownloadLog stamped = log;
    if (stamped.uid.isEmpty())
        stamped.uid = NewUid();
    if (stamped.computer.isEmpty())
        stamped.computer = ComputerName();
    if (stamped.osUser.isEmpty())
        stamped.osUser = OsUserName();
    const ArchiveResult<DownloadKey> kept = store->AddDownload(stamped);
    if (!kept) {
        Unavailable(kept.error());
        return std::nullopt;
    }
    TellNotice();
    return *kept;
}

void DownloadArchive::ReportWritten(const DownloadKey& download, const ReportWrite& report) {
    IArchiveStore* store = Store();
    if (!store)
        return;
    if (const ArchiveStatus kept = store->AddReport(download, report); !kept)
        Unavailable(kept.error());
    else
        TellNotice();
}

void DownloadArchive::SendWaiting() {
    if (!store_->Shared())
        return; // the local file alone: nothing to send, and nothing to open before it is needed
    if (IArchiveStore* store = Store()) {
        store->SendWaiting();
        TellNotice();
    }
}

void DownloadArchive::TellNotice() {
    while (const std::optional<ArchiveNotice> notice = store_->TakeNotice())
        seams_.ShowMessage(NoticeMessage(*notice));
}

} // namespace zora
