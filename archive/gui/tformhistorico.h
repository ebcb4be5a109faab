#pragma once
// The history window: the archived downloads newest first, filtered by serial number and by a
// range of dates; all of the selected download (the warnings the operator was given, its
// tests, its statistics with their chart, the damaged pieces as they arrived); saving its
// report again, printing it or saving it as PDF, exporting tests to a spreadsheet file and
// checking a report file against those this program wrote. Every prompt goes through the seams
// it is given (file dialogs, message box, print dialogs). Main thread only.

#include "platform/seams.h"
#include "printing/gui/reportprinting.h"
#include "records/downloadlog.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace zora {

class CategoryChartView;
class DownloadArchive;
class DownloadListModel;
class IArchiveStore;
class IPrintDialogs;
struct ArchiveFilter;

class TFormHistorico : public QDialog {
    Q_OBJECT

public:
    // The archive, the seams and the print dialogs outlive the window.
    TFormHistorico(DownloadArchive& archive, const Seams& seams, IPrintDialogs& printDialogs,
                   QWidget* parent = nullptr);

    // Reads the archive again with the filter as it stands, selecting the newest download.
    void Reload();

    DownloadListModel& List() { return *list_; }
    // The key of the selected download, none when none is.
    std::optional<DownloadKey> SelectedDownload() const;
    QList<DownloadKey> SelectedDownloads() const;

    // actions
    void SalvarRelatorioClick();
    void ExportarSelecionadasClick();
    void ExportarTodasClick();
    void VerificarRelatorioClick();
    void ImprimirRelatorioClick();
    void VisualizarImpressaoClick();
    void SalvarPdfClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The parts of the window, top to bottom, made in the order the focus follows.
    QLayout* MakeFilterRow();
    QWidget* MakeLists();
    QWidget* MakeDetails();
    QWidget* MakePieces();
    QWidget* MakeStatistics();
    QLayout* MakeButtons();

    ArchiveFilter Filter() const;
    void ShowDetails();
    void ShowTests(const DownloadLog& log);
    void ShowPieces(const DownloadLog& log);
    std::optional<PrintedDownload> SelectedPrint();
    void ExportCsv(const QList<DownloadKey>& downloads);

    DownloadArchive& archive_;
    const Seams seams_;
    const ReportPrinting printing_;
    IArchiveStore* store_ = nullptr;
    DownloadListModel* list_;
    QStandardItemModel* tests_;
    QStandardItemModel* pieces_;
    QLineEdit* serial_;
    QLineEdit* computer_;
    QCheckBox* period_;
    QDateEdit* from_;
    QDateEdit* to_;
    QTableView* downloadsView_;
    QTableView* testsView_;
    QTableView* piecesView_;
    QWidget* piecesPane_;
    QPlainTextEdit* statistics_;
    CategoryChartView* chart_;
    QLabel* status_;
    QLabel* detailTitle_;
    QLabel* warnings_;
    QList<QPushButton*> forOneDownload_; // enabled while a download is selected
    QPushButton* export_;
};

} // namespace zora
