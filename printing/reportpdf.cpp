/*
 * Builds the report as a PDF/A-1b file in memory by painting it on a QPdfWriter over a buffer,
 * then hands the bytes to SaveReportFile.
 */
#include "printing/reportpdf.h"

#include "printing/reportpages.h"

#include <QBuffer>
#include <QPdfWriter>

namespace zora {

PdfResult BuildReportPdf(const PrintedDownload& d) {
    PdfResult result;
    QBuffer buffer(&result.bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // PDF/A-1b: every font embedded, no transparency, XMP metadata with the title
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        writer.setPageLayout(ReportPageLayout());
        // 600 dpi makes the painter's conversion 600 / 25.4 ≈ 23.6 device units per millimetre.
        writer.setResolution(600);
        writer.setTitle(QStringLiteral("Resultado dos testes: etilômetro %1").arg(PrintedDownloadTitle(d)));
        writer.setCreator(QStringLiteral("ZORA " ZORA_VERSION));
        const PaintResult painted = PaintReport(writer, d);
        if (!painted.ok) {
            result.bytes.clear();
            result.error = painted.error;
            return result;
        }
        result.pages = painted.pages;
    }
    result.ok = true;
    return result;
}

SaveResult SaveReportPdf(const QString& path, const PrintedDownload& d) {
    const PdfResult pdf = BuildReportPdf(d);
    if (!pdf.ok)
        return SaveResult{false, pdf.error};
    return SaveReportFile(path, pdf.bytes);
}

} // namespace zora
