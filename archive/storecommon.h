#pragma once
// Pieces every store shares: the unique id of a download or report, a record's columns beside
// its raw bytes, and the values as the databases take and give them.

#include "records/testrecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace zora {

// A new random unique id in its text form (8-4-4-4-12 lower-case hex digits).
QString NewUid();

// The value in hundredths as the report's bands count it, from "d,ddd"; none unless digits.
std::optional<int> HundredthsOf(const QByteArray& valueText);

// One record's columns beside its raw bytes, decoded by the report's own code.
struct ArchivedRecord {
    QByteArray number, kind, valueText, time, date, modeText;
    std::optional<int> hundredths; // the report's hundredths; none when the value is no number
};
// scratch is reused between calls so that no table is kept or reallocated per record.
ArchivedRecord DecodeForArchive(const QByteArray& raw, TestRecordTable& scratch);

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
