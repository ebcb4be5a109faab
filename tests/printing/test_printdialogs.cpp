// "Imprimir relatório..." and its preview: the printer the operator chose gets the report, a
// cancelled dialog prints nothing, a printer that refuses is told. There is no printer here: the
// printer is Qt's PDF output, read back with the poppler tools.

#include "printing/gui/printdialogs.h"
#include "printing_rig.h"
#include "support/printtofile.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zora;
using namespace zora::test;

namespace {

// Hands the modal dialog that opens next to answer; should it not close, whatever is open is
// closed after 10 s so that the test fails instead of hanging.
class NextModal {
public:
    explicit NextModal(std::function<void(QWidget*)> answer) {
        QTimer::singleShot(0, &fallback_, [answer] { answer(QApplication::activeModalWidget()); });
        fallback_.setSingleShot(true);
        QObject::connect(&fallback_, &QTimer::timeout, &fallback_, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        fallback_.start(10000);
    }

private:
    QTimer fallback_;
};

} // namespace

class TestPrintDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    const DownloadLog log_ = downloadLog(120, 120);

    void checkPrinted(const QString& pdf, int pages) {
        QCOMPARE(pdfPages(pdf), pages);
        const QStringList expected = reportRows(textReport(log_));
        QCOMPARE(rowsShown(pdfText(pdf), expected), expected);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The printer comes to the dialog on A4 portrait with the report's margins.
    void printedOnTheChosenPrinter() {
        PrintToFile dialogs;
        dialogs.file = dir_.filePath(QStringLiteral("impresso.pdf"));
        const PrintOutcome outcome = PrintReport(dialogs, printed(log_), nullptr);
        QCOMPARE(outcome.status, PrintOutcome::Printed);
        QVERIFY(outcome.error.isEmpty());
        QCOMPARE(dialogs.choices, 1);
        QCOMPARE(dialogs.layoutSeen.pageSize().id(), QPageSize::A4);
        QCOMPARE(dialogs.layoutSeen.orientation(), QPageLayout::Portrait);
        QCOMPARE(dialogs.layoutSeen.margins(QPageLayout::Millimeter), QMarginsF(20, 15, 15, 15));
        checkPrinted(dialogs.file, outcome.pages);
        QCOMPARE(outcome.pages, 3);
    }

    void cancelledDialogPrintsNothing() {
        PrintToFile dialogs;
        QCOMPARE(PrintReport(dialogs, printed(log_), nullptr).status, PrintOutcome::Cancelled);
        QCOMPARE(PreviewReport(dialogs, printed(log_), nullptr).status, PrintOutcome::Cancelled);
        QCOMPARE(dialogs.choices, 1);
    }

    void printedFromThePreview() {
        PrintToFile dialogs;
        dialogs.file = dir_.filePath(QStringLiteral("previsto.pdf"));
        dialogs.printFromPreview = true;
        const PrintOutcome outcome = PreviewReport(dialogs, printed(log_), nullptr);
        QCOMPARE(outcome.status, PrintOutcome::Printed);
        QCOMPARE(dialogs.layoutSeen.pageSize().id(), QPageSize::A4);
        checkPrinted(dialogs.file, outcome.pages);
    }

    // A printer that cannot be opened (here a file in a folder that does not exist) is told to
    // the operator, not taken for a printed report.
    void refusingPrinterIsTold() {
        PrintToFile dialogs;
        dialogs.file = dir_.filePath(QStringLiteral("nao_existe/impresso.pdf"));
        const PrintOutcome outcome = PrintReport(dialogs, printed(log_), nullptr);
        QCOMPARE(outcome.status, PrintOutcome::Failed);
        QVERIFY2(outcome.error.contains(QStringLiteral("impressão não pôde começar")),
                 qPrintable(outcome.error));
    }

    // The toolkit's own print dialog, accepted as it comes with the printer set to a PDF file.
    void toolkitPrintDialog() {
        const QString file = dir_.filePath(QStringLiteral("dialogo.pdf"));
        class PresetFile final : public IPrintDialogs {
        public:
            explicit PresetFile(QString f) : file(std::move(f)) {}
            QString file;
            bool ChoosePrinter(QPrinter& printer, QWidget* parent) override {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(file);
                return toolkit.ChoosePrinter(printer, parent);
            }
            bool Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint,
                         QWidget* parent) override {
                return toolkit.Preview(printer, paint, parent);
            }
            ToolkitPrintDialogs toolkit;
        } preset(file);

        bool seen = false;
        const NextModal answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            seen = dialog && dialog->windowTitle() == QStringLiteral("Imprimir relatório");
            if (dialog)
                dialog->accept();
        });
        const PrintOutcome outcome = PrintReport(preset, printed(log_), nullptr);
        QVERIFY(seen);
        QCOMPARE(outcome.status, PrintOutcome::Printed);
        checkPrinted(file, outcome.pages);
    }

    // The toolkit's preview shows every page of the report; closed, it prints nothing.
    void toolkitPreviewShowsEveryPage() {
        int shownPages = -1;
        const NextModal answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(modal);
            if (!dialog)
                return;
            if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
                shownPages = preview->pageCount();
            dialog->reject();
        });
        ToolkitPrintDialogs toolkit;
        const PrintOutcome outcome = PreviewReport(toolkit, printed(log_), nullptr);
        QCOMPARE(outcome.status, PrintOutcome::Cancelled);
        QCOMPARE(shownPages, 3);
    }
};

QTEST_MAIN(TestPrintDialogs)
#include "test_printdialogs.moc"
