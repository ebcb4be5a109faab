/*
 * Runs the toolkit's print dialog and print preview, and the two report flows built on them. Each
 * flow sets a high-resolution printer to the report's page layout, document name and creator,
 * hands it to the injected dialogs, and turns the painting's PaintResult into a PrintOutcome.
 * PrintReport paints once, after the dialog is accepted; PreviewReport lets the preview repaint as
 * often as it likes and judges by the last painting.
 */
#include "printing/gui/printdialogs.h"

#include "printing/reportpages.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace zora {

bool ToolkitPrintDialogs::ChoosePrinter(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir relatório"));
    // one download's report is printed whole: no page ranges, no selection
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

bool ToolkitPrintDialogs::Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint,
                                  QWidget* parent) {
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Visualizar impressão"));
    // The lambda holds paint by reference; that reference stays valid because exec() below blocks
    // until the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paint](QPrinter* target) { paint(*target); });
    return dialog.exec() == QDialog::Accepted;
}

namespace {

void setUpPrinter(QPrinter& printer, const PrintedDownload& d) {
    printer.setPageLayout(ReportPageLayout());
    printer.setDocName(QStringLiteral("Resultado dos testes %1").arg(PrintedDownloadTitle(d)));
    printer.setCreator(QStringLiteral("ZORA"));
}

} // namespace

PrintOutcome PrintReport(IPrintDialogs& dialogs, const PrintedDownload& d, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, d);
    PrintOutcome outcome;
    // A cancelled dialog returns the default outcome, Cancelled with no pages, and nothing is
    // painted.
    if (!dialogs.ChoosePrinter(printer, parent))
        return outcome;
    const PaintResult painted = PaintReport(printer, d);
    outcome.status = painted.ok ? PrintOutcome::Printed : PrintOutcome::Failed;
    outcome.pages = painted.pages;
    outcome.error = painted.error;
    return outcome;
}

PrintOutcome PreviewReport(IPrintDialogs& dialogs, const PrintedDownload& d, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, d);
    PaintResult last;
    const bool printed = dialogs.Preview(
        printer, [&](QPrinter& target) { last = PaintReport(target, d); }, parent);
    PrintOutcome outcome;
    // A failure in the last painting wins over the operator's choice. A PaintResult that was never
    // filled in has ok false but an empty error, so a preview that never painted is not taken as a
    // failure.
    if (!last.ok && !last.error.isEmpty()) {
        outcome.status = PrintOutcome::Failed;
        outcome.error = last.error;
    } else if (printed) {
        outcome.status = PrintOutcome::Printed;
        outcome.pages = last.pages;
    }
    return outcome;
}

} // namespace zora
