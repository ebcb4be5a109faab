/*
 * Cuts 29-byte wire records into fixed-position fields, stores them as consecutive table rows, and
 * decodes a stored row into report texts and statistics categories. StoreRecord only slices the
 * record. DecodeRecord must run afterwards before ModeText, ValueText or categories mean anything.
 * RecordTableOf rebuilds a table from a list of records in their order.
 */
#include "records/testrecord.h"

namespace zora {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(const QByteArray& text) {
    for (char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

Categories valueBand(int hundredths) {
    if (hundredths == 0)
        return TestCategory::ZeroValue;
    if (hundredths <= 13)
        return TestCategory::LowBand;
    if (hundredths <= 33)
        return TestCategory::MiddleBand;
    return TestCategory::HighBand;
}

} // namespace

bool TestRecordTable::StoreRecord(int n, const QByteArray& record29) {
    // Accepting only Count() + 1 as a new row keeps the rows gapless, so Received(i) is just a
    // range check.
    if (n < 1 || n > Count() + 1)
        return false;
    TestRecord r;
    // mid clips at the end, so a record shorter than 29 bytes leaves short or empty fields rather
    // than failing.
    r.Number = record29.mid(0, 5);
    r.LeadChar = record29.mid(0, 1);
    r.Kind = record29.mid(6, 1);
    r.Value = record29.mid(8, 4);
    r.Time = record29.mid(13, 5);
    r.Date = record29.mid(19, 8);
    if (n == Count() + 1)
        rows_.append(std::move(r));
    else
        rows_[n - 1] = std::move(r);
    return true;
}

void DecodeRecord(TestRecord& r) {
    r.categories = {};
    r.Hundredths = 0;
    r.valueValid = true;

    if (r.Kind == "P")
        r.categories = TestCategory::PassiveTest | TestCategory::PassivePositive;
    else if (r.Kind == "N")
        r.categories = TestCategory::PassiveTest | TestCategory::PassiveNegative;
    else if (r.Kind == "R")
        r.categories = TestCategory::Refused;
    else if (r.Kind == "0" || r.Kind == "1" || r.Kind == "2") {
        r.categories = TestCategory::MeasuredTest;
        // the band reads the first three digits only: a damaged fourth digit still bands the
        // test, a damaged one among the first three lists it without making up a number
        r.valueValid = r.Value.size() == 4 && allDigits(r.Value.left(3));
        if (r.valueValid) {
            // Example: Value "0125" gives 0 * 100 + 1 * 10 + 2 = 12 hundredths, which falls in
            // LowBand; the fourth digit is not read.
            const int hundredths = (r.Value[0] - '0') * 100 + (r.Value[1] - '0') * 10 + (r.Value[2] - '0');
            r.Hundredths = hundredths;
            r.categories |= valueBand(hundredths);
        }
    }

    if (r.Kind == "N")
        r.ModeText = "NEGATIVO";
    else if (r.Kind == "P")
        r.ModeText = "POSITIVO";
    else if (r.Kind == "R")
        r.ModeText = "RECUSA";
    else if (r.LeadChar == ";")
        r.ModeText = "MANUAL";
    else
        r.ModeText.clear();

    // Built for every kind of record, so a Value of "1234" reads "1,234".
    r.ValueText = r.Value.left(1) + ',' + r.Value.mid(1, 3);
}

TestRecordTable RecordTableOf(const QList<QByteArray>& records) {
    TestRecordTable table;
    int n = 0;
    for (const QByteArray& r : records)
        table.StoreRecord(++n, r);
    return table;
}

} // namespace zora
