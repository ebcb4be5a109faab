#pragma once
// The printed report of one download, laid out on any paged device: a printer chosen in the
// print dialog, the print preview, a PDF file. Every page has a header (the instrument, its
// versions, the date typed for the communication, the download's time, the PC, "Página N de M")
// and a footer (the SHA-256 of the text report as archived and the download's place in the
// history). The first page opens with the warnings the operator was given; the tests follow as
// a table with the report's columns and texts, its headings repeated on every page; then the
// statistics as the text report prints them beside their chart, and the lines for the
// operator's and a witness's signature and name. Main thread only; needs the application's
// QGuiApplication for its typeface.

#include "printing/printeddownload.h"

#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;

namespace zora {

// A4 portrait; 20 mm on the left for a case file's hole punch, 15 mm elsewhere, well inside what
// office printers reach.
QPageLayout ReportPageLayout();

struct PaintResult {
    bool ok = false;
    int pages = 0; // pages painted
    QString error; // why the report could not be painted, in Portuguese, when !ok
};

// Paints every page onto device with the page layout it has (ReportPageLayout() for a file; a
// printer keeps what the operator chose in the print dialog). Opens its own painter on the
// device, which must have none, and ends it.
PaintResult PaintReport(QPagedPaintDevice& device, const PrintedDownload& d);

} // namespace zora
