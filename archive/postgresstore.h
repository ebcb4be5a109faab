#pragma once
// The archive on a PostgreSQL server, shared by the PCs of a department. The program creates and
// upgrades its layout itself when it connects as the owner role (a version table, under an
// advisory lock tried for a bounded time, so that two PCs starting at once do it once and a lock
// held elsewhere is a message, not a hang). A PC writes only through the owner's functions: the
// server sets a row's number, its time of arrival, the role that sent it and from where, the
// SHA-256 of the stream and of every report, and the row's entry in the chain (chain.h), under
// the lock of the chain's head; what the PC sends (its name, user, clock times) is kept as it
// declared it. Everything else is read. A download or report whose unique id the server has
// already is kept once: sending it again changes nothing; a download whose unique id the server
// keeps for different content is refused (UidConflict). Every connection bounds its statements
// and its lock waits; one that fails is dropped and made again at the next use; settings
// refused when read (serversettings.h) are never used.
//
// Threading: as SqlArchiveStore.

#include "archive/serversettings.h"
#include "archive/sqlarchivestore.h"

#include <functional>

namespace zora {

class PostgresStore final : public SqlArchiveStore {
public:
    struct Options {
        // Runs inside a download's transaction before its commit (tests cut the line there).
        std::function<void()> beforeCommit;
        // How long the layout's set-up tries for its lock before it gives up.
        int layoutWaitMs = 10000;
    };
    explicit PostgresStore(ServerSettings settings) : PostgresStore(std::move(settings), Options{}) {}
    PostgresStore(ServerSettings settings, Options options);

    const ServerSettings& settings() const { return settings_; }
    // Why the settings are never used (a value of zora.ini refused); none when they are fine.
    std::optional<ArchiveError> Refused() const;
    int layoutWaitMs() const { return layoutWaitMs_; }

    ArchiveResult<DownloadKey> AddDownload(const DownloadLog& log) override;
    ArchiveStatus AddReport(const DownloadKey& download, const ReportWrite& report) override;
    // Sends a report of a download the server has, under the report's own unique id; a report
    // it has already is left as it is.
    ArchiveStatus UploadReport(const QString& uid, const QString& downloadUid, const QString& computer,
                               const ReportWrite& report);
    QString ServerName() const override;
    std::unique_ptr<IArchiveStore> Another() const override;

protected:
    std::optional<ArchiveError> RowDigests(QSqlQuery& q, QList<ChainRow>& rows) override;

private:
    ArchiveStatus SendReport(const QString& uid, std::optional<qint64> download, const QString& downloadUid,
                             const QString& computer, const ReportWrite& report);

    ServerSettings settings_;
    int layoutWaitMs_;
};

} // namespace zora
