/*
 * Builds a finished DownloadLog by hand, shaped as the session logs one from an instrument, so
 * archive tests and the writer programs can store downloads without a line or simulator. Only the
 * record count, the serial and the start time vary between calls.
 */
#pragma once
// Downloads to archive, made up without an instrument.

#include "records/downloadlog.h"
#include "support/wirerecord.h"

#include <QString>

namespace zora::test {

// A complete download of `records` tests from the instrument with this serial number.
inline DownloadLog makeDownload(int records, const QByteArray& serial = "000001",
                                const QDateTime& startedUtc = QDateTime(QDate(2031, 3, 3), QTime(12, 5, 7), Qt::UTC)) {
    static const char kinds[] = {'P', 'N', 'R', '0', '1', '2'};
    DownloadLog log;
    log.startedUtc = startedUtc;
    log.endedUtc = startedUtc.addSecs(90);
    log.utcOffsetSeconds = -3 * 3600;
    log.dateTyped = QStringLiteral("03/03/2031");
    log.portName = QStringLiteral("/dev/ttyUSB0");
    log.identAnswer = "SIMULAD SN:" + serial + "V1.00 H1.00\r\n";
    log.model = "SIMULAD";
    log.serial = serial;
    log.software = "V1.00";
    // "H1.0" is the first four characters of the "H1.00" in identAnswer.
    log.hardware = "H1.0";
    log.totalAnswer = QByteArray::number(records).rightJustified(5, '0') + "\r\n";
    log.announced = records;
    log.outcome = DownloadOutcome::Complete;
    log.rawStream = "\r\n:N000000";
    for (int i = 1; i <= records; ++i) {
        // Record i gets value (i*37)%1000 padded to four digits and kind kinds[i%6]: i=1 gives
        // "0037" with 'N', and i=30 gives "0110" with 'P'.
        const QByteArray value = QByteArray::number((i * 37) % 1000).rightJustified(4, '0');
        const QByteArray r = wireRecord(i, kinds[i % 6], value.constData());
        log.records.append(r);
        log.rawStream += r;
    }
    log.rawStream += "FIM\r\n";
    return log;
}

} // namespace zora::test
