#pragma once
// The print dialogs answered as an operator who prints to a file: there is no printer on the
// test machine, so the printer chosen is Qt's PDF output, read back with the poppler tools
// (support/pdftext.h). Links zora_printing_gui.

#include "printing/gui/printdialogs.h"

#include <QPageLayout>
#include <QPrinter>

namespace zora::test {

class PrintToFile final : public IPrintDialogs {
public:
    QString file;                  // empty: the operator cancels
    bool printFromPreview = false; // the preview's own print button
    int choices = 0, previews = 0; // dialogs shown
    QPageLayout layoutSeen;        // the printer's page as the dialog got it

    bool ChoosePrinter(QPrinter& printer, QWidget*) override {
        ++choices;
        layoutSeen = printer.pageLayout();
        return toFile(printer);
    }
    bool Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint, QWidget*) override {
        ++previews;
        layoutSeen = printer.pageLayout();
        if (!printFromPreview || !toFile(printer))
            return false;
        paint(printer);
        return true;
    }

private:
    bool toFile(QPrinter& printer) const {
        if (file.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    }
};

} // namespace zora::test
