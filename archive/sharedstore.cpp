#include "archive/sharedstore.h"

#include "archive/archivelog.h"
#include "archive/storecommon.h"

namespace zora {

SharedStore::SharedStore(std::unique_ptr<PostgresStore> server, std::unique_ptr<SqliteStore> local)
    : server_(std::move(server)), local_(std::move(local)) {
    // settings that were refused: told at the first chance, the server never tried
    if (std::optional<ArchiveError> refused = server_->Refused()) {
        serverError_ = refused;
        NoticeOnce(ArchiveNotice::Kind::ServerUnused, *refused);
    }
}

void SharedStore::NoticeOnce(ArchiveNotice::Kind kind, const ArchiveError& why) {
    if (toldOnce_.contains(kind))
        return;
    toldOnce_.append(kind);
    notices_.append({kind, why});
}

IArchiveStore& SharedStore::StoreOf(const DownloadKey& key) {
    if (key.origin == DownloadKey::Origin::Local)
        return *local_;
    return *server_;
}

ArchiveStatus SharedStore::Open() {
    ArchiveStatus local = local_->Open();
    // without the file the server alone still keeps what it is given; the operator hears why
    if (!local && server_->Open()) {
        NoticeOnce(ArchiveNotice::Kind::FileUnused, local.error());
        return Done{};
    }
    return local;
}

ArchiveResult<DownloadKey> SharedStore::AddDownload(const DownloadLog& log) {
    DownloadLog stamped = log;
    if (stamped.uid.isEmpty())
        stamped.uid = NewUid();
    ArchiveResult<DownloadKey> kept = local_->AddDownload(stamped);
    if (!kept) {
        ArchiveResult<DownloadKey> sent = server_->AddDownload(stamped);
        return sent ? sent : kept;
    }
    SendKept(*kept);
    return kept;
}

void SharedStore::SendKept(const DownloadKey& kept) {
    SendWaiting(); // what stays is in waiting_
    if (waiting_.contains(kept) && !Told()) {
        told_ = true;
        notices_.append({ArchiveNotice::Kind::KeptOnThisPc, serverError_});
    }
}

ArchiveStatus SharedStore::Send() {
    waiting_.clear();
    ArchiveResult<QList<DownloadKey>> keys = local_->WaitingDownloads();
    if (!keys)
        return keys.error();
    ArchiveResult<QList<SqliteStore::WaitingReport>> reports = local_->WaitingReports();
    if (!reports)
        return reports.error();
    if (keys->isEmpty() && reports->isEmpty())
        return Reached();
    if (ArchiveStatus opened = server_->Open(); !opened) {
        serverError_ = opened.error();
        waiting_ = *keys;
        return opened;
    }
    serverError_.reset();
    std::optional<ArchiveError> stays = SendDownloads(*keys);
    if (stays && stays->kind == ArchiveError::Kind::Unavailable)
        return *stays; // the server was lost on the way: the reports wait too
    if (std::optional<ArchiveError> reportStays = SendReports())
        stays = reportStays;
    return stays ? ArchiveStatus(*stays) : Reached();
}

ArchiveStatus SharedStore::Reached() {
    told_ = false;
    serverError_.reset();
    return Done{};
}

std::optional<ArchiveError> SharedStore::SendDownloads(const QList<DownloadKey>& keys) {
    std::optional<ArchiveError> stays;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const DownloadKey& key = keys.at(i);
        ArchiveResult<StoredDownload> d = local_->Download(key);
        if (!d) {
            waiting_.append(key);
            stays = d.error();
            continue;
        }
        if (ArchiveResult<DownloadKey> sent = server_->AddDownload(d->log); !sent) {
            stays = sent.error();
            waiting_.append(key);
            if (sent.error().cause == ArchiveError::Cause::UidConflict) {
                NoticeOnce(ArchiveNotice::Kind::UidConflict, sent.error()); // the server itself is fine
                continue;
            }
            serverError_ = sent.error();
            // a refused download must not hold back the others; a lost server ends the round
            if (ArchiveStatus reopened = server_->Open(); !reopened) {
                waiting_ += keys.mid(i + 1);
                return reopened.error();
            }
            continue;
        }
        // when the mark fails the server is asked again next time, and has it already
        static_cast<void>(local_->MarkSent(key));
    }
    return stays;
}

std::optional<ArchiveError> SharedStore::SendReports() {
    // read again: now with the reports of the downloads just sent
    ArchiveResult<QList<SqliteStore::WaitingReport>> reports = local_->WaitingReports();
    if (!reports)
        return reports.error();
    std::optional<ArchiveError> stays;
    for (const SqliteStore::WaitingReport& w : *reports) {
        if (ArchiveStatus sent =
                server_->UploadReport(w.uid, w.downloadUid, w.computer, w.report);
            !sent) {
            serverError_ = sent.error();
            stays = sent.error();
            if (!server_->Open())
                break;
            continue;
        }
        static_cast<void>(local_->MarkReportSent(w));
    }
    return stays;
}

