/*
 * Exercises TestRecordTable and DecodeRecord through Qt Test. Each case builds fixed-length record
 * text, either by hand or with recordText, stores it under a record number starting at 1, and
 * reads it back with At. The decode table sends one stored record per row through DecodeRecord and
 * checks categories, mode text, value text, hundredths and validity together. The other cases pin
 * the numbering rules: numbers run from 1 without gaps, storing the last number again replaces
 * that record, Clear empties the table, and thousands of records all stay readable.
 */
#include "record_text.h"
#include "records/testrecord.h"

#include <QTest>

using namespace zora;
using zora::testing::recordText;

// Registers Categories with Qt's metatype system so addColumn<Categories> and QFETCH can carry it
// as a data column.
Q_DECLARE_METATYPE(zora::Categories)

namespace {
// Short aliases so each data row can state its expected flag set, such as P | Pos, on one line.
constexpr auto P = TestCategory::PassiveTest;
constexpr auto Pos = TestCategory::PassivePositive;
constexpr auto Neg = TestCategory::PassiveNegative;
constexpr auto M = TestCategory::MeasuredTest;
constexpr auto Zero = TestCategory::ZeroValue;
constexpr auto Low = TestCategory::LowBand;
constexpr auto Mid = TestCategory::MiddleBand;
constexpr auto High = TestCategory::HighBand;
constexpr auto R = TestCategory::Refused;
} // namespace

class TestRecordTableSuite : public QObject {
    Q_OBJECT

private slots:
    // The wire text is 29 bytes and must equal kRecordLength. Expected layout traced from the
    // letters: Number is bytes 0–4 ("abcde"), LeadChar repeats byte 0, Kind is byte 6, Value bytes
    // 8–11, Time bytes 13–17 and Date bytes 19–26. Bytes 5, 7, 12 and 18 fall between fields, and
    // bytes 27–28 belong to no field checked here.
    void storeCutsFieldsByPosition() {
        // every position distinct, so a field cut one place off shows
        const QByteArray wire = "abcdefghijklmnopqrstuvwxyzABC";
        QCOMPARE(wire.size(), kRecordLength);
        TestRecordTable table;
        // StoreRecord returns false for a number it refuses; 1 is the number accepted first on an
        // empty table.
        QVERIFY(table.StoreRecord(1, wire));
        const TestRecord& r = table.At(1);
        QCOMPARE(r.Number, QByteArray("abcde"));
        QCOMPARE(r.LeadChar, QByteArray("a"));
        QCOMPARE(r.Kind, QByteArray("g"));
        QCOMPARE(r.Value, QByteArray("ijkl"));
        QCOMPARE(r.Time, QByteArray("nopqr"));
        QCOMPARE(r.Date, QByteArray("tuvwxyzA"));
    }

    // The first three columns feed recordText and the rest are the expected decode. Expected
    // hundredths are the first three value characters read as an integer, with the fourth ignored:
    // "0123" gives 12, "1340" gives 134 and "0005" gives 0. The bands these rows expect are 0 for
    // ZeroValue, 1–13 for LowBand, 14–33 for MiddleBand, and 34 and up for HighBand.
    void decode_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<Categories>("categories");
        QTest::addColumn<QByteArray>("modeText");
        QTest::addColumn<QByteArray>("valueText");
        QTest::addColumn<double>("hundredths");
        QTest::addColumn<bool>("valueValid");

