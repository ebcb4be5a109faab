#pragma once
// Pieces every store shares: the unique id of a download or report, a record's columns beside
// its raw bytes, and the values as the databases take and give them.

#include "records/downloadlog.h"
#include "records/testrecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace zora {

// A new random unique id in its text form (8-4-4-4-12 lower-case hex digits).
QString NewUid();

// The value in hundredths as the report's bands count it, from "d,ddd"; none unless digits.
std::optional<int> HundredthsOf(const QByteArray& valueText);

// A download's unique id, then its fields from `computer` to `announced` as both stores' writes
// take them: uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port,
// ident_answer, model, serial, software, hardware, total_answer, announced.
QVariantList DownloadFieldValues(const DownloadLog& log, const QString& uid);

// A report's path, time, size, SHA-256 and bytes, bound in that order.
QVariantList ReportValues(const ReportWrite& report);

// For a person reading a damaged piece's row: after how many records it came. The number itself
// is read back from its column records_before.
QString FaultNote(int recordsBefore);

// One record's columns beside its raw bytes, decoded by the report's own code.
struct ArchivedRecord {
    QByteArray number, kind, valueText, time, date, modeText;
    std::optional<int> hundredths; // the report's hundredths; none when the value is no number
};
// scratch is reused between calls so that no table is kept or reallocated per record.
ArchivedRecord DecodeForArchive(const QByteArray& raw, TestRecordTable& scratch);

// The SHA-256 of everything a download holds, laid out so that a database can make the same from
// its rows (PostgresStore): each value in the order of the columns below, a number as 8 bytes
// big-endian, a text (UTF-8) or a byte string after its length as such a number; then the count
// of records and each record (seq, raw, its columns, hundredths or -1), the count of damaged
// pieces and each piece (seq, offset, bytes, line errors, records before).
//   computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model,
//   serial, software, hardware, total_answer, announced, received, outcome, raw_stream
QByteArray ContentDigest(const DownloadLog& log);

// Qt binds a null byte array or string as SQL NULL; an empty text from the instrument is still
// a value.
inline QVariant BytesValue(const QByteArray& b) {
    return b.isNull() ? QVariant(QByteArray("")) : QVariant(b);
}
inline QVariant TextValue(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// Times are kept as milliseconds since the epoch, UTC; 0 for none.
inline qint64 MsOf(const QDateTime& t) {
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}
inline QDateTime UtcOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace zora
