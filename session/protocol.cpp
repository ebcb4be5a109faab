/*
 * Cuts the instrument's identification reply into window labels and kept fields, formats the PC
 * clock for sending and for showing, and reads the record total and what follows it from the
 * answer to "D". Each function works only on its arguments.
 */
#include "protocol.h"

#include "platform/cp1252.h"

#include <QLocale>

namespace zora {

IdentificationView CutIdentification(const QByteArray& reply) {
    // positions count from 1; a short reply gives only the characters that are there
    auto cut = [&](int from, int length) { return reply.mid(from - 1, length); };
    IdentificationView v;
    // cut(12, 6) is reply.mid(11, 6), the characters 12-17 counted from 1.
    v.kept = {cut(1, 7), cut(12, 6), cut(18, 5), cut(24, 4)};
    v.model = QStringLiteral("Modelo ......................: ") + cp1252::decode(cut(1, 7));
    v.serial = QStringLiteral("Numero de Série ...........: ") + cp1252::decode(cut(12, 6));
    v.software = QStringLiteral("Software versão ...........: ") + cp1252::decode(cut(18, 5));
    v.hardware = QStringLiteral("Hardware versão ..........: ") + cp1252::decode(cut(24, 5));
    return v;
}

QByteArray BuildClockText(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    // Each field is zero-padded, so for four-digit years the text is always twelve characters.
    return QStringLiteral("%1%2%3%4%5")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .toLatin1();
}

QString PcClockText(const QDateTime& now) {
    return now.time().toString(QStringLiteral("hh:mm")) + QStringLiteral("   ") +
           QLocale::system().toString(now.date(), QLocale::ShortFormat);
}

std::optional<int> ParseRecordTotal(const QByteArray& reply) {
    // A reply such as "123" is too short to hold the total.
    if (reply.size() < 5)
        return std::nullopt;
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        const char c = reply.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        // "00042" gives 42; five digits cap the total at 99999.
        total = total * 10 + (c - '0');
    }
    return total;
}

QByteArray RecordStreamAfterTotal(const QByteArray& reply) {
    // "00003\r\nAB" gives "\nAB".
    const qsizetype cr = reply.indexOf('\r', 5);
    return cr < 0 ? QByteArray() : reply.mid(cr + 1);
}

} // namespace zora
