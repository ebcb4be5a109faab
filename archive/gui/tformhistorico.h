#pragma once
// The history window: the archived downloads newest first, filtered by serial number and by a
// range of dates; the selected download's tests and statistics; saving its report again,
// exporting tests to a spreadsheet file and checking a report file against those this program
// wrote. Every prompt goes through the seams (file dialogs, message box). Main thread only.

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

class DownloadArchive;
class DownloadListModel;
class IArchiveStore;
struct ArchiveFilter;

class TFormHistorico : public QDialog {
    Q_OBJECT

public:
    explicit TFormHistorico(DownloadArchive& archive, QWidget* parent = nullptr);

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

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The parts of the window, top to bottom, made in the order the focus follows.
    QLayout* MakeFilterRow();
    QWidget* MakeLists();
    QLayout* MakeButtons();

    ArchiveFilter Filter() const;
    void ShowDetails();
    void ShowTests(const DownloadLog& log);
    void ExportCsv(const QList<DownloadKey>& downloads);

    DownloadArchive& archive_;
    IArchiveStore* store_ = nullptr;
    DownloadListModel* list_;
    QStandardItemModel* tests_;
    QLineEdit* serial_;
    QLineEdit* computer_;
    QCheckBox* period_;
    QDateEdit* from_;
    QDateEdit* to_;
    QTableView* downloadsView_;
    QTableView* testsView_;
    QPlainTextEdit* statistics_;
    QLabel* status_;
    QLabel* detailTitle_;
    QPushButton* save_;
    QPushButton* export_;
};

} // namespace zora
