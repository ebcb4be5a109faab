/*
 * Works on the SQLite handle behind a Qt connection: it turns on defensive mode and checks that it
 * took, and inserts a download's records through one prepared statement stepped once per record,
 * failures carrying SQLite's extended code and message.
 */
#include "archive/recordinsert.h"

#include "archive/sqlitehandle.h"

#include <QSqlDatabase>

#include <memory>

namespace zora {

std::optional<QSqlError> MakeSqliteDefensive(const QSqlDatabase& db) {
    sqlite3* handle = SqliteHandle(db.driver());
    // A driver that yields no SQLite handle is not a SQLite connection, reported as misuse.
    if (!handle)
        return SqliteFailure(SQLITE_MISUSE, QStringLiteral("a conexão não é de SQLite"));
    int on = 0;
    // The call writes the setting in force back into `on`; a success code with `on` still 0 is
    // reported as SQLITE_ERROR, so the failure never carries SQLITE_OK.
    if (const int rc = sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
        rc != SQLITE_OK || on != 1)
        return SqliteFailure(rc != SQLITE_OK ? rc : SQLITE_ERROR,
                             QStringLiteral("modo defensivo do SQLite não ativado"));
    return std::nullopt;
}

std::optional<QSqlError> InsertSqliteRecords(QSqlQuery& q, qint64 download,
                                             const QList<QByteArray>& records) {
    sqlite3* handle = SqliteHandle(q.driver());
    if (!handle)
        return SqliteFailure(SQLITE_MISUSE, QStringLiteral("a conexão não é de SQLite"));
    auto fail = [&] {
        return SqliteFailure(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)));
    };
    sqlite3_stmt* raw = nullptr;
    const char* sql = "INSERT INTO records (download_id, seq, raw, number, kind, value_text, time, date,"
                      " mode_text, hundredths) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK)
        return fail();
    // Finalizes the statement on every return, the failing ones included.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    // the bytes stay in place until the row is stepped: the record in the list, the fields in
    // `row`, replaced only after the statement was reset
    auto bytes = [raw](int column, const QByteArray& b) {
        // A null pointer would bind SQL NULL, so a null array is bound as "" with length 0, a
        // zero-length blob.
        return sqlite3_bind_blob(raw, column, b.isNull() ? "" : b.constData(), int(b.size()), SQLITE_STATIC);
    };
    TestRecordTable scratch;
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray& record = records.at(i);
        const ArchivedRecord row = DecodeForArchive(record, scratch);
        int rc = sqlite3_bind_int64(raw, 1, download);
        // SQLITE_OK is 0, so the OR is 0 only when every bind succeeded; the message is read from
        // the handle.
        rc |= sqlite3_bind_int(raw, 2, i + 1);
        rc |= bytes(3, record);
        rc |= bytes(4, row.number);
        rc |= bytes(5, row.kind);
        rc |= bytes(6, row.valueText);
        rc |= bytes(7, row.time);
        rc |= bytes(8, row.date);
        rc |= bytes(9, row.modeText);
        rc |= row.hundredths ? sqlite3_bind_int(raw, 10, *row.hundredths) : sqlite3_bind_null(raw, 10);
        if (rc != SQLITE_OK || sqlite3_step(raw) != SQLITE_DONE)
            return fail();
        // Makes the statement ready to step again; every parameter is bound anew in the next pass.
        sqlite3_reset(raw);
    }
    return std::nullopt;
}

} // namespace zora
