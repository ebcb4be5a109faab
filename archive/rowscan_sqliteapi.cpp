/*
 * Runs a statement straight on the SQLite handle behind a Qt query: values are bound in order and
 * each row's columns reach the callback as views into SQLite's own memory, without a copy. The
 * statement is finalized on every return, and a failure carries SQLite's extended code and
 * message.
 */
#include "archive/rowscan.h"

#include "archive/sqlitehandle.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace zora {

std::optional<QSqlError> ScanSqliteRows(QSqlQuery& q, const QString& sql, const QVariantList& values,
                                        const std::function<void(const SqliteValue* row)>& row) {
    sqlite3* handle = SqliteHandle(q.driver());
    if (!handle)
        return SqliteFailure(SQLITE_MISUSE, QStringLiteral("a conexão não é de SQLite"));
    auto fail = [&] { return SqliteFailure(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle))); };
    sqlite3_stmt* raw = nullptr;
    // The length is the UTF-8 text's byte count, so SQLite needs no terminating nul.
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        return fail();
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    std::vector<QByteArray> bound; // kept alive until the statement is done
    // One slot per value, so the list never grows while bindings point into its arrays.
    bound.reserve(std::size_t(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        int rc;
        // A string goes in as text (its UTF-8), a byte array as a blob, with "" keeping a null
        // array from binding as NULL; any other value is bound as its integer.
        if (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QString) {
            bound.push_back(v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray());
            const QByteArray& b = bound.back();
            rc = v.typeId() == QMetaType::QString
                     ? sqlite3_bind_text(raw, i + 1, b.constData(), int(b.size()), SQLITE_STATIC)
                     : sqlite3_bind_blob(raw, i + 1, b.isNull() ? "" : b.constData(), int(b.size()), SQLITE_STATIC);
        } else {
            // Parameters count from 1: the first value is ?1.
            rc = sqlite3_bind_int64(raw, i + 1, v.toLongLong());
        }
        if (rc != SQLITE_OK)
            return fail();
    }
    const int columns = sqlite3_column_count(raw);
    std::vector<SqliteValue> out(static_cast<std::size_t>(columns));
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            SqliteValue& v = out[std::size_t(c)];
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_NULL:
                v = {SqliteValue::Type::Null, 0, {}};
                break;
            case SQLITE_INTEGER:
                v = {SqliteValue::Type::Integer, sqlite3_column_int64(raw, c), {}};
                break;
            case SQLITE_BLOB: {
                // The pointer is taken before the length, so the length counts the bytes that
                // pointer shows; a zero-length blob gives a null pointer and so an empty view.
                const void* b = sqlite3_column_blob(raw, c);
                v = {SqliteValue::Type::Bytes, 0,
                     QByteArrayView(static_cast<const char*>(b), sqlite3_column_bytes(raw, c))};
                break;
            }
            default: { // text, and a real number as its text
                const unsigned char* t = sqlite3_column_text(raw, c);
                v = {SqliteValue::Type::Bytes, 0,
                     QByteArrayView(reinterpret_cast<const char*>(t), sqlite3_column_bytes(raw, c))};
                break;
            }
            }
        }
        row(out.data());
    }
    // The loop also ends on an error or a busy database; only SQLITE_DONE means every row was
    // read.
    if (rc != SQLITE_DONE)
        return fail();
    return std::nullopt;
}

} // namespace zora
