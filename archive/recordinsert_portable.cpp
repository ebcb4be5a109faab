/*
 * Inserts one download's records through a Qt prepared statement on the given connection, one row
 * per record, and on the first failure fills `failure` with the driver's native code and message
 * and returns false.
 */
#include "archive/recordinsert.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zora {

namespace {
QVariant blob(const QByteArray& b) {
    // A null array is replaced by an empty one, so each bytes column is bound a non-null array.
    return b.isNull() ? QVariant(QByteArray("")) : QVariant(b);
}
} // namespace

bool InsertRecords(QSqlDatabase& db, qint64 download, const QList<QByteArray>& records, SqlFailure& failure) {
    QSqlQuery r(db);
    auto fail = [&] {
        failure = {r.lastError().nativeErrorCode().toInt(), r.lastError().text()};
        return false;
    };
    if (!r.prepare(QStringLiteral("INSERT INTO records (download_id, seq, raw, number, kind, value_text, time,"
                                  " date, mode_text, hundredths) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return fail();
    TestRecordTable scratch;
    for (int i = 0; i < records.size(); ++i) {
        const ArchivedRecord row = DecodeForArchive(records.at(i), scratch);
        r.bindValue(0, download);
        // seq counts from 1: the third record in the list gets 3.
        r.bindValue(1, i + 1);
        r.bindValue(2, blob(records.at(i)));
        r.bindValue(3, blob(row.number));
        r.bindValue(4, blob(row.kind));
        r.bindValue(5, blob(row.valueText));
        r.bindValue(6, blob(row.time));
        r.bindValue(7, blob(row.date));
        r.bindValue(8, blob(row.modeText));
        r.bindValue(9, row.hundredths ? QVariant(*row.hundredths) : QVariant(QMetaType(QMetaType::Int)));
        // The first failing row ends the loop; rows already inserted are left to the caller's
        // transaction.
        if (!r.exec())
            return fail();
    }
    return true;
}

} // namespace zora
