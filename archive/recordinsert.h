#pragma once
// The record rows of one download, inserted inside the caller's transaction. Two ways, chosen
// by the build: on Linux the distribution's Qt driver uses the system's SQLite library, so the
// rows go through the connection's own SQLite statement (Qt's binding costs more per value than
// SQLite's whole insert); elsewhere Qt's driver may carry a private copy of SQLite, and the rows
// go through Qt's prepared statement. Main thread only (the store's thread).

#include "records/testrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QSqlDatabase;

namespace zora {

// One record's columns beside its raw bytes, decoded by the report's own code.
struct ArchivedRecord {
    QByteArray number, kind, valueText, time, date, modeText;
    std::optional<int> hundredths; // the report's hundredths; none when the value is no number
};
// scratch is reused between calls so that no table is kept or reallocated per record.
ArchivedRecord DecodeForArchive(const QByteArray& raw, TestRecordTable& scratch);

struct SqlFailure {
    int code = 0; // SQLite result code
    QString text;
};

bool InsertRecords(QSqlDatabase& db, qint64 download, const QList<QByteArray>& records, SqlFailure& failure);

} // namespace zora
