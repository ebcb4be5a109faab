#pragma once
// Builds the 29 characters of one record as the instrument sends it.

#include <QByteArray>

namespace zora::testing {

inline QByteArray recordText(const QByteArray& number, const QByteArray& kind, const QByteArray& value,
                             const QByteArray& time = "08:15", const QByteArray& date = "05/03/26") {
    Q_ASSERT(number.size() == 5 && kind.size() == 1 && value.size() == 4 && time.size() == 5 &&
             date.size() == 8);
    return number + ' ' + kind + ' ' + value + ' ' + time + ' ' + date + "\r\n";
}

} // namespace zora::testing
