#pragma once
// "Imprimir relatório..." and its preview: the printer set to the report's page, the toolkit's
// print dialog or print preview, and the report painted on what the operator chose. The two
// dialogs are one seam (IPrintDialogs), handed to whatever prints, so that tests answer them;
// the program hands the toolkit's. Main thread only.

#include "printing/printeddownload.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace zora {

class IPrintDialogs {
public:
    virtual ~IPrintDialogs() = default;
    // The print dialog over printer, which it sets up; true when the operator chose to print.
    virtual bool ChoosePrinter(QPrinter& printer, QWidget* parent) = 0;
    // The preview of printer's pages, drawn by paint whenever the preview needs them (and once
    // more on the printer if the operator prints from it); true when the operator printed.
    virtual bool Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint, QWidget* parent) = 0;
};

// The toolkit's print dialog (whole report only: no page ranges) and print preview.
class ToolkitPrintDialogs final : public IPrintDialogs {
public:
    bool ChoosePrinter(QPrinter& printer, QWidget* parent) override;
    bool Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint, QWidget* parent) override;
};

struct PrintOutcome {
    enum Status { Printed, Cancelled, Failed } status = Cancelled;
    int pages = 0; // pages sent to the printer when Printed
    QString error; // what went wrong, in Portuguese, when Failed
};

// The print dialog on an A4 portrait printer with the report's margins, then the report on the
// printer the operator chose, as the operator left its page.
PrintOutcome PrintReport(IPrintDialogs& dialogs, const PrintedDownload& d, QWidget* parent);

// The print preview of the report; the operator may print from it.
PrintOutcome PreviewReport(IPrintDialogs& dialogs, const PrintedDownload& d, QWidget* parent);

} // namespace zora
