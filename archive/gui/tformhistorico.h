#pragma once
// The history window: the archived downloads newest first, filtered by serial number and by a
// range of dates; all of the selected download (the warnings the operator was given, its
// tests, its statistics with their chart, the damaged pieces as they arrived, who declared it
// and what the server witnessed); saving its report again, printing it or saving it as PDF,
// exporting tests to a spreadsheet file, checking a report file against the archived downloads
// and walking the archive's chain. Every prompt goes through the seams it is given (file
// dialogs, message box, print dialogs).
//
// Every read goes through DownloadArchive::Read(): with a shared archive it runs on the
// archive's thread and answers later, so nothing here waits for the server. The two checks go
// through ReadLong(), off this thread also without one. Meanwhile the list says "Carregando...",
// and a button whose answer is on its way stays disabled. An answer that comes after the window
// was closed, or after the list it belongs to was read again, is dropped. Main thread only.

#include "archive/archivestore.h"
#include "platform/seams.h"
#include "printing/gui/reportprinting.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
class IPrintDialogs;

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
    void VerificarHistoricoClick();

    // Shown while a page of the list, or the selected download's details, is on its way.
    static QString LoadingText() { return QStringLiteral("Carregando..."); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The parts of the window, top to bottom, made in the order the focus follows.
    QLayout* MakeFilterRow();
    QWidget* MakeLists();
    QWidget* MakeDetails();
    QWidget* MakePieces();
    QWidget* MakeStatistics();
    QLayout* MakeButtons();

    ArchiveFilter Filter() const;
    // The list's status line once a page has come; the newest download selected after the first.
    void PageArrived(bool first);
    // Each button enabled unless its answer is on its way.
    void EnableButtons();
    void ShowDetails();
    void ShowDownload(const DownloadKey& key, const ArchiveResult<StoredDownload>& d);
    void SaveReport(const DownloadKey& key, const ArchiveResult<QByteArray>& bytes);
    void ShowTests(const DownloadLog& log);
    void ShowPieces(const DownloadLog& log);
    // Reads the selected download as it prints, then hands it to `use` (none after telling why it
    // could not be read).
    void WithSelectedPrint(std::function<void(const std::optional<PrintedDownload>&)> use);
    void ExportCsv(const QList<DownloadKey>& downloads);

    DownloadArchive& archive_;
    const Seams seams_;
    const ReportPrinting printing_;
    // Moves on when the window closes: an answer asked for before that is dropped.
    quint64 generation_ = 0;
    // The last download whose details were asked for; the archive thread skips older askings.
    std::shared_ptr<std::atomic<quint64>> detailsAsked_ = std::make_shared<std::atomic<quint64>>(0);
    // an answer is on its way
    bool saving_ = false, readingPrint_ = false, exporting_ = false, verifying_ = false, walking_ = false;
    std::optional<std::pair<int, DownloadKey>> reselect_; // the row saved again, once read again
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
    QPushButton* verify_;
    QPushButton* verifyChain_;
};

} // namespace zora
