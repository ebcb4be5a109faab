// Decoding and the report on any record bytes: the statistics lines agree with the listed
// records, and nothing is read outside a record (the sanitizers watch that).
#include "fuzz/input.h"
#include "records/testrecord.h"
#include "records/testreport.h"

#include <QList>

#include <array>

using namespace zora;
using zora::fuzz::check;

namespace {

// The counter printed after a statistics label, -1 when the label is missing.
long long counterAfter(const QByteArray& report, const QByteArray& label) {
    // Labels are matched only right after a line break, so a label text that appears inside
    // another line is not taken.
    const qsizetype at = report.indexOf("\r\n" + label);
    if (at < 0)
        return -1;
    // Skips the line break and the label, then reads digits up to the first non-digit. A label
    // followed by no digits gives 0, not -1.
    qsizetype i = at + 2 + label.size();
    long long n = 0;
    while (i < report.size() && report.at(i) >= '0' && report.at(i) <= '9')
        n = n * 10 + (report.at(i++) - '0');
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // Ranges from -4 to 3, so the report announces up to four records fewer or three more than
    // were stored.
    const int extraOrMissing = int(in.byte() % 8) - 4; // announced total against records stored
    QByteArray bytes = in.rest();

    TestRecordTable table;
    int stored = 0;
    // the last record may come short; StoreRecord cuts whatever is there
    for (qsizetype at = 0; at < bytes.size() && stored < 200; at += kRecordLength)
        check(table.StoreRecord(++stored, bytes.mid(at, kRecordLength)), "rows are stored in order");
    // Clamped at zero, so an empty input that announces fewer records still gives a total of 0.
    const int total = std::max(0, stored + extraOrMissing);

    // A fixed header, so only the records and the total vary between runs.
    ReportHeader h{"MODELO1", "123456", "V1.00", "H1.0", "01/02/2026", "10:20:30"};
    const QByteArray report = BuildTestReport(h, table, total);

    int listed = 0;
    std::array<long long, 9> counts{};
    // Only the first min(total, stored) rows are counted. Stored rows beyond the announced total
    // are left out, and rows that never arrived cannot be counted.
    for (int i = 1; i <= std::min(total, stored); ++i) {
        const TestRecord& r = table.At(i);
        ++listed;
        const auto c = r.categories;
        const int bands = int(c.testFlag(TestCategory::ZeroValue)) + int(c.testFlag(TestCategory::LowBand)) +
                          int(c.testFlag(TestCategory::MiddleBand)) + int(c.testFlag(TestCategory::HighBand));
        check(bands <= 1, "one band at most");
        check(bands == 0 || c.testFlag(TestCategory::MeasuredTest), "only measured tests are banded");
        // A measured test with a readable value must fall in exactly one band. An unreadable value
        // may have none.
        check(bands == 1 || !c.testFlag(TestCategory::MeasuredTest) || !r.valueValid,
              "a measured test with a readable value is banded");
        // A non-empty value gains one character for its comma, so 3 digits give 4 characters. An
        // empty value still gives 1.
        check(r.ValueText.size() ==
                  std::min<qsizetype>(r.Value.size(), 1) + 1 + std::max<qsizetype>(0, r.Value.size() - 1),
              "the value text is the value with its comma");
        // Kept in the same order as the labels below, so counts[k] pairs with labels[k].
        const std::array<TestCategory, 9> order{
            TestCategory::PassiveTest,  TestCategory::PassivePositive, TestCategory::PassiveNegative,
            TestCategory::MeasuredTest, TestCategory::ZeroValue,       TestCategory::LowBand,
            TestCategory::MiddleBand,   TestCategory::HighBand,        TestCategory::Refused};
        for (std::size_t k = 0; k < order.size(); ++k)
            counts[k] += c.testFlag(order[k]) ? 1 : 0;
    }
    check(listed == std::min(total, stored), "one line per listed record");

    // Statistics are expected only when at least the announced number of records arrived.
    const bool complete = stored >= total;
    const long long totalPrinted = counterAfter(report, "N\xFAmero total de testes: ");
    // A missing total label reads as -1, so its presence must match completeness exactly.
    check(complete == (totalPrinted >= 0), "statistics exactly when every announced record arrived");
    if (!complete)
        return 0;
    check(totalPrinted == total, "the total printed is the announced one");
    const std::array<const char*, 9> labels{"      Testes Passivos: ",
                                            "      - Testes Passivos Positivos: ",
                                            "      - Testes Passivos Negativos: ",
                                            "      Testes feitos: ",
                                            "      - Testes feitos com valor zero: ",
                                            "      - Testes com valor acima de zero at\xE9 0,13: ",
                                            "      - Testes com valor entre 0,14 e 0,33: ",
                                            "      - Testes com valor acima de 0,33: ",
                                            "      Testes que foram recusados: "};
    for (std::size_t k = 0; k < labels.size(); ++k)
        check(counterAfter(report, labels[k]) == counts[k], "a statistics line disagrees with the records");
    return 0;
}
