#pragma once
// The archive in one SQLite file. Write-ahead journal, every commit flushed to the disk
// (synchronous=FULL), foreign keys enforced, and a busy time-out so that a second program waits
// for the first instead of failing. The layout carries its version in PRAGMA user_version and is
// brought up to date by the migrations in order. The file keeps its own chain (chain.h): every
// download and report written gets its entry in the same transaction, the digest computed here
// from the rows as stored. Beside a shared archive the file is also the outbox: every download
// and report waits here until the server has it.
//
// Threading: as SqlArchiveStore.

#include "archive/sqlarchivestore.h"

namespace zora {

class SqliteStore final : public SqlArchiveStore {
public:
    struct Options {
        int busyTimeoutMs = 5000;
        int maxPageCount = 0; // limits the file's size, as a full disk would (tests)
        // false only to build large archives quickly (benchmarks): the file stays consistent,
        // but a power cut may take the last commits with it
        bool flushEachCommit = true;
    };
    static constexpr int kSchemaVersion = 4; // the number of the layout's steps: the file's version

    explicit SqliteStore(QString path) : SqliteStore(std::move(path), Options{}) {}
    SqliteStore(QString path, Options options);

    const QString& path() const { return path_; }
    const Options& options() const { return options_; }

    // Each in one transaction with its entry in the file's chain. A download without a unique id
    // gets a new one; one whose id is here already is refused (the ids are made on this PC).
    ArchiveResult<DownloadKey> AddDownload(const DownloadLog& log) override;
    ArchiveStatus AddReport(const DownloadKey& download, const ReportWrite& report) override;
    std::unique_ptr<IArchiveStore> Another() const override;

    // The outbox of a shared archive: what was kept here and not yet sent.
    struct WaitingReport {
        qint64 id = 0;
        QString uid, downloadUid, computer;
        bool ofServerDownload = false; // saved again for a download the server keeps
        ReportWrite report;
    };
    // Downloads not yet sent, oldest first.
    ArchiveResult<QList<DownloadKey>> WaitingDownloads();
    // The same as Downloads() lists them, newest first.
    ArchiveResult<QList<DownloadSummary>> WaitingList(const ArchiveFilter& filter,
                                                      const std::optional<DownloadKey>& after, int limit);
    // Reports not yet sent whose download was (or is one of the server's), oldest first.
    ArchiveResult<QList<WaitingReport>> WaitingReports();
    // Keeps a report saved on this PC for a download the server keeps (its unique id), to be sent.
    ArchiveStatus KeepServerReport(const QString& downloadUid, const ReportWrite& report);
    ArchiveStatus MarkSent(const DownloadKey& download);
    ArchiveStatus MarkReportSent(const WaitingReport& report);

protected:
    std::optional<ArchiveError> RowDigests(QSqlQuery& q, QList<ChainRow>& rows) override;

private:
    ArchiveStatus SetSent(const QString& sql, qint64 id);
    std::optional<ArchiveError> InsertFaults(QSqlQuery& f, qint64 download, const QList<StreamFault>& faults);

    QString path_;
    Options options_;
};

} // namespace zora
