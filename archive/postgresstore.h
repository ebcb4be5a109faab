#pragma once
// The archive on a PostgreSQL server, shared by the PCs of a department. The program creates and
// upgrades its layout itself (a version table, under an advisory lock so that two PCs starting at
// once do it once), and then only inserts and reads: a role with SELECT and INSERT on the tables
// is all it needs once the layout is there. A download or report whose unique id the server has
// already is kept once: sending it again changes nothing; a download whose unique id the server
// keeps for different content is refused (UidConflict). A connection that fails is dropped and
// made again at the next use; settings refused when read (serversettings.h) are never used.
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
    };
    explicit PostgresStore(ServerSettings settings) : PostgresStore(std::move(settings), Options{}) {}
    PostgresStore(ServerSettings settings, Options options);

    const ServerSettings& settings() const { return settings_; }
    // Why the settings are never used (a value of zora.ini refused); none when they are fine.
    std::optional<ArchiveError> Refused() const;

    // Sends a report of a download the server has, under the report's own unique id; a report
    // it has already is left as it is.
    ArchiveStatus UploadReport(const QString& uid, const QString& downloadUid, const QString& computer,
                               const ReportWrite& report);

private:
    ServerSettings settings_;
};

} // namespace zora
