#pragma once
// A 29-byte record as the instrument sends it.

#include <QByteArray>
#include <QString>

namespace zora::test {

inline QByteArray wireRecord(int n, char kind, const char* value, const char* tail = "\r\n") {
    return QStringLiteral("%1 %2 %3 08:15 05/03/26")
               .arg(n, 5, 10, QLatin1Char('0'))
               .arg(QLatin1Char(kind))
               .arg(QLatin1String(value))
               .toLatin1() +
           QByteArray(tail);
}

} // namespace zora::test
