// The download's own work once the bytes are in: framing and storing the records, building the
// report text and writing the file, for a usual full memory (5000) and the largest total (99,999).

#include "records/recordframer.h"
#include "records/testrecord.h"
#include "records/testreport.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zora;

namespace {

// Record 1 is "00001 N 0037 08:15 05/03/26\r\n". Record 9, a multiple of 9, becomes ";0009 0 0333
// …", with the number cut to its last four digits.
QByteArray record(int n) {
    static const char kinds[] = "PNR012";
    const QByteArray number = (n % 9 == 0 ? ";" + QByteArray::number(n % 10000).rightJustified(4, '0')
                                          : QByteArray::number(n).rightJustified(5, '0'));
    const QByteArray value = QByteArray::number((n * 37) % 1500).rightJustified(4, '0');
    return number + ' ' + kinds[n % 6] + ' ' + value + " 08:15 05/03/26\r\n";
}

// Records 1 to count, then "F\r". The reserve covers those two trailing bytes.
QByteArray stream(int count) {
    QByteArray s;
    s.reserve(qsizetype(count) * kRecordLength + 2);
    for (int n = 1; n <= count; ++n)
        s += record(n);
    return s + "F\r";
}

// Stores the same records under the same 1-based numbers that framing the stream gives.
void fill(TestRecordTable& table, int count) {
    table.Clear();
    for (int n = 1; n <= count; ++n)
        table.StoreRecord(n, record(n));
}

ReportHeader header() {
    return {"ZR-2024", "004217", "V3.02", "H1.1", "07/03/2026", "09:05:33"};
}

// The table is filled before the timed loop, so only building the report is measured.
// DoNotOptimize keeps the report from being discarded.
void BM_BuildTestReport(benchmark::State& state) {
    const int count = int(state.range(0));
    TestRecordTable table;
    fill(table, count);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray report = BuildTestReport(header(), table, count);
        bytes = report.size();
        benchmark::DoNotOptimize(report.constData());
    }
    // Items are records, so the rate reads as records per second.
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_BuildTestReport)->Arg(5000)->Arg(99999)->Unit(benchmark::kMillisecond);

// Clusters of 3072 bytes, the most the serial worker queues at once.
void BM_FrameAndStore(benchmark::State& state) {
    const int count = int(state.range(0));
    const QByteArray bytes = stream(count);
    TestRecordTable table;
    RecordFramer framer;
    for (auto _ : state) {
        table.Clear();
        framer.Reset();
        int received = 0;
        // The last chunk is shorter, since mid stops at the end of the data. The table and framer
        // are reset each pass, so each iteration frames the whole stream afresh.
        for (qsizetype at = 0; at < bytes.size(); at += 3072) {
            for (const QByteArray& r : framer.Feed(bytes.mid(at, 3072)).records)
                table.StoreRecord(++received, r);
        }
        // Framing must have ended and counted exactly count records, or the iteration is flagged.
        if (!framer.Ended() || received != count)
            state.SkipWithError("stream not framed whole");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FrameAndStore)->Arg(5000)->Arg(99999)->Unit(benchmark::kMillisecond);

void BM_SaveReportFile(benchmark::State& state) {
    const int count = int(state.range(0));
    TestRecordTable table;
    fill(table, count);
    // The report is built once, and each iteration writes it to the same path again.
    const QByteArray report = BuildTestReport(header(), table, count);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("laudo.txt"));
    for (auto _ : state) {
        if (!SaveReportFile(path, report).ok)
            state.SkipWithError("report not saved");
    }
    state.SetBytesProcessed(state.iterations() * report.size());
}
BENCHMARK(BM_SaveReportFile)->Arg(5000)->Arg(99999)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs every registered benchmark with both sizes.
BENCHMARK_MAIN();
