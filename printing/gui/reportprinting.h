#pragma once
// What "Imprimir relatório...", "Visualizar impressão..." and "Salvar PDF..." do with one
// download, in whichever window offers them: the print dialog, the preview or the save dialog,
// then the report on what the operator chose. A report that could not be printed or saved is
// told to the operator in the words the printing gives; a cancelled dialog does nothing.
// Main thread only.

#include "platform/seams.h"
#include "printing/printeddownload.h"

#include <optional>

class QWidget;

namespace zora {

class IPrintDialogs;

class ReportPrinting {
public:
    // Both outlive this object.
    ReportPrinting(IPrintDialogs& dialogs, const Seams& seams);

    // Each does nothing for no download (one that could not be read, the operator told why).
    void Print(const std::optional<PrintedDownload>& d, QWidget* parent) const;
    void Preview(const std::optional<PrintedDownload>& d, QWidget* parent) const;
    // The PDF/A file, named in the save dialog; says where it went.
    void SavePdf(const std::optional<PrintedDownload>& d) const;

private:
    IPrintDialogs& dialogs_;
    const Seams seams_;
};

} // namespace zora
