/*
 * Carries out the three report commands for an optional download. Print and Preview go through the
 * injected dialogs and speak only when painting failed. SavePdf asks the file dialog for a name,
 * writes the PDF there, and reports either the failure or the path it saved to.
 */
#include "printing/gui/reportprinting.h"

#include "printing/gui/printdialogs.h"
#include "printing/reportpdf.h"

#include <QDir>

namespace zora {

namespace {

// Only Failed is told; Printed and Cancelled both end without a message.
void tellFailure(const Seams& seams, const PrintOutcome& outcome) {
    if (outcome.status == PrintOutcome::Failed)
        seams.ShowMessage(QStringLiteral("O relatório NÃO foi impresso: %1").arg(outcome.error));
}

} // namespace

ReportPrinting::ReportPrinting(IPrintDialogs& dialogs, const Seams& seams)
    : dialogs_(dialogs), seams_(seams) {}

void ReportPrinting::Print(const std::optional<PrintedDownload>& d, QWidget* parent) const {
    if (d)
        tellFailure(seams_, PrintReport(dialogs_, *d, parent));
}

void ReportPrinting::Preview(const std::optional<PrintedDownload>& d, QWidget* parent) const {
    if (d)
        tellFailure(seams_, PreviewReport(dialogs_, *d, parent));
}

void ReportPrinting::SavePdf(const std::optional<PrintedDownload>& d) const {
    if (!d)
        return;
    const FileDialogRequest request{QStringLiteral("Salvar PDF"), QString(), QStringLiteral("PDF/A|*.pdf"),
                                    QStringLiteral(".pdf"), QString()};
    const QString fileName = seams_.fileDialogs->SaveFileName(request);
    // An empty name is a cancelled save dialog: nothing is written or shown.
    if (fileName.isEmpty())
        return;
    const SaveResult saved = SaveReportPdf(fileName, *d);
    if (!saved.ok) {
        seams_.ShowMessage(QStringLiteral("O PDF NÃO foi salvo: %1").arg(saved.error));
        return;
    }
    // The path is shown with the platform's separators, e.g. backslashes on Windows.
    seams_.ShowMessage(
        QStringLiteral("O PDF foi salvo com o nome de : %1").arg(QDir::toNativeSeparators(fileName)));
}

} // namespace zora
