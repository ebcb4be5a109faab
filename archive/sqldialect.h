#pragma once
// What one database does differently under SqlArchiveStore, in the shape of Qt SQL's driver per
// database: how the connection is made and the layout brought up to date, how a transaction
// begins, the casts and the search inside statements, where a row's server stamp is, and its
// failures told as ArchiveErrors. The reading statements, the binding, the mapping of rows and
// the bounds of every transaction are the store's, once; how rows are written is each store's
// own (the file writes its rows and chain itself, the server through its functions).
//
// Threading: used by its store only, on the store's thread.

#include "archive/archiveerror.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <optional>

namespace zora {

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    // The archive the keys of this database belong to: this PC's file, or the shared server.
    virtual DownloadKey::Origin Origin() const = 0;

    // Qt's driver ("QSQLITE", "QPSQL").
    virtual QString Driver() const = 0;
    // What must hold before the connection opens (the file's folder), and the database's name
    // and connection options set on `db`.
    virtual std::optional<ArchiveError> BeforeOpen(QSqlDatabase& db) const = 0;
    // Once it is open: the connection's settings, then the layout made or brought up to date
    // (UpgradeLayout).
    virtual std::optional<ArchiveError> AfterOpen(QSqlDatabase& db) const = 0;

    // The layout's steps: step i brings it from version i to i + 1. Never edit a released step:
    // add one.
    virtual const QList<QStringList>& Layout() const = 0;
    // A step's statement as it runs here (the server's names its schema).
    virtual QString LayoutStatement(const QString& statement) const { return statement; }
    // Work of the program's own that ends the step to `version`, inside the upgrade's
    // transaction and through `q`; its failure, none when it went well.
    virtual std::optional<QSqlError> AfterStep(QSqlQuery& q, int version) const {
        static_cast<void>(q);
        static_cast<void>(version);
        return std::nullopt;
    }
    // The layout's version, read inside the upgrade's transaction so that no other program
    // upgrades meanwhile; none when a statement failed (its error in `q`).
    virtual std::optional<int> LayoutVersion(QSqlQuery& q) const = 0;
    // Notes that the layout is now at `version`; false with the error in `q`.
    virtual bool SetLayoutVersion(QSqlQuery& q, int version) const = 0;

    // The statements that begin a transaction that writes, and one that only reads a consistent
    // picture while others write. Both end with COMMIT or ROLLBACK.
    virtual QString BeginWrite() const = 0;
    virtual QString BeginRead() const = 0;

    // `expression` taken as the SQL type: Cast("?", "bigint") is a bound value of that type.
    virtual QString Cast(const QString& expression, const char* type) const = 0;
    // Where `needle` first stands in `haystack` (bytes or text) counted from 1; 0 when nowhere.
    virtual QString Position(const QString& needle, const QString& haystack) const = 0;

    // For a unique id met a second time: an expression of the SHA-256 that ContentDigest()
    // (storecommon.h) gives, made by the database from the rows it keeps for the download `d`
    // (the alias of a row of downloads). Empty where unique ids are never met twice.
    virtual QString ContentDigest(const QString& d) const = 0;
    // What the server set when the row `alias` reached it, as four columns: whether it stamped
    // it (0 or 1), the role, the time in milliseconds since the epoch and the address.
    virtual QString StampColumns(const QString& alias) const = 0;

    // A failure of the driver as the archive's error; `connected` is false while the connection
    // is being made.
    virtual ArchiveError Error(const QSqlError& e, bool connected) const = 0;
    // What the operator's words name: the file, or nothing for the server.
    virtual QString Subject() const = 0;

    // Makes the layout or brings it up to date in one transaction, one program at a time; a
    // layout of a newer program is left untouched and refused.
    std::optional<ArchiveError> UpgradeLayout(QSqlDatabase& db) const;

protected:
    ArchiveError Because(ArchiveError::Cause cause, const QString& detail = {}) const {
        return {ArchiveError::Kind::Failed, cause, Origin(), Subject(), detail};
    }
};

// Rolls back unless committed: a write that fails part-way leaves the archive as it was.
// Queries used inside are made before it, so that they are freed after the rollback. Commit only
// when every statement inside succeeded: a server answers the COMMIT of a failed transaction
// with a rollback that the driver takes for success.
class SqlTransaction {
public:
    explicit SqlTransaction(QSqlDatabase& db) : db_(db) {}
    ~SqlTransaction() {
        if (begun_ && !done_ && db_.isOpen())
            QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    bool Begin(const QString& statement) { return begun_ = Exec(statement); }
    bool Commit() { return done_ = Exec(QStringLiteral("COMMIT")); }
    // Why Begin or Commit failed.
    const QSqlError& error() const { return error_; }

private:
    bool Exec(const QString& statement) {
        QSqlQuery q(db_);
        if (q.exec(statement))
            return true;
        error_ = q.lastError();
        return false;
    }

    QSqlDatabase& db_;
    QSqlError error_;
    bool begun_ = false;
    bool done_ = false;
};

} // namespace zora
