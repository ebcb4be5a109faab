/*
 * Copies a download log's printed values and builds the title that names the instrument and the
 * download's time.
 */
#include "printing/printeddownload.h"

#include "platform/cp1252.h"
#include "records/downloadwarnings.h"

namespace zora {

PrintedDownload PrintedDownloadOf(const DownloadLog& log, const QString& reportSha256,
                                  const QString& archivePlace) {
    PrintedDownload d;
    d.model = log.model;
    d.serial = log.serial;
    d.software = log.software;
    d.hardware = log.hardware;
    d.dateTyped = log.dateTyped;
    // The start, kept in UTC, is shown at the offset the PC had then, so the printed time is that
    // PC's clock at the download.
    d.downloadTime = log.startedUtc.toOffsetFromUtc(log.utcOffsetSeconds);
    d.computer = log.computer;
    d.announced = log.announced;
    d.records = log.records;
    // Whether the download was kept, read from a non-empty archivePlace, lets the warnings say it
    // was not.
    d.warnings = DownloadWarnings(log, !archivePlace.isEmpty());
    d.reportSha256 = reportSha256;
    d.archivePlace = archivePlace;
    return d;
}

QString PrintedDownloadTitle(const PrintedDownload& d) {
    return QStringLiteral("%1 nº %2, descarga de %3")
        .arg(cp1252::decode(d.model).trimmed(), cp1252::decode(d.serial).trimmed(),
             d.downloadTime.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
}

} // namespace zora
