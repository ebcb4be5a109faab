/*
 * Forwards each ended download and report to the archive, keeping the last download's log and key.
 * Print, Preview and SavePdf all rebuild its report through Printed: from the archive's store when
 * the archive kept the download, from the kept log when it did not, and nothing before any
 * download has ended.
 */
#include "lastdownload.h"

#include "archive/archivetexts.h"
#include "archive/downloadarchive.h"
#include "archive/gui/archivedprint.h"
#include "platform/workstation.h"

namespace zora {

LastDownload::LastDownload(DownloadArchive& archive, IPrintDialogs& printDialogs, const Seams& seams)
    : archive_(archive), seams_(seams), printing_(printDialogs, seams) {}

// The key is replaced even by none, so a download the archive failed to keep is printed from its
// log, not from an earlier key.
std::optional<DownloadKey> LastDownload::DownloadEnded(const DownloadLog& log) {
    key_ = archive_.DownloadEnded(log);
    log_ = log;
    emit Ended();
    return key_;
}

void LastDownload::ReportWritten(const DownloadKey& download, const ReportWrite& report) {
    archive_.ReportWritten(download, report);
}

std::optional<PrintedDownload> LastDownload::Printed() {
    if (!log_)
        return std::nullopt;
    if (!key_) {
        DownloadLog log = *log_;
        log.computer = ComputerName(); // as the archive would have stamped it
        return PrintedDownloadOf(log, QString(), QString());
    }
    // A kept download with no store open now is reported to the operator and not printed from the
    // log.
    IArchiveStore* store = archive_.Store();
    if (!store) {
        seams_.ShowMessage(QStringLiteral("O histórico de descargas não está disponível agora; a última "
                                          "descarga não pode ser lida dele."));
        return std::nullopt;
    }
    ArchiveResult<PrintedDownload> printed = ArchivedPrint(*store, *key_);
    if (!printed) {
        seams_.ShowMessage(QStringLiteral("Não foi possível ler a última descarga do histórico: %1.")
                               .arg(ReasonText(printed.error())));
        return std::nullopt;
    }
    return std::move(*printed);
}

void LastDownload::Print(QWidget* parent) {
    printing_.Print(Printed(), parent);
}

void LastDownload::Preview(QWidget* parent) {
    printing_.Preview(Printed(), parent);
}

void LastDownload::SavePdf() {
    printing_.SavePdf(Printed());
}

} // namespace zora
