#pragma once
// The archive in one SQLite file through Qt SQL. Write-ahead journal, every commit flushed to
// the disk (synchronous=FULL), foreign keys enforced, and a busy time-out so that a second
// program waits for the first instead of failing. The layout carries its version in
// PRAGMA user_version and is brought up to date by the migrations in order.
//
// Threading: one connection, used from the thread that constructed the store.

#include "archivestore.h"

#include <QSqlDatabase>

namespace zora {

class SqliteStore final : public IArchiveStore {
public:
    struct Options {
        int busyTimeoutMs = 5000;
        int maxPageCount = 0; // limits the file's size, as a full disk would (tests)
        // false only to build large archives quickly (benchmarks): the file stays consistent,
        // but a power cut may take the last commits with it
        bool flushEachCommit = true;
    };
    static constexpr int kSchemaVersion = 2;

    explicit SqliteStore(QString path) : SqliteStore(std::move(path), Options{}) {}
    SqliteStore(QString path, Options options);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const QString& path() const { return path_; }

    bool Open() override;
    QString Error() const override { return error_; }
    qint64 AddDownload(const DownloadLog& log) override;
    bool AddReport(qint64 download, const ReportWrite& report) override;
    std::optional<QList<DownloadSummary>> Downloads(const ArchiveFilter& filter, qint64 before, int limit) override;
    std::optional<StoredDownload> Download(qint64 id) override;
    std::optional<QByteArray> FirstReport(qint64 download) override;
    std::optional<ReportMatch> FindReport(const QByteArray& sha256, qint64 size) override;
    bool VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) override;

    // The outbox of a shared archive: what was kept here and not yet sent.
    struct WaitingReport {
        qint64 id = 0;
        QString uid, downloadUid, computer;
        ReportWrite report;
    };
    // Downloads not yet sent, oldest first (empty also on failure: Error() tells).
    QList<qint64> WaitingDownloads();
    // Reports not yet sent whose download was, oldest first.
    std::optional<QList<WaitingReport>> WaitingReports();
    bool MarkSent(qint64 download);
    bool MarkReportSent(qint64 report);
    // The key of the download with this unique id, 0 when none here.
    std::optional<qint64> FindUid(const QString& uid);

private:
    bool SetSent(const QString& sql, qint64 id);
    bool Configure(int& version); // the layout version found
    bool Migrate();
    bool Fail(const class QSqlError& e);
    bool FailCode(int sqliteCode, const QString& text);
    bool Fail(const QString& reason);

    QString path_;
    Options options_;
    QString connection_;
    QSqlDatabase db_;
    QString error_;
    bool open_ = false;
};

} // namespace zora
