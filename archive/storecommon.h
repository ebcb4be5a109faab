#pragma once
// Pieces both stores share: the unique id of a download or report, and the value of a test as
// the report's bands count it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace zora {

// A new random unique id in its text form (8-4-4-4-12 lower-case hex digits).
QString NewUid();

// The value in hundredths as the report's bands count it, from "d,ddd"; none unless digits.
std::optional<int> HundredthsOf(const QByteArray& valueText);

} // namespace zora
