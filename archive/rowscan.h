#pragma once
// The rows of a statement on a SQLite file's connection, each value as the file stores it. Two
// ways, chosen by the build as recordinsert.h's: through the connection's own SQLite statement,
// the values read in place without a copy (rowscan_sqliteapi.cpp; the chain's walk reads a
// million records this way), or through Qt's query (rowscan_qtsql.cpp). On the store's thread.

#include <QByteArrayView>
#include <QSqlError>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class QSqlQuery;

namespace zora {

struct SqliteValue {
    enum class Type { Null, Integer, Bytes } type = Type::Null;
    qint64 integer = 0;
    QByteArrayView bytes; // a blob, or a text's UTF-8 bytes; valid during the row's call only
};

// Runs `sql` with `values` bound in order (integers and byte strings) through the connection of
// `q` and hands every row's values to `row`. None when every row was read; else the failure,
// with SQLite's result code as its native code.
std::optional<QSqlError> ScanSqliteRows(QSqlQuery& q, const QString& sql, const QVariantList& values,
                                        const std::function<void(const SqliteValue* row)>& row);

} // namespace zora
