#pragma once
// The archive on a PostgreSQL server through Qt SQL, shared by the PCs of a department. The
// program creates and upgrades its layout itself (a version table, under an advisory lock so
// that two PCs starting at once do it once), and then only inserts and reads: a role with
// SELECT and INSERT on the tables is all it needs once the layout is there. Every value is bound
// to a prepared statement. A connection that fails is dropped and made again at the next use.
//
// Threading: one connection, used from the thread that constructed the store.

#include "archivestore.h"
#include "serversettings.h"

#include <QSqlDatabase>

#include <functional>

namespace zora {

class PostgresStore final : public IArchiveStore {
public:
    struct Options {
        // Runs inside a download's transaction before its commit (tests cut the line there).
        std::function<void()> beforeCommit;
    };
    static constexpr int kSchemaVersion = 1;

    explicit PostgresStore(ServerSettings settings) : PostgresStore(std::move(settings), Options{}) {}
    PostgresStore(ServerSettings settings, Options options);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    const ServerSettings& settings() const { return settings_; }

    bool Open() override;
    QString Error() const override { return error_; }
    // A download of this PC: sent as Upload() does, with a new unique id when it has none.
    qint64 AddDownload(const DownloadLog& log) override;
    bool AddReport(qint64 download, const ReportWrite& report) override;
    std::optional<QList<DownloadSummary>> Downloads(const ArchiveFilter& filter, qint64 before, int limit) override;
    std::optional<StoredDownload> Download(qint64 id) override;
    std::optional<QByteArray> FirstReport(qint64 download) override;
    std::optional<ReportMatch> FindReport(const QByteArray& sha256, qint64 size) override;
    bool VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) override;
    bool Shared() const override { return true; }

    // Sends a download that carries its unique id: all of it in one transaction, or nothing;
    // a download the server has already is left as it is. Its key on the server, or 0.
    qint64 Upload(const DownloadLog& log);
    // Sends a report of a download the server has, under the report's own unique id; a report
    // it has already is left as it is.
    bool UploadReport(const QString& uid, const QString& downloadUid, const QString& computer,
                      const ReportWrite& report);

private:
    bool Connect();
    bool Migrate();
    bool Fail(const class QSqlError& e);
    bool Fail(const QString& reason);
    qint64 InsertDownload(class QSqlQuery& q, const DownloadLog& log, bool* existed);
    bool InsertRecords(class QSqlQuery& q, qint64 id, const QList<QByteArray>& records);
    bool InsertFaults(class QSqlQuery& q, qint64 id, const QList<StreamFault>& faults);

    ServerSettings settings_;
    Options options_;
    QString connection_;
    QSqlDatabase db_;
    QString error_;
    bool open_ = false;
    bool broken_ = false; // a statement failed: the connection may be gone, make it again
};

} // namespace zora
