#pragma once
// What the program writes to and reads from the instrument, as pure functions.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zora {

// Identification fields kept for the report header.
struct Identification {
    QByteArray model;    // reply characters 1-7
    QByteArray serial;   // 12-17
    QByteArray software; // 18-22
    QByteArray hardware; // 24-27 (one character shorter than the one shown)
};

// The four labels of the identification window, and the fields kept.
struct IdentificationView {
    QString model, serial, software, hardware; // label texts
    Identification kept;
};
IdentificationView CutIdentification(const QByteArray& reply);

// "hhmmddMMyyyy" from the clock's numeric fields, 24-hour, whatever the locale.
QByteArray BuildClockText(const QDateTime& now);

// PC clock as shown beside the instrument's: "hh:mm", three blanks, the short date.
QString PcClockText(const QDateTime& now);

// The record total from the first five characters of the answer to "D"; nothing when they
// are not five decimal digits.
std::optional<int> ParseRecordTotal(const QByteArray& reply);

// What follows the total's line in the same answer: the start of the record stream, for an
// instrument that does not pause after the total. The total's line ends at its first CR after
// the five digits (the LF after it is the framer's to skip); without a CR nothing follows.
QByteArray RecordStreamAfterTotal(const QByteArray& reply);

} // namespace zora
