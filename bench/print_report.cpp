// The printed report of a full memory: a 5000-record download laid out and written as a PDF/A
// file, from the download's values to the file put in place.
//
//   bench_print_report [--reps N]
//
// Prints RESULT lines: print.pdf5000_ms (one per repetition, the first one with the typeface's
// loading), print.pdf5000_kb and print.pages5000.

#include "printing/printeddownload.h"
#include "printing/reportpdf.h"
#include "tools/simulator/memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace zora;

namespace {

void result(const char* key, double value) {
    std::printf("RESULT %s %.3f\n", key, value);
    std::fflush(stdout);
}

PrintedDownload fullMemory() {
    PrintedDownload d;
    d.model = "ZR-2024";
    d.serial = "004217";
    d.software = "V3.02";
    d.hardware = "H1.1";
    d.dateTyped = QStringLiteral("07/03/2026");
    d.downloadTime = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 33), Qt::OffsetFromUTC, -3 * 3600);
    d.computer = QStringLiteral("PC-BALCAO-2");
    d.announced = 5000;
    for (const std::string& r : sim::generateRecords(11, 5000))
        d.records << QByteArray(r.data(), qsizetype(r.size()));
    d.reportSha256 = QString(64, QLatin1Char('a'));
    d.archivePlace = QStringLiteral("descarga nº 42 do histórico deste computador");
    return d;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int reps = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::atoi(argv[i + 1]);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("descarga.pdf"));
    const PrintedDownload d = fullMemory();
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        const SaveResult saved = SaveReportPdf(path, d);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!saved.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error));
            return 2;
        }
        result("print.pdf5000_ms", ms);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.read(5).startsWith("%PDF-")) {
        std::fprintf(stderr, "no PDF written\n");
        return 2;
    }
    result("print.pdf5000_kb", double(file.size()) / 1024.0);
    result("print.pages5000", BuildReportPdf(d).pages);
    return 0;
}