void SharedStore::SendWaiting() {
    if (const ArchiveStatus sent = Send(); !sent)
        qCWarning(lcArchive).noquote() << QStringLiteral("WAITING %1 download(s) wait on this PC to be sent: %2")
                                              .arg(waiting_.size())
                                              .arg(QLatin1String(CauseName(sent.error().cause)));
}

std::optional<ArchiveNotice> SharedStore::TakeNotice() {
    if (notices_.isEmpty())
        return std::nullopt;
    return notices_.takeFirst();
}

int SharedStore::WaitingCount() {
    const ArchiveResult<QList<DownloadKey>> keys = local_->WaitingDownloads();
    return keys ? int(keys->size()) : 0;
}

ArchiveStatus SharedStore::AddReport(const DownloadKey& download, const ReportWrite& report) {
    if (download.origin == DownloadKey::Origin::Local) {
        ArchiveStatus kept = local_->AddReport(download, report);
        if (kept)
            static_cast<void>(Send()); // the download's own message told the operator already, if it had to
        return kept;
    }
    // a download the server listed: the report waits here too, named by the download's unique id
    // (read with the download), so that a server gone down since loses nothing; without the file,
    // or the id, it goes straight there
    const QString uid = serverUids_.value(download.id);
    if (uid.isEmpty() || !local_->KeepServerReport(uid, report))
        return server_->AddReport(download, report);
    if (ArchiveStatus sent = Send();
        !sent && sent.error().kind == ArchiveError::Kind::Unavailable && !Told()) {
        told_ = true;
        notices_.append({ArchiveNotice::Kind::ReportKeptOnThisPc, sent.error()});
    }
    return Done{};
}

ArchiveResult<QList<DownloadSummary>>
SharedStore::Downloads(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) {
    QList<DownloadSummary> out;
    std::optional<DownloadKey> serverAfter = after;
    if (!after || after->origin == DownloadKey::Origin::Local) {
        // those waiting here first: few, and the newest the operator knows of
        if (local_->Open()) {
            ArchiveResult<QList<DownloadSummary>> page = local_->WaitingList(filter, after, limit);
            if (!page)
                return page.error();
            for (DownloadSummary& s : *page)
                s.waiting = true;
            out = *page;
        }
        if (out.size() >= limit)
            return out;
        serverAfter.reset();
    }
    ArchiveResult<QList<DownloadSummary>> page =
        server_->Downloads(filter, serverAfter, limit - int(out.size()));
    if (!page) {
        serverError_ = page.error();
        return out; // what is here is still worth showing
    }
    serverError_.reset();
    out += *page;
    return out;
}

ArchiveResult<StoredDownload> SharedStore::Download(const DownloadKey& key) {
    ArchiveResult<StoredDownload> d = StoreOf(key).Download(key);
    if (d && key.origin == DownloadKey::Origin::Server)
        serverUids_.insert(key.id, d->log.uid);
    return d;
}

ArchiveResult<QByteArray> SharedStore::FirstReport(const DownloadKey& download) {
    return StoreOf(download).FirstReport(download);
}

ArchiveResult<QList<ReportMatch>> SharedStore::FindReports(const QByteArray& sha256, qint64 size) {
    ArchiveResult<QList<ReportMatch>> onServer = server_->FindReports(sha256, size);
    if (!onServer)
        return onServer;
    ArchiveResult<QList<ReportMatch>> here = local_->FindReports(sha256, size);
    if (!here)
        return here;
    *onServer += *here;
    return onServer;
}

std::unique_ptr<IArchiveStore> SharedStore::Another() const {
    PostgresStore::Options options;
    options.layoutWaitMs = server_->layoutWaitMs();
    return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server_->settings(), options),
                                         std::make_unique<SqliteStore>(local_->path(), local_->options()));
}

ArchiveStatus SharedStore::VisitTests(const QList<DownloadKey>& downloads,
                                      const std::function<void(const ExportRow&)>& visit) {
    // runs of keys from one store, in the order given
    for (qsizetype i = 0; i < downloads.size();) {
        QList<DownloadKey> run;
        for (const DownloadKey::Origin origin = downloads.at(i).origin;
             i < downloads.size() && downloads.at(i).origin == origin; ++i)
            run.append(downloads.at(i));
        if (ArchiveStatus visited = StoreOf(run.first()).VisitTests(run, visit); !visited)
            return visited;
    }
    return Done{};
}

} // namespace zora
