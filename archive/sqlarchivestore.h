#pragma once
// The archive in a SQL database through Qt SQL: one reading statement, one binding and one row
// mapping for every database, the transactions' bounds and the walk of the chain; what a
// database does differently is its SqlDialect (sqldialect.h), and how rows are written is each
// store's own. Every value is bound to a prepared statement. A store whose connection may be
// lost (a server's) makes it again at the next use after a failure.
//
// Threading: made on any thread; the connection is made by the first Open(), and the store is
// used and destroyed on that thread only (Qt's connections belong to the thread that made them).

#include "archive/archivestore.h"
#include "archive/sqldialect.h"

#include <QSqlDatabase>

#include <functional>
#include <memory>

namespace zora {

class SqlArchiveStore : public IArchiveStore {
public:
    ~SqlArchiveStore() override;
    SqlArchiveStore(const SqlArchiveStore&) = delete;
    SqlArchiveStore& operator=(const SqlArchiveStore&) = delete;

    ArchiveStatus Open() override;
    ArchiveResult<QList<DownloadSummary>>
    Downloads(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) override;
    ArchiveResult<StoredDownload> Download(const DownloadKey& key) override;
    ArchiveResult<QByteArray> FirstReport(const DownloadKey& download) override;
    ArchiveResult<QList<ReportMatch>> FindReports(const QByteArray& sha256, qint64 size) override;
    ArchiveStatus VisitTests(const QList<DownloadKey>& downloads,
                             const std::function<void(const ExportRow&)>& visit) override;
    ArchiveResult<ChainVerdict> VerifyChain() override;
    bool Shared() const override { return dialect_->Origin() == DownloadKey::Origin::Server; }

    // The download with this unique id; not found when none here.
    ArchiveResult<DownloadKey> FindUid(const QString& uid);

protected:
    explicit SqlArchiveStore(std::unique_ptr<SqlDialect> dialect);

    // Runs inside a download's transaction just before its commit (tests cut the line there).
    void SetBeforeCommit(std::function<void()> hook) { beforeCommit_ = std::move(hook); }
    void BeforeCommit() {
        if (beforeCommit_)
            beforeCommit_();
    }
    // Every row's digest computed afresh from the rows as stored, downloads by id then reports
    // by id, inside the caller's read transaction and through `q`; the store's own definition.
    virtual std::optional<ArchiveError> RowDigests(QSqlQuery& q, QList<ChainRow>& rows) = 0;

    // After a download's unique id was met again: its key when the database keeps the same
    // download under it (sent again after its acknowledgment was lost), refused as UidConflict
    // when it keeps another. The database makes the digest of what it keeps from its own rows.
    ArchiveResult<DownloadKey> KeptBefore(QSqlQuery& q, const DownloadLog& log, const QString& uid);

    // For the statements of a store of its own.
    QSqlDatabase& db() { return db_; }
    const SqlDialect& dialect() const { return *dialect_; }
    bool Owns(const DownloadKey& key) const { return key.origin == dialect_->Origin(); }
    // A bound value of the SQL type.
    QString Param(const char* type) const { return dialect_->Cast(QStringLiteral("?"), type); }
    DownloadKey KeyOf(qint64 id) const { return {dialect_->Origin(), id}; }
    // Prepares `sql`, binds `values` in order and runs it.
    static bool Run(QSqlQuery& q, const QString& sql, const QVariantList& values = {});
    // Hands every row to `row`; a row that cannot be read is an error, not the end.
    template <typename Row> std::optional<ArchiveError> ReadRows(QSqlQuery& q, Row row) {
        while (q.next())
            row(q);
        if (q.lastError().isValid())
            return Failure(q.lastError());
        return std::nullopt;
    }
    // The driver's failure as the archive's error; a server's connection is made again next time.
    ArchiveError Failure(const QSqlError& e);
    // After a statement gave no row: the read's failure, or not found.
    ArchiveError NoRow(const QSqlQuery& q);
    // Downloads as Downloads() lists them, with one more condition of the store's own.
    ArchiveResult<QList<DownloadSummary>> ListDownloads(const ArchiveFilter& filter,
                                                        const std::optional<DownloadKey>& after, int limit,
                                                        const QString& condition);

private:
    std::optional<ArchiveError> Connect();
    // The filter (and the page's start) as conditions on the downloads `d`.
    QStringList Conditions(const ArchiveFilter& filter, const std::optional<DownloadKey>& after,
                           QVariantList& values) const;
    ArchiveResult<DownloadKey> KeyOfUid(QSqlQuery& q, const QString& uid);

    std::unique_ptr<SqlDialect> dialect_;
    QString connection_;
    QSqlDatabase db_;
    std::function<void()> beforeCommit_;
    bool open_ = false;
    bool broken_ = false; // a statement failed on a connection that may be gone: make it again
};

} // namespace zora
