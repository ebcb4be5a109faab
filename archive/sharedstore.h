#pragma once
// The archive of a PC that writes into a shared archive on a server, with nothing lost when the
// server is out of reach. Every download is kept first in the local file, marked as waiting, and
// then sent with everything else that waits; what the server refuses or never acknowledges stays
// waiting and goes at the next chance (the program's start, the next download). A download sent
// twice is kept once: the server knows it by its unique id. One whose unique id the server keeps
// for a different download stays here, never marked sent, and the operator is told. A report
// saved for a download of the server's (read through this store, so that its unique id is known)
// waits here too until the server has it.
//
// Keys: each says which store it came from (DownloadKey::Origin), and each call goes to that
// store. The list shows the downloads still waiting here first, then the server's.
//
// Threading: as its two stores; both are used on the thread that uses it.

#include "archive/archivestore.h"
#include "archive/postgresstore.h"
#include "archive/sqlitestore.h"

#include <QHash>

#include <memory>

namespace zora {

class SharedStore final : public IArchiveStore {
public:
    SharedStore(std::unique_ptr<PostgresStore> server, std::unique_ptr<SqliteStore> local);

    PostgresStore& server() { return *server_; }
    SqliteStore& local() { return *local_; }

    // The local file, or the server when the file cannot be used.
    ArchiveStatus Open() override;
    ArchiveResult<DownloadKey> AddDownload(const DownloadLog& log) override;
    ArchiveStatus AddReport(const DownloadKey& download, const ReportWrite& report) override;
    ArchiveResult<QList<DownloadSummary>>
    Downloads(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) override;
    ArchiveResult<StoredDownload> Download(const DownloadKey& key) override;
    ArchiveResult<QByteArray> FirstReport(const DownloadKey& download) override;
    // The server's, then this PC's file's; fails when the server cannot be read.
    ArchiveResult<QList<ReportMatch>> FindReports(const QByteArray& sha256, qint64 size) override;
    ArchiveStatus VisitTests(const QList<DownloadKey>& downloads,
                             const std::function<void(const ExportRow&)>& visit) override;
    void SendWaiting() override;
    std::optional<ArchiveNotice> TakeNotice() override;
    bool Shared() const override { return true; }
    std::optional<ArchiveError> Unreached() const override { return serverError_; }
    // The server's chain; Parts() gives this PC's file's too.
    ArchiveResult<ChainVerdict> VerifyChain() override { return server_->VerifyChain(); }
    QList<IArchiveStore*> Parts() override { return {server_.get(), local_.get()}; }
    QString ServerName() const override { return server_->ServerName(); }
    std::unique_ptr<IArchiveStore> Another() const override;

    // Sends what waits, `kept` among it: a download just kept in the local file. When it stays
    // here, a notice for the operator (once in an outage).
    void SendKept(const DownloadKey& kept);
    // Sends every waiting download and report; fails when something still waits (or the local
    // file could not be read), with why.
    ArchiveStatus Send();
    // Downloads waiting here, for the history window's status and the tests.
    int WaitingCount();
    // Why the server was not used at the last try; none when it was.
    const std::optional<ArchiveError>& ServerError() const { return serverError_; }

private:
    IArchiveStore& StoreOf(const DownloadKey& key);
    // Each sends what waits and says why something stays, none when nothing does. A download
    // that stays is noted in waiting_; Unavailable: the server was lost on the way.
    std::optional<ArchiveError> SendDownloads(const QList<DownloadKey>& keys);
    std::optional<ArchiveError> SendReports();
    // Nothing waits: the outage, if there was one, is over.
    ArchiveStatus Reached();
    // A notice for the operator, unless one of its kind was given in this run already.
    void NoticeOnce(ArchiveNotice::Kind kind, const ArchiveError& why);
    // Told about the server in this outage, or its settings refused (told once at the start).
    bool Told() const { return told_ || server_->Refused(); }

    std::unique_ptr<PostgresStore> server_;
    std::unique_ptr<SqliteStore> local_;
    std::optional<ArchiveError> serverError_;
    QList<ArchiveNotice> notices_;        // not yet taken
    QList<ArchiveNotice::Kind> toldOnce_; // kinds told once per run
    QList<DownloadKey> waiting_;          // what the last Send() left waiting
    QHash<qint64, QString> serverUids_;   // the unique ids of the server's downloads read, by number
    bool told_ = false;                   // told about the server in this outage
};

} // namespace zora
