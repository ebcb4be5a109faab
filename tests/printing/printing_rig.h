#pragma once
// Downloads to print, and their text report's rows and figures as the paper must show them.

#include "platform/cp1252.h"
#include "printing/printeddownload.h"
#include "records/testrecord.h"
#include "records/testreport.h"
#include "support/pdftext.h"
#include "tools/simulator/memory.h"

#include <QCryptographicHash>
#include <QTest>

namespace zora::test {

// A download of count generated records (every kind, manual tests, every band) of which the
// instrument announced `announced`, kept complete on a named PC.
inline DownloadLog downloadLog(int count, int announced, std::uint64_t seed = 7) {
    DownloadLog log;
    log.startedUtc = QDateTime(QDate(2026, 3, 7), QTime(12, 5, 33), Qt::UTC);
    log.endedUtc = log.startedUtc.addSecs(160);
    log.utcOffsetSeconds = -3 * 3600;
    log.dateTyped = QStringLiteral("07/03/2026");
    log.portName = QStringLiteral("/dev/ttyUSB0");
    log.model = "ZR-2024";
    log.serial = "004217";
    log.software = "V3.02";
    log.hardware = "H1.1";
    log.announced = announced;
    log.outcome = count >= announced ? DownloadOutcome::Complete : DownloadOutcome::FewerThanAnnounced;
    for (const std::string& r : sim::generateRecords(seed, std::size_t(count)))
        log.records << QByteArray(r.data(), qsizetype(r.size()));
    log.computer = QStringLiteral("PC-BALCAO-2");
    log.uid = QStringLiteral("5f0c2a");
    return log;
}

// The text report of the download as the program builds it.
inline QByteArray textReport(const DownloadLog& log) {
    ReportHeader h{log.model, log.serial, log.software, log.hardware, cp1252::fromLiteral(log.dateTyped),
                   "09:08:13"};
    TestRecordTable table = RecordTableOf(log.records);
    return BuildTestReport(h, table, log.announced);
}

inline PrintedDownload printed(const DownloadLog& log) {
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(textReport(log), QCryptographicHash::Sha256).toHex());
    return PrintedDownloadOf(log, sha, QStringLiteral("descarga nº 42 do histórico deste computador"));
}

// The statistics section as the text report prints it, its lines trimmed: every figure the paper
// must show. Empty when the report leaves the statistics out.
inline QStringList reportStatistics(const DownloadLog& log) {
    TestRecordTable table = RecordTableOf(log.records);
    QStringList lines;
    for (const QByteArray& line : BuildReportStatistics(table, log.announced).split('\n')) {
        const QString text = cp1252::decode(line).trimmed();
        const bool rule = text.count(QLatin1Char('-')) == text.size();
        if (!rule && text != QStringLiteral("Estatísticas"))
            lines << text;
    }
    return lines;
}

} // namespace zora::test
