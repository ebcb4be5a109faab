#pragma once
// The download that ended last in this run, for the main window's "Imprimir relatório...",
// "Visualizar impressão..." and "Salvar PDF...". It stands between the session controller and
// the archive: every download and report goes on to the archive unchanged, and the last
// download's log and the archive's key for it stay here. Main thread only.

#include "platform/seams.h"
#include "printing/gui/reportprinting.h"
#include "records/downloadlog.h"

#include <QObject>

#include <optional>

class QWidget;

namespace zora {

class DownloadArchive;
class IPrintDialogs;

class LastDownload final : public QObject, public IDownloadRecorder {
    Q_OBJECT

public:
    // The archive, the print dialogs and the seams outlive this object.
    LastDownload(DownloadArchive& archive, IPrintDialogs& printDialogs, const Seams& seams);

    std::optional<DownloadKey> DownloadEnded(const DownloadLog& log) override;
    void ReportWritten(const DownloadKey& download, const ReportWrite& report) override;

    // Whether a download has ended in this run.
    bool Any() const { return log_.has_value(); }

    // The last download's report on paper, in the preview, as a PDF file: as the archive keeps
    // it, with its first report's SHA-256 and its place there; one the archive could not keep,
    // as it ended, saying so. Nothing before a download has ended.
    void Print(QWidget* parent);
    void Preview(QWidget* parent);
    void SavePdf();

signals:
    void Ended(); // a download ended; the printing above is possible from now on

private:
    std::optional<PrintedDownload> Printed();

    DownloadArchive& archive_;
    const Seams seams_;
    const ReportPrinting printing_;
    std::optional<DownloadLog> log_;
    std::optional<DownloadKey> key_; // none: the archive could not keep it
};

} // namespace zora
