#pragma once
// The printed report as a PDF/A-1b file, for long-term records systems: A4 portrait, the
// typeface embedded, the title naming the instrument and the download's time. Main thread only;
// needs the application's QGuiApplication.

#include "printing/printeddownload.h"
#include "records/testreport.h"

#include <QByteArray>
#include <QString>

namespace zora {

struct PdfResult {
    bool ok = false;
    QByteArray bytes; // the whole file
    int pages = 0;
    QString error; // why it could not be made, in Portuguese, when !ok
};

// The file's bytes, made in memory.
PdfResult BuildReportPdf(const PrintedDownload& d);

// Builds the file and writes it as the text report is written (SaveReportFile): beside path
// first, put in place only when complete.
SaveResult SaveReportPdf(const QString& path, const PrintedDownload& d);

} // namespace zora
