/*
 * Inserts one download's records through the caller's own Qt query, and reports defensive mode as
 * on because this build reaches no SQLite call.
 */
#include "archive/recordinsert.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zora {

// Qt's own copy of SQLite exports nothing to call.
std::optional<QSqlError> MakeSqliteDefensive(const QSqlDatabase&) {
    return std::nullopt;
}

std::optional<QSqlError> InsertSqliteRecords(QSqlQuery& r, qint64 download,
                                             const QList<QByteArray>& records) {
    // Preparing replaces whatever statement `r` held, so its error is the one returned.
    if (!r.prepare(QStringLiteral("INSERT INTO records (download_id, seq, raw, number, kind, value_text, time,"
                                  " date, mode_text, hundredths) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return r.lastError();
    TestRecordTable scratch;
    for (int i = 0; i < records.size(); ++i) {
        const ArchivedRecord row = DecodeForArchive(records.at(i), scratch);
        r.bindValue(0, download);
        r.bindValue(1, i + 1);
        // The whole record goes in as `raw`, beside the fields decoded from it.
        r.bindValue(2, BytesValue(records.at(i)));
        r.bindValue(3, BytesValue(row.number));
        r.bindValue(4, BytesValue(row.kind));
        r.bindValue(5, BytesValue(row.valueText));
        r.bindValue(6, BytesValue(row.time));
        r.bindValue(7, BytesValue(row.date));
        r.bindValue(8, BytesValue(row.modeText));
        r.bindValue(9, row.hundredths ? QVariant(*row.hundredths) : QVariant(QMetaType(QMetaType::Int)));
        // The first failing row ends the loop with the query's error; earlier rows stay in the
        // caller's transaction.
        if (!r.exec())
            return r.lastError();
    }
    return std::nullopt;
}

} // namespace zora
