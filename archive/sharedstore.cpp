#include "archive/sharedstore.h"

#include "archive/storecommon.h"

namespace zora {

QString ServerUnavailableMessage() {
    return QStringLiteral("Servidor do histórico indisponível; a descarga foi guardada neste computador e será "
                          "enviada depois.");
}

SharedStore::SharedStore(std::unique_ptr<PostgresStore> server, std::unique_ptr<SqliteStore> local)
    : server_(std::move(server)), local_(std::move(local)) {}

bool SharedStore::Fail(const QString& reason) {
    error_ = reason;
    return false;
}

bool SharedStore::Open() {
    error_.clear();
    if (local_->Open())
        return true;
    const QString localError = local_->Error();
    // without the file the server alone still keeps what it is given
    if (server_->Open())
        return true;
    return Fail(localError);
}

qint64 SharedStore::AddDownload(const DownloadLog& log) {
    error_.clear();
    DownloadLog stamped = log;
    if (stamped.uid.isEmpty())
        stamped.uid = NewUid();
    const qint64 localId = local_->AddDownload(stamped);
    if (localId == 0) {
        const QString localError = local_->Error();
        const qint64 serverId = server_->Upload(stamped);
        if (serverId != 0)
            return serverId;
        return Fail(localError), 0;
    }
    Send();
    if (waiting_.contains(localId) && !told_) {
        told_ = true;
        notice_ = ServerUnavailableMessage();
    }
    return -localId;
}

bool SharedStore::Send() {
    waiting_.clear();
    if (!local_->Open())
        return Fail(local_->Error());
    const QList<qint64> ids = local_->WaitingDownloads();
    if (!local_->Error().isEmpty())
        return Fail(local_->Error());
    std::optional<QList<SqliteStore::WaitingReport>> reports = local_->WaitingReports();
    if (!reports)
        return Fail(local_->Error());
    if (ids.isEmpty() && reports->isEmpty()) {
        told_ = false;
        serverError_.clear();
        return true;
    }
    if (!server_->Open()) {
        serverError_ = server_->Error();
        waiting_ = ids;
        return false;
    }
    serverError_.clear();
    bool down = false;
    for (qint64 id : ids) {
        if (down) {
            waiting_.append(id);
            continue;
        }
        const std::optional<StoredDownload> d = local_->Download(id);
        if (!d) {
            waiting_.append(id);
            continue;
        }
        if (server_->Upload(d->log) == 0) {
            serverError_ = server_->Error();
            waiting_.append(id);
            // a refused download must not hold back the others; a lost server ends the round
            down = !server_->Open();
            continue;
        }
        // when the mark fails the server is asked again next time, and has it already
        local_->MarkSent(id);
    }
    bool reportsLeft = false;
    if (!down) {
        reports = local_->WaitingReports(); // now with those of the downloads just sent
        for (const SqliteStore::WaitingReport& w : reports ? *reports : QList<SqliteStore::WaitingReport>{}) {
            if (!server_->UploadReport(w.uid, w.downloadUid, w.computer, w.report)) {
                serverError_ = server_->Error();
                reportsLeft = true;
                if (!server_->Open())
                    break;
                continue;
            }
            local_->MarkReportSent(w.id);
        }
    }
    const bool all = waiting_.isEmpty() && !reportsLeft && !down;
    if (all) {
        told_ = false;
        serverError_.clear();
    }
    return all;
}

void SharedStore::SendWaiting() {
    Send();
}

QString SharedStore::TakeNotice() {
    return std::exchange(notice_, QString());
}

int SharedStore::WaitingCount() {
    return local_->Open() ? int(local_->WaitingDownloads().size()) : 0;
}

bool SharedStore::AddReport(qint64 download, const ReportWrite& report) {
    error_.clear();
    if (download < 0) {
        if (!local_->AddReport(-download, report))
            return Fail(local_->Error());
        Send(); // the download's own message told the operator already, if it had to
        return true;
    }
    // a download the server listed: the report goes straight there
    if (server_->AddReport(download, report))
        return true;
    return Fail(server_->Error());
}

std::optional<QList<DownloadSummary>> SharedStore::Downloads(const ArchiveFilter& filter, qint64 before, int limit) {
    error_.clear();
    QList<DownloadSummary> out;
    if (before <= 0) {
        // those waiting here first: few, and the newest the operator knows of
        if (local_->Open()) {
            ArchiveFilter waiting = filter;
            waiting.waitingOnly = true;
            const std::optional<QList<DownloadSummary>> page = local_->Downloads(waiting, -before, limit);
            if (!page) {
                Fail(local_->Error());
                return std::nullopt;
            }
            for (DownloadSummary s : *page) {
                s.id = -s.id;
                s.waiting = true;
                out.append(s);
            }
        }
        if (out.size() >= limit)
            return out;
        before = 0;
    }
    if (!server_->Open()) {
        serverError_ = server_->Error();
        return out; // what is here is still worth showing
    }
    const std::optional<QList<DownloadSummary>> page = server_->Downloads(filter, before, limit - int(out.size()));
    if (!page) {
        serverError_ = server_->Error();
        return out;
    }
    serverError_.clear();
    out += *page;
    return out;
}

std::optional<StoredDownload> SharedStore::Download(qint64 id) {
    error_.clear();
    IArchiveStore& store = id < 0 ? static_cast<IArchiveStore&>(*local_) : *server_;
    std::optional<StoredDownload> d = store.Download(id < 0 ? -id : id);
    if (!d) {
        error_ = store.Error();
        return std::nullopt;
    }
    d->id = id;
    return d;
}

std::optional<QByteArray> SharedStore::FirstReport(qint64 download) {
    error_.clear();
    IArchiveStore& store = download < 0 ? static_cast<IArchiveStore&>(*local_) : *server_;
    std::optional<QByteArray> bytes = store.FirstReport(download < 0 ? -download : download);
    if (!bytes)
        error_ = store.Error();
    return bytes;
}

std::optional<ReportMatch> SharedStore::FindReport(const QByteArray& sha256, qint64 size) {
    error_.clear();
    std::optional<ReportMatch> match = server_->FindReport(sha256, size);
    if (match)
        return match;
    const QString serverError = server_->Error();
    // a report of a download still waiting here, or any when the server cannot be asked
    match = local_->FindReport(sha256, size);
    if (match) {
        match->download = -match->download;
        return match;
    }
    error_ = !serverError.isEmpty() ? serverError : local_->Error();
    return std::nullopt;
}

bool SharedStore::VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) {
    error_.clear();
    // runs of keys from one store, in the order given
    for (qsizetype i = 0; i < downloads.size();) {
        const bool here = downloads.at(i) < 0;
        QList<qint64> run;
        for (; i < downloads.size() && (downloads.at(i) < 0) == here; ++i)
            run.append(here ? -downloads.at(i) : downloads.at(i));
        IArchiveStore& store = here ? static_cast<IArchiveStore&>(*local_) : *server_;
        const bool ok = here ? store.VisitTests(run,
                                                [&visit](const ExportRow& row) {
                                                    ExportRow negated = row;
                                                    negated.download = -row.download;
                                                    visit(negated);
                                                })
                             : store.VisitTests(run, visit);
        if (!ok)
            return Fail(store.Error());
    }
    return true;
}

} // namespace zora
