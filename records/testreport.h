#pragma once
// The text of the test report and its file. The report is Windows-1252 with CR LF line ends; the
// save dialog, the closing messages and the session values stay with the session controller.
// Main thread only.

#include "records/testrecord.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace zora {

struct ReportHeader {
    // The instrument's identification as received: 7, 6, 5 and 4 characters, or shorter.
    QByteArray model, serial, software, hardware;
    QByteArray dateText; // the operator's date as typed, dd/mm/yyyy
    QByteArray timeText; // the PC's time in the long time format, hh:mm:ss
};

// Header, one line per announced record and the statistics. Lists records 1 to downloadTotal,
// decoding each; stops at the first one not received, and then leaves the statistics out.
// Records beyond downloadTotal stay in the table unlisted. Percentages are of downloadTotal,
// truncated.
QByteArray BuildTestReport(const ReportHeader& h, TestRecordTable& table, int downloadTotal);

// The PC's time as it stands in the header of a report built for `dateText`, the one part of a
// report that none of its download's values gives; none when the header's fourth line does not
// begin as BuildTestReport begins it.
std::optional<QByteArray> HeaderTimeText(const QByteArray& report, const QByteArray& dateText);

// The statistics section exactly as BuildTestReport prints it (from its leading blank line);
// empty when a listed record is missing and the report leaves the statistics out.
QByteArray BuildReportStatistics(TestRecordTable& table, int downloadTotal);

// One counter of the statistics section with the line the report prints for it.
struct StatisticsLine {
    TestCategory category = TestCategory::PassiveTest;
    qint64 count = 0;
    qint64 percent = 0; // of the download total, truncated
    QByteArray text;    // the report's line without its line end, Windows-1252
};

// The figures the statistics section is printed from, for those who show them otherwise (a
// printed page, a chart): both report functions above print exactly these.
struct StatisticsFigures {
    int downloadTotal = 0;
    QByteArray totalText;                // the report's "Número total de testes: " line
    std::array<StatisticsLine, 9> lines; // in the report's order, passive first, refused last
};

// Counts the records the report lists; nullopt when one of them is missing and the report
// leaves the statistics out.
std::optional<StatisticsFigures> CountReportStatistics(TestRecordTable& table, int downloadTotal);

struct SaveResult {
    bool ok = false;
    QString error; // why the file was not saved, in Portuguese, when !ok
};

// Writes the bytes to a temporary file beside path and puts it in place only when it is
// complete, so an earlier file of that name is either replaced whole or left as it was.
SaveResult SaveReportFile(const QString& path, const QByteArray& bytes);

} // namespace zora