        // An empty flag set, expected for kinds the decoder does not recognise.
        const Categories none;
        QTest::newRow("passive positive")
            << QByteArray("00001") << QByteArray("P") << QByteArray("0000") << (P | Pos)
            << QByteArray("POSITIVO") << QByteArray("0,000") << 0.0 << true;
        // A passive negative keeps its value in ValueText for display, while Hundredths stays 0.
        QTest::newRow("passive negative keeps value for display")
            << QByteArray("00002") << QByteArray("N") << QByteArray("0250") << (P | Neg)
            << QByteArray("NEGATIVO") << QByteArray("0,250") << 0.0 << true;
        // A refusal carries only the Refused flag, without PassiveTest.
        QTest::newRow("refused") << QByteArray("00003") << QByteArray("R") << QByteArray("0000")
                                 << Categories(R) << QByteArray("RECUSA") << QByteArray("0,000") << 0.0
                                 << true;
        // A number starting with ';' marks a manual test, yet a passive positive still shows
        // POSITIVO rather than MANUAL.
        QTest::newRow("manual positive says POSITIVO")
            << QByteArray(";0004") << QByteArray("P") << QByteArray("0000") << (P | Pos)
            << QByteArray("POSITIVO") << QByteArray("0,000") << 0.0 << true;
        // Manual and measured: "0123" gives 12 hundredths, so the low band, and mode text MANUAL.
        QTest::newRow("manual measured says MANUAL")
            << QByteArray(";0012") << QByteArray("1") << QByteArray("0123") << (M | Low)
            << QByteArray("MANUAL") << QByteArray("0,123") << 12.0 << true;
        // Kinds '0', '1' and '2' all count as measured, with empty ModeText. ValueText puts a
        // comma after the first character, so "0000" becomes "0,000".
        QTest::newRow("0000 zero") << QByteArray("00005") << QByteArray("0") << QByteArray("0000")
                                   << (M | Zero) << QByteArray() << QByteArray("0,000") << 0.0 << true;
        // "0005" truncates to 0 hundredths, so it lands in the zero band although the value is not
        // all zeros.
        QTest::newRow("0005 zero") << QByteArray("00006") << QByteArray("2") << QByteArray("0005")
                                   << (M | Zero) << QByteArray() << QByteArray("0,005") << 0.0 << true;
        QTest::newRow("0015 low") << QByteArray("00007") << QByteArray("1") << QByteArray("0015") << (M | Low)
                                  << QByteArray() << QByteArray("0,015") << 1.0 << true;
        // 13 is the last low value and 14 the first middle value.
        QTest::newRow("0135 low") << QByteArray("00008") << QByteArray("1") << QByteArray("0135") << (M | Low)
                                  << QByteArray() << QByteArray("0,135") << 13.0 << true;
        QTest::newRow("0140 middle") << QByteArray("00009") << QByteArray("1") << QByteArray("0140")
                                     << (M | Mid) << QByteArray() << QByteArray("0,140") << 14.0 << true;
        // 33 is the last middle value and 34 the first high value.
        QTest::newRow("0339 middle") << QByteArray("00010") << QByteArray("1") << QByteArray("0339")
                                     << (M | Mid) << QByteArray() << QByteArray("0,339") << 33.0 << true;
        QTest::newRow("0340 high") << QByteArray("00011") << QByteArray("1") << QByteArray("0340")
                                   << (M | High) << QByteArray() << QByteArray("0,340") << 34.0 << true;
        QTest::newRow("0999 high") << QByteArray("00012") << QByteArray("0") << QByteArray("0999")
                                   << (M | High) << QByteArray() << QByteArray("0,999") << 99.0 << true;
        // The leading character counts toward the hundredths: "1005" reads as 100 and "1340" as
        // 134, both high.
        QTest::newRow("1005 high, not zero")
            << QByteArray("00013") << QByteArray("1") << QByteArray("1005") << (M | High) << QByteArray()
            << QByteArray("1,005") << 100.0 << true;
        QTest::newRow("1340 high, not low")
            << QByteArray("00014") << QByteArray("2") << QByteArray("1340") << (M | High) << QByteArray()
            << QByteArray("1,340") << 134.0 << true;
        // An unknown kind gets no flags and 0 hundredths, but its value text is still built and
        // valueValid stays true.
        QTest::newRow("unknown kind") << QByteArray("00015") << QByteArray("X") << QByteArray("0340") << none
                                      << QByteArray() << QByteArray("0,340") << 0.0 << true;
        // Kind matching is exact, so "p" does not count as "P".
        QTest::newRow("kind is case-sensitive")
            << QByteArray("00016") << QByteArray("p") << QByteArray("0000") << none << QByteArray()
            << QByteArray("0,000") << 0.0 << true;
        // The ';' number alone gives MANUAL, even when the kind is unknown.
        QTest::newRow("unknown kind, manual")
            << QByteArray(";0017") << QByteArray("3") << QByteArray("0340") << none << QByteArray("MANUAL")
            << QByteArray("0,340") << 0.0 << true;
        // A non-digit among the first three value characters leaves only MeasuredTest, with no
        // band, 0 hundredths and valueValid false.
        QTest::newRow("letter in value: no band")
            << QByteArray("00018") << QByteArray("1") << QByteArray("0a23") << Categories(M) << QByteArray()
            << QByteArray("0,a23") << 0.0 << false;
        QTest::newRow("blank in value: no band")
            << QByteArray("00019") << QByteArray("0") << QByteArray("0 5 ") << Categories(M) << QByteArray()
            << QByteArray("0, 5 ") << 0.0 << false;
        // The fourth character is not checked: "012A" still reads as 12 (low) and "034 " as 34
        // (high).
        QTest::newRow("letter as fourth digit: banded by the first three")
            << QByteArray("00021") << QByteArray("1") << QByteArray("012A") << (M | Low) << QByteArray()
            << QByteArray("0,12A") << 12.0 << true;
        QTest::newRow("blank as fourth digit, high band")
            << QByteArray("00022") << QByteArray("0") << QByteArray("034 ") << (M | High) << QByteArray()
            << QByteArray("0,34 ") << 34.0 << true;
        // A sign in the first position is treated as a non-digit like any other.
        QTest::newRow("non-digit first digit: no band")
            << QByteArray("00020") << QByteArray("2") << QByteArray("-340") << Categories(M) << QByteArray()
            << QByteArray("-,340") << 0.0 << false;
    }
    void decode() {
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, value);
        QFETCH(Categories, categories);
        QFETCH(QByteArray, modeText);
        QFETCH(QByteArray, valueText);
        QFETCH(double, hundredths);
        QFETCH(bool, valueValid);

        TestRecordTable table;
        // recordText builds full-length record text from the number, kind and value, with the
        // other fields left to its defaults.
        QVERIFY(table.StoreRecord(1, recordText(number, kind, value)));
        TestRecord& r = table.At(1);
        // DecodeRecord fills the derived fields of the stored record in place, which is why r is a
        // non-const reference.
        DecodeRecord(r);
        // Compared as plain integers so a single QCOMPARE checks the whole flag set.
        QCOMPARE(r.categories.toInt(), categories.toInt());
        QCOMPARE(r.ModeText, modeText);
        QCOMPARE(r.ValueText, valueText);
        QCOMPARE(r.Hundredths, hundredths);
        QCOMPARE(r.valueValid, valueValid);
    }

    // A second download in the same run starts again at 1 and nothing of the first stays readable.
    void secondDownloadStartsAtOne() {
        TestRecordTable table;
        for (int n = 1; n <= 3; ++n)
            QVERIFY(table.StoreRecord(n, recordText("0000" + QByteArray::number(n), "1", "0123")));
        // Clear is what lets numbering restart at 1 for the next download.
        table.Clear();
        QCOMPARE(table.Count(), 0);
        QVERIFY(!table.Received(1));
        QVERIFY(table.StoreRecord(1, recordText("00009", "P", "0000")));
        QCOMPARE(table.Count(), 1);
        QVERIFY(table.Received(1));
        QVERIFY(!table.Received(2));
        // Number 0 never counts as received, even when records are present.
        QVERIFY(!table.Received(0));
        QCOMPARE(table.At(1).Number, QByteArray("00009"));
    }

    void numbersMustBeConsecutive() {
        TestRecordTable table;
        // Both 0 and a gap, such as 2 on an empty table, are refused, and nothing is stored.
        QVERIFY(!table.StoreRecord(0, recordText("00001", "1", "0123")));
        QVERIFY(!table.StoreRecord(2, recordText("00002", "1", "0123")));
        QCOMPARE(table.Count(), 0);
        QVERIFY(table.StoreRecord(1, recordText("00001", "1", "0123")));
        // Storing the current last number again replaces that record instead of adding one: Count
        // stays 1 and At(1) shows the newer Number.
        QVERIFY(table.StoreRecord(1, recordText("00007", "1", "0123")));
        QCOMPARE(table.Count(), 1);
        QCOMPARE(table.At(1).Number, QByteArray("00007"));
    }

    // More than the instrument's usual 5000 tests are all kept, in order.
    void keepsEveryRecordBeyond5000() {
        TestRecordTable table;
        const int total = 6001;
        // rightJustified(5, '0') pads, for example, 5000 to "05000" to fill the five-character
        // Number field.
        for (int n = 1; n <= total; ++n)
            QVERIFY(
                table.StoreRecord(n, recordText(QByteArray::number(n).rightJustified(5, '0'), "1", "0123")));
        QCOMPARE(table.Count(), total);
        // Numbering continues past 5000 with no cap.
        QCOMPARE(table.At(5000).Number, QByteArray("05000"));
        QCOMPARE(table.At(5001).Number, QByteArray("05001"));
        QCOMPARE(table.At(total).Number, QByteArray("06001"));
    }
};

// Runs the suite without creating a QApplication; the moc include supplies the meta-object for the
// private slots.
QTEST_APPLESS_MAIN(TestRecordTableSuite)
#include "test_record_table.moc"
