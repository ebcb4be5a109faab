/*
 * Builds the test report text: a fixed header, one listing line per record up to the download
 * total, and a statistics section counted over the same records. listRecords is the single pass
 * shared by BuildTestReport and CountReportStatistics. It decodes each row of the table as it
 * goes, so both functions see the same counts. figures turns those counts into printable lines,
 * and appendStatistics lays them out. HeaderTimeText reads the time back out of a finished report
 * by rebuilding the start of the header's date line.
 */
#include "records/testreport.h"

#include "platform/cp1252.h"
#include "records/testrecord.h"

#include <array>

namespace zora {

namespace {

const QByteArray kEol = "\r\n";

QByteArray spaces(int n) {
    return QByteArray(n, ' ');
}

struct StatLine {
    const char16_t* label;
    TestCategory category;
};

constexpr std::array<StatLine, 9> kStatLines = {{
    {u"      Testes Passivos: ", TestCategory::PassiveTest},
    {u"      - Testes Passivos Positivos: ", TestCategory::PassivePositive},
    {u"      - Testes Passivos Negativos: ", TestCategory::PassiveNegative},
    {u"      Testes feitos: ", TestCategory::MeasuredTest},
    {u"      - Testes feitos com valor zero: ", TestCategory::ZeroValue},
    {u"      - Testes com valor acima de zero até 0,13: ", TestCategory::LowBand},
    {u"      - Testes com valor entre 0,14 e 0,33: ", TestCategory::MiddleBand},
    {u"      - Testes com valor acima de 0,33: ", TestCategory::HighBand},
    {u"      Testes que foram recusados: ", TestCategory::Refused},
}};

QByteArray literal(const char16_t* text) {
    return cp1252::fromLiteral(QString::fromUtf16(text));
}

// The header's fourth line up to the PC's time.
QByteArray dateLineStart(const QByteArray& dateText) {
    // HeaderTimeText calls this too to find where the time starts, so changing the prefix means
    // reports built with the old prefix give no time.
    return spaces(2) + QByteArray(4, '\xA0') + spaces(4) + dateText + spaces(17);
}

void appendHeader(QByteArray& out, const ReportHeader& h) {
    const QByteArray hyphens(80, '-');
    out += kEol;
    out += '\t' + spaces(11) + "KORU IND. COM. LTDA" + spaces(3) + kEol;
    out += kEol;
    // This is the header's fourth line, counting the leading blank line as the first, which is
    // where HeaderTimeText looks for it.
    out += dateLineStart(h.dateText) + h.timeText + kEol;
    out += kEol;
    out += spaces(10) + "RESULTADO DOS TESTES" + kEol;
    out += kEol;
    out += "Equip. Mod.: " + h.model + "     Num. Serie: " + h.serial + spaces(4) + kEol;
    out += "Software: " + h.software + "           Hardware:  " + h.hardware + spaces(4) + kEol;
    out += spaces(23) + kEol;
    out += kEol;
    out += hyphens + kEol;
    out += "  N.TESTE       VALOR   HORA     DATA       MODO" + kEol;
    out += hyphens + kEol;
}

void appendListingLine(QByteArray& out, const TestRecord& r) {
    out.append("   ").append(r.Number).append('\t').append(r.ValueText).append('\t').append(r.Time);
    out.append('\t').append(r.Date).append("    ").append(r.ModeText).append(kEol);
}

StatisticsFigures figures(const std::array<qint64, 9>& counts, int downloadTotal) {
    StatisticsFigures f;
    f.downloadTotal = downloadTotal;
    f.totalText = literal(u"Número total de testes: ") + QByteArray::number(downloadTotal);
    for (std::size_t k = 0; k < kStatLines.size(); ++k) {
        StatisticsLine& line = f.lines[k];
        line.category = kStatLines[k].category;
        line.count = counts[k];
        // a total of 0 lists nothing, so every counter is 0 and no division is made
        line.percent = downloadTotal > 0 ? counts[k] * 100 / downloadTotal : 0;
        // Example: 3 refused out of a total of 7 gives 3 * 100 / 7 = 42, printed as "3(42%)".
        line.text = literal(kStatLines[k].label) + QByteArray::number(line.count) + '(' +
                    QByteArray::number(line.percent) + "%)";
    }
    return f;
}

void appendStatistics(QByteArray& out, const StatisticsFigures& f) {
    const QByteArray hyphens(80, '-');
    out += kEol;
    out += hyphens + kEol;
    out += literal(u"   Estatísticas") + kEol;
    out += hyphens + kEol;
    out += f.totalText + kEol;
    for (std::size_t k = 0; k < f.lines.size(); ++k) {
        // a blank line opens each group: passive, measured, refused
        if (k == 0 || k == 3 || k == 8)
            out += kEol;
        out += f.lines[k].text + kEol;
    }
}

} // namespace

namespace {

// Lists records 1 to downloadTotal into *listing (when given) and counts their categories;
// false when a record is missing, which leaves the statistics out.
bool listRecords(TestRecordTable& table, int downloadTotal, QByteArray* listing,
                 std::array<qint64, 9>& counts) {
    // Rows are decoded in place, which is why the table is taken by non-const reference. A missing
    // row stops the loop, and any counts and listing lines already added stay.
    for (int i = 1; i <= downloadTotal; ++i) {
        if (!table.Received(i))
            return false;
        TestRecord& r = table.At(i);
        DecodeRecord(r);
        // One record can raise several counters: a passive positive counts on both the first and
        // the second line.
        for (std::size_t k = 0; k < kStatLines.size(); ++k) {
            if (r.categories.testFlag(kStatLines[k].category))
                ++counts[k];
        }
        if (listing)
            appendListingLine(*listing, r);
    }
    return true;
}

} // namespace

QByteArray BuildTestReport(const ReportHeader& h, TestRecordTable& table, int downloadTotal) {
    QByteArray out;
    // Reserves room for about 48 bytes per listing line after the header; a negative total
    // reserves only the base.
    out.reserve(1024 + qsizetype(std::max(downloadTotal, 0)) * 48);
    appendHeader(out, h);
    std::array<qint64, 9> counts{};
    // A total of 0 lists no record and still prints the statistics, with every counter at 0.
    if (listRecords(table, downloadTotal, &out, counts))
        appendStatistics(out, figures(counts, downloadTotal));
    return out;
}

QByteArray BuildReportStatistics(TestRecordTable& table, int downloadTotal) {
    QByteArray out;
    if (const std::optional<StatisticsFigures> f = CountReportStatistics(table, downloadTotal))
        appendStatistics(out, *f);
    return out;
}

std::optional<QByteArray> HeaderTimeText(const QByteArray& report, const QByteArray& dateText) {
    qsizetype at = 0;
    // Skips three line ends to reach the start of the fourth line.
    for (int line = 1; line < 4; ++line) {
        at = report.indexOf(kEol, at);
        if (at < 0)
            return std::nullopt;
        at += kEol.size();
    }
    const qsizetype end = report.indexOf(kEol, at);
    const QByteArray start = dateLineStart(dateText);
    // A report whose fourth line does not begin with the rebuilt prefix, such as one built for a
    // different date, gives none.
    if (end < 0 || !QByteArrayView(report).sliced(at, end - at).startsWith(start))
        return std::nullopt;
    // Everything after the prefix up to the line end is returned, so the form of the time text is
    // not checked.
    return report.mid(at + start.size(), end - at - start.size());
}

std::optional<StatisticsFigures> CountReportStatistics(TestRecordTable& table, int downloadTotal) {
    std::array<qint64, 9> counts{};
    if (!listRecords(table, downloadTotal, nullptr, counts))
        return std::nullopt;
    return figures(counts, downloadTotal);
}

} // namespace zora
