/*
 * Runs a statement through Qt's query and hands each row to the callback as SqliteValues: integers
 * as numbers, every other non-null value as bytes.
 */
#include "archive/rowscan.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <vector>

namespace zora {

std::optional<QSqlError> ScanSqliteRows(QSqlQuery& q, const QString& sql, const QVariantList& values,
                                        const std::function<void(const SqliteValue* row)>& row) {
    // Set before the query runs, so Qt keeps no rows already walked.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return q.lastError();
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return q.lastError();
    const int columns = q.record().count();
    // One value and one buffer per column, reused for every row; a view points into `held` until
    // that column of the next row overwrites it.
    std::vector<SqliteValue> out(static_cast<std::size_t>(columns));
    std::vector<QByteArray> held(static_cast<std::size_t>(columns)); // the bytes the views show, for one row
    while (q.next()) {
        for (int c = 0; c < columns; ++c) {
            const QVariant v = q.value(c);
            SqliteValue& s = out[std::size_t(c)];
            if (v.isNull()) {
                s = {SqliteValue::Type::Null, 0, {}};
            } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                s = {SqliteValue::Type::Integer, v.toLongLong(), {}};
            } else {
                // A byte array keeps its bytes; text, and any other type such as a real number,
                // goes as its string's UTF-8.
                held[std::size_t(c)] = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
                s = {SqliteValue::Type::Bytes, 0, QByteArrayView(held[std::size_t(c)])};
            }
        }
        row(out.data());
    }
    // next() also returns false on an error, told apart from the end here.
    if (q.lastError().isValid())
        return q.lastError();
    return std::nullopt;
}

} // namespace zora
