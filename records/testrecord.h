#pragma once
// One downloaded test, the table of one download and the decoding of a test into the texts and
// statistics categories of the report. Main thread only: the session controller fills the table
// from the receive poll and the report writer reads it.

#include <QByteArray>
#include <QFlags>
#include <QList>

namespace zora {

enum class TestCategory : unsigned {
    PassiveTest = 1u << 0,
    PassivePositive = 1u << 1,
    PassiveNegative = 1u << 2,
    MeasuredTest = 1u << 3,
    ZeroValue = 1u << 4,
    LowBand = 1u << 5,    // up to 0,13
    MiddleBand = 1u << 6, // 0,14 to 0,33
    HighBand = 1u << 7,   // above 0,33
    Refused = 1u << 8,
};
Q_DECLARE_FLAGS(Categories, TestCategory)
Q_DECLARE_OPERATORS_FOR_FLAGS(Categories)

inline constexpr int kRecordLength = 29;

struct TestRecord {
    // Cut from the wire record by StoreRecord, kept as received.
    QByteArray Number;   // positions 1-5
    QByteArray LeadChar; // position 1 again: ";" marks a manual test
    QByteArray Kind;     // position 7
    QByteArray Value;    // positions 9-12, d1 d2 d3 d4 meaning d1,d2d3d4
    QByteArray Time;     // positions 14-18
    QByteArray Date;     // positions 20-27

    // Set by DecodeRecord.
    QByteArray ModeText;   // "MANUAL", "POSITIVO", "NEGATIVO", "RECUSA" or empty
    QByteArray ValueText;  // d1 "," d2 d3 d4
    double Hundredths = 0; // measured tests: d1 * 100 + d2d3, the whole value in hundredths
    Categories categories;
    bool valueValid = true; // false for a measured test whose first three value digits are not digits
};

// Rows numbered from 1 in arrival order. Holds every record of a download, however many.
class TestRecordTable {
public:
    void Clear() { rows_.clear(); }

    // Stores the 29 characters of one record as row n. Rows are numbered consecutively: n may
    // replace an existing row or add the next one (Count() + 1); any other n is refused.
    bool StoreRecord(int n, const QByteArray& record29);

    int Count() const { return int(rows_.size()); }
    bool Received(int i) const { return i >= 1 && i <= Count(); }

    // 1 <= i <= Count()
    const TestRecord& At(int i) const { return rows_.at(i - 1); }
    TestRecord& At(int i) { return rows_[i - 1]; }

private:
    QList<TestRecord> rows_;
};

// Sets ModeText, ValueText, Hundredths, categories and valueValid from the stored fields.
void DecodeRecord(TestRecord& r);

// A table of the given records numbered from 1 in their order, as an archived download's
// records are read back.
TestRecordTable RecordTableOf(const QList<QByteArray>& records);

} // namespace zora
