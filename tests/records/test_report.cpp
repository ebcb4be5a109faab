/*
 * Tests the text report built from a TestRecordTable, the statistics behind it, and saving the
 * report to disk. Records enter the table through recordText. BuildTestReport then turns a fixed
 * ReportHeader, the table and the announced total into CRLF-ended bytes, which are compared whole
 * against golden files or picked apart line by line. CountReportStatistics must yield the same
 * counts and percentages as the printed statistics. SaveReportFile is checked for exact bytes, for
 * readable failure reasons, and for leaving any earlier file whole when a write fails.
 */
#include "record_text.h"
#include "records/testrecord.h"
#include "records/testreport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace zora;
using zora::testing::recordText;

namespace {

// Reads a golden file from the ZORA_GOLDEN_DIR macro path. A missing file ends the whole run
// through qFatal instead of failing one test.
QByteArray golden(const char* name) {
    QFile f(QStringLiteral(ZORA_GOLDEN_DIR "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("golden file %s missing", name);
    return f.readAll();
}

// Fixed header values; the golden files must match them byte for byte.
ReportHeader header() {
    ReportHeader h;
    h.model = "ZR-2024";
    h.serial = "004217";
    h.software = "V3.02";
    h.hardware = "H1.1";
    h.dateText = "07/03/2026";
    h.timeText = "09:05:33";
    return h;
}

// The three tests of the golden report: a measured zero with no mode, a manual reading above
// 0,33 and a passive positive.
void fillThreeTests(TestRecordTable& table) {
    // Return values are not checked here, since numbers 1 to 3 in order are accepted. Record 2's
    // ';' number makes it manual, and "0340" gives it 34 hundredths, which is above 0,33.
    table.StoreRecord(1, recordText("00011", "1", "0000", "08:15", "05/03/26"));
    table.StoreRecord(2, recordText(";0012", "1", "0340", "08:20", "05/03/26"));
    table.StoreRecord(3, recordText("00013", "P", "0000", "09:01", "06/03/26"));
}

// Splitting lets QCOMPARE point at the first line that differs before any whole-byte comparison.
QList<QByteArray> lines(const QByteArray& text) {
    return text.split('\n');
}

// Labels in the order their statistics lines are expected. The non-ASCII letters are single-byte
// escapes so the labels match the report's raw bytes.
const QList<QByteArray> kStatLabels = {
    "      Testes Passivos: ",
    "      - Testes Passivos Positivos: ",
    "      - Testes Passivos Negativos: ",
    "      Testes feitos: ",
    "      - Testes feitos com valor zero: ",
    "      - Testes com valor acima de zero at\xE9 0,13: ",
    "      - Testes com valor entre 0,14 e 0,33: ",
    "      - Testes com valor acima de 0,33: ",
    "      Testes que foram recusados: ",
};

// For each label in turn, takes the text after the label on every line starting with it. chop(1)
// drops the '\r' left when CRLF lines are split on '\n'. A label found on no line adds nothing, so
// the list comes out shorter and the comparison fails.
QList<QByteArray> statValues(const QByteArray& report) {
    QList<QByteArray> out;
    for (const QByteArray& label : kStatLabels) {
        for (QByteArray line : report.split('\n')) {
            if (line.startsWith(label)) {
                line.chop(1);
                out << line.mid(label.size());
            }
        }
    }
    return out;
}

// Counts lines that begin with three spaces and contain a tab as test-listing lines. The indented
// statistics lines are expected to contain no tab.
int listingLines(const QByteArray& report) {
    int n = 0;
    for (const QByteArray& line : report.split('\n'))
        n += line.startsWith("   ") && line.contains('\t') ? 1 : 0;
    return n;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private slots:
    // Compares line by line first for a readable difference, then byte for byte, which also covers
    // every CR and the final line ending.
    void matchesGoldenReport() {
        TestRecordTable table;
        fillThreeTests(table);
        const QByteArray report = BuildTestReport(header(), table, 3);
        QCOMPARE(lines(report), lines(golden("three_tests.txt")));
        QCOMPARE(report, golden("three_tests.txt"));
    }

    // The PC's time read back from a report's header, the one part no download value gives;
    // none from a report of another date or from a file that is no report.
    void headerTimeReadBack_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("dateText");
        QTest::addColumn<QByteArray>("time"); // empty: none
        TestRecordTable table;
        fillThreeTests(table);
        // This local golden shadows the golden() helper for the rest of this function.
        const QByteArray golden = BuildTestReport(header(), table, 3);
        ReportHeader late = header();
        late.timeText = "23:59:59";
        QTest::newRow("golden report") << golden << QByteArray("07/03/2026") << QByteArray("09:05:33");
        QTest::newRow("another time") << BuildTestReport(late, table, 3) << QByteArray("07/03/2026")
                                      << QByteArray("23:59:59");
        // The date passed in must match the header's date; a matching time alone gives nothing.
        QTest::newRow("another date") << golden << QByteArray("08/03/2026") << QByteArray();
        // Cutting the text just before the time leaves a header that has no time to read back.
        QTest::newRow("header cut short") << golden.left(golden.indexOf("09:05")) << QByteArray("07/03/2026")
                                          << QByteArray();
        QTest::newRow("not a report") << QByteArray("a\r\nb\r\nc\r\nd\r\n") << QByteArray("07/03/2026")
                                      << QByteArray();
    }
    void headerTimeReadBack() {
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, dateText);
        QFETCH(QByteArray, time);
        // An empty expected time means HeaderTimeText must return no value.
        const std::optional<QByteArray> got = HeaderTimeText(report, dateText);
        QCOMPARE(got.has_value(), !time.isEmpty());
        if (got)
            QCOMPARE(*got, time);
    }

    void noTestsGivesHeaderAndZeroStatistics() {
        TestRecordTable table;
        // With a total of 0 the stored records must not appear, so the output matches the
        // empty-download golden file.
        fillThreeTests(table); // left from an earlier download: never read with a total of 0
        QCOMPARE(lines(BuildTestReport(header(), table, 0)), lines(golden("no_tests.txt")));
    }

    // The listing stops at the first missing record and the statistics are left out.
    void fewerReceivedThanAnnounced() {
        TestRecordTable table;
        fillThreeTests(table);
        const QByteArray full = golden("three_tests.txt");
        // "POSITIVO\r\n" is 10 bytes long, so the expected text runs through the third record's
        // line. With 5 announced and only 3 stored, nothing follows that line.
        const QByteArray listingOnly = full.left(full.indexOf("POSITIVO\r\n") + 10);
        QCOMPARE(BuildTestReport(header(), table, 5), listingOnly);
        // The same shortfall makes CountReportStatistics return no value.
        QVERIFY(!CountReportStatistics(table, 5));
    }

    // Each entry is one kind character followed by four value characters. Expected values follow
    // kStatLabels order as count(percent%), with the percent truncated: 2 of 3 gives 66 and 1 of 7
    // gives 14. In "ten tests", passive is 4 (three P plus one N) and measured is 5: "0000" is
    // zero, "0050" (5) and "0130" (13) are low, "0200" (20) is middle and "0400" (40) is high.
    void statistics_data() {
        QTest::addColumn<QList<QByteArray>>("kindsAndValues");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("ten tests") << QList<QByteArray>{"P0000", "P0000", "P0000", "N0000", "R0000",
                                                        "00000", "10050", "20130", "10200", "10400"}
                                   << 10
                                   << QList<QByteArray>{"4(40%)", "3(30%)", "1(10%)", "5(50%)", "1(10%)",
                                                        "2(20%)", "1(10%)", "1(10%)", "1(10%)"};
        QTest::newRow("2 of 3 truncated to 66")
            << QList<QByteArray>{"P0000", "P0000", "R0000"} << 3
            << QList<QByteArray>{"2(66%)", "2(66%)", "0(0%)", "0(0%)", "0(0%)",
                                 "0(0%)",  "0(0%)",  "0(0%)", "1(33%)"};
        QTest::newRow("1 of 7, unknown kinds count nowhere")
            << QList<QByteArray>{"N0000", "X0340", "X0000", "p0000", "30123", "F0000", " 0000"} << 7
            << QList<QByteArray>{"1(14%)", "0(0%)", "1(14%)", "0(0%)", "0(0%)",
                                 "0(0%)",  "0(0%)", "0(0%)",  "0(0%)"};
        QTest::newRow("values of 1,000 and more")
            << QList<QByteArray>{"11005", "21340", "00005"} << 3
            << QList<QByteArray>{"0(0%)", "0(0%)", "0(0%)",  "3(100%)", "1(33%)",
                                 "0(0%)", "0(0%)", "2(66%)", "0(0%)"};
        // "0a23" still counts as measured and is listed, but it falls in no band.
        QTest::newRow("damaged value listed, in no band")
            << QList<QByteArray>{"10a23", "10123"} << 2
            << QList<QByteArray>{"0(0%)",  "0(0%)", "0(0%)", "2(100%)", "0(0%)",
                                 "1(50%)", "0(0%)", "0(0%)", "0(0%)"};
        // "0 00" has a blank in its second character and gets no band, while "012A" is low and
        // "034?" is high.
        QTest::newRow("damaged fourth digit still banded")
            << QList<QByteArray>{"1012A", "00 00", "2034?"} << 3
            << QList<QByteArray>{"0(0%)",  "0(0%)", "0(0%)",  "3(100%)", "0(0%)",
                                 "1(33%)", "0(0%)", "1(33%)", "0(0%)"};
        // Only the first total records count; the two extra refusals appear nowhere.
        QTest::newRow("records beyond the total unlisted")
            << QList<QByteArray>{"P0000", "P0000", "R0000", "R0000"} << 2
            << QList<QByteArray>{"2(100%)", "2(100%)", "0(0%)", "0(0%)", "0(0%)",
                                 "0(0%)",   "0(0%)",   "0(0%)", "0(0%)"};
    }
    void statistics() {
        QFETCH(QList<QByteArray>, kindsAndValues);
        QFETCH(int, total);
        QFETCH(QList<QByteArray>, expected);
        TestRecordTable table;
        for (int i = 0; i < kindsAndValues.size(); ++i) {
            const QByteArray& kv = kindsAndValues.at(i);
            // Numbers are padded to five characters, so entry 0 becomes record 1 with number
            // "00001".
            table.StoreRecord(
                i + 1, recordText(QByteArray::number(i + 1).rightJustified(5, '0'), kv.left(1), kv.mid(1)));
        }
        const QByteArray report = BuildTestReport(header(), table, total);
        QCOMPARE(statValues(report), expected);
        // the figures a printed page and its chart show
        const std::optional<StatisticsFigures> figures = CountReportStatistics(table, total);
        QVERIFY(figures);
        QList<QByteArray> counted;
        for (const StatisticsLine& line : figures->lines)
            counted << QByteArray::number(line.count) + '(' + QByteArray::number(line.percent) + "%)";
        QCOMPARE(counted, expected);
        QCOMPARE(figures->downloadTotal, total);
        QVERIFY(report.contains("\r\nN\xFAmero total de testes: " + QByteArray::number(total) + "\r\n"));
        // Exactly one listing line per announced test.
        QCOMPARE(listingLines(report), total);
        // Building the report and counting the statistics leave the table unchanged.
        QCOMPARE(table.Count(), int(kindsAndValues.size()));
    }

    void saveWritesBytesAndCutsLongerFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("laudo.TXT"));
        {
            // A pre-existing 5000-byte file of 'x' that the save must fully replace.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(QByteArray(5000, 'x'));
        }
        const QByteArray bytes = golden("three_tests.txt");
        const SaveResult r = SaveReportFile(path, bytes);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.error.isEmpty());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);
        // Only the target file remains, hidden entries included, so the save leaves no side file
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("laudo.TXT")});
    }

    void saveFailureNamesReason_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("reason");
        // Reasons are Portuguese fragments, matched with contains against the error text.
        QTest::newRow("missing folder")
            << QStringLiteral("nao_existe/laudo.txt") << QStringLiteral("não existe");
        // stands for a read-only folder, which the tests' root user could write anyway
        QTest::newRow("parent is a file")
            << QStringLiteral("arquivo.txt/laudo.txt") << QStringLiteral("não é uma pasta");
        QTest::newRow("name of a folder") << QStringLiteral("pasta") << QStringLiteral("pasta com o nome");
    }
    void saveFailureNamesReason() {
        QFETCH(QString, relativePath);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder and a file with known contents, so that after each failure the test can check
        // both are untouched.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pasta")));
        {
            QFile f(dir.filePath(QStringLiteral("arquivo.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("anterior");
        }
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const SaveResult r = SaveReportFile(dir.filePath(relativePath), "relatorio\r\n");
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        // A failed save must create, remove or rename nothing in the directory.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QVERIFY(QDir(dir.filePath(QStringLiteral("pasta"))).isEmpty());
        QFile f(dir.filePath(QStringLiteral("arquivo.txt")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("anterior"));
    }

    // A write that runs out of room keeps the earlier report whole. The file size limit stands
    // for a full disk.
    void earlierFileKeptWhenWriteFails() {
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("laudo.txt"));
        const QByteArray earlier = golden("no_tests.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        SaveResult r;
        {
            // Guard that lowers the soft RLIMIT_FSIZE to 4096 bytes and ignores SIGXFSZ, so
            // writing past the limit fails with an error instead of the signal ending the process.
            // The destructor restores both the limit and the handler.
            struct LimitFileSize {
                rlimit saved{};
                void (*savedHandler)(int) = SIG_DFL;
                LimitFileSize() {
                    getrlimit(RLIMIT_FSIZE, &saved);
                    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
                    rlimit small = saved;
                    small.rlim_cur = 4096;
                    setrlimit(RLIMIT_FSIZE, &small);
                }
                ~LimitFileSize() {
                    setrlimit(RLIMIT_FSIZE, &saved);
                    std::signal(SIGXFSZ, savedHandler);
                }
            } limit;
            // 256 KiB, far above the 4096-byte limit.
            r = SaveReportFile(path, QByteArray(256 * 1024, 'r'));
        }
        // The guard's scope has closed, so the limit is lifted before the checks read the file
        // back.
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QStringLiteral("disco")), qPrintable(r.error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The earlier report must survive byte for byte after the failed write.
        QCOMPARE(f.readAll(), earlier);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("laudo.txt")});
#else
        // Without setrlimit there is no way here to force a write failure.
        QSKIP("needs a file size limit");
#endif
    }
};

// Runs the suite without a QApplication; the moc include supplies the meta-object for the private
// slots.
QTEST_APPLESS_MAIN(TestReport)
#include "test_report.moc"
