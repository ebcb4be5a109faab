#pragma once
// Downloads to print and the poppler tools that read the PDF back: what the paper shows is
// judged from the file as any reader sees it, never from the painter's own bookkeeping.

#include "platform/cp1252.h"
#include "printing/printeddownload.h"
#include "records/testrecord.h"
#include "records/testreport.h"
#include "tools/simulator/memory.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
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

// The listing lines of the text report, their fields as the paper must show them, one line each:
// "N.Teste Valor Hora Data Modo" separated by single spaces (Modo may be empty).
inline QStringList reportRows(const QByteArray& report) {
    QStringList rows;
    for (QByteArray line : report.split('\n')) {
        line.chop(1); // CR
        if (!line.startsWith("   ") || !line.contains('\t'))
            continue;
        rows << cp1252::decode(line).replace(QLatin1Char('\t'), QLatin1Char(' ')).simplified();
    }
    return rows;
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

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

inline ToolRun runTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    ToolRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

// The text of one page (0: all), laid out as on paper, each line with its blanks simplified.
inline QStringList pdfText(const QString& pdf, int page = 0) {
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << pdf << QStringLiteral("-");
    const ToolRun r = runTool(QStringLiteral("pdftotext"), args);
    if (r.exitCode != 0)
        return {QStringLiteral("pdftotext failed")};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n')))
        lines << line.simplified();
    return lines;
}

// The lines of text that are rows of the listing, in the order the pages show them.
inline QStringList rowsShown(const QStringList& text, const QStringList& expected) {
    QSet<QString> wanted(expected.begin(), expected.end());
    QStringList shown;
    for (const QString& line : text) {
        if (wanted.contains(line))
            shown << line;
    }
    return shown;
}

inline int pdfPages(const QString& pdf) {
    const ToolRun r = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(r.out));
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace zora::test
