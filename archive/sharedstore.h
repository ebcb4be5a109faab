#pragma once
// The archive of a PC that writes into a shared archive on a server, with nothing lost when the
// server is out of reach. Every download is kept first in the local file, marked as waiting, and
// then sent with everything else that waits; what the server refuses or never acknowledges stays
// waiting and goes at the next chance (the program's start, the next download). A download sent
// twice is kept once: the server knows it by its unique id.
//
// Keys: a download on the server has its server key (positive); one read from the local file
// has its local key negated, so both can stand in one list. The list shows the downloads still
// waiting here first, then the server's.
//
// Threading: used from the thread that constructed it.

#include "archivestore.h"
#include "postgresstore.h"
#include "sqlitestore.h"

#include <memory>

namespace zora {

// What the operator is told, once, when a download could not reach the server.
QString ServerUnavailableMessage();

class SharedStore final : public IArchiveStore {
public:
    SharedStore(std::unique_ptr<PostgresStore> server, std::unique_ptr<SqliteStore> local);

    PostgresStore& server() { return *server_; }
    SqliteStore& local() { return *local_; }

    // The local file, or the server when the file cannot be used.
    bool Open() override;
    QString Error() const override { return error_; }
    qint64 AddDownload(const DownloadLog& log) override;
    bool AddReport(qint64 download, const ReportWrite& report) override;
    std::optional<QList<DownloadSummary>> Downloads(const ArchiveFilter& filter, qint64 before, int limit) override;
    std::optional<StoredDownload> Download(qint64 id) override;
    std::optional<QByteArray> FirstReport(qint64 download) override;
    std::optional<ReportMatch> FindReport(const QByteArray& sha256, qint64 size) override;
    bool VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) override;
    void SendWaiting() override;
    QString TakeNotice() override;
    bool Shared() const override { return true; }
    QString Unreached() const override { return serverError_; }

    // Sends every waiting download and report; false when something still waits (or the local
    // file could not be read), with Error() telling why.
    bool Send();
    // Downloads waiting here, for the history window's status and the tests.
    int WaitingCount();
    // Why the server was not used at the last try; empty when it was.
    const QString& ServerError() const { return serverError_; }

private:
    bool Fail(const QString& reason);

    std::unique_ptr<PostgresStore> server_;
    std::unique_ptr<SqliteStore> local_;
    QString error_;
    QString serverError_;
    QString notice_;
    QList<qint64> waiting_; // local keys the last Send() left waiting
    bool told_ = false; // told about the server in this outage
};

} // namespace zora
