/*
 * Turns a download's counts into the operator's warning paragraphs: CountWarnings builds them from
 * plain numbers, and DownloadWarnings takes them from a kept DownloadLog, except that an invalid
 * total gets its one message instead.
 */
#include "records/downloadwarnings.h"

namespace zora {

QStringList CountWarnings(int announced, int received, int damagedPieces, bool archived) {
    QStringList lines;
    if (received != announced) {
        lines << texts::CountMismatch.arg(announced).arg(received);
        if (!archived)
            lines << texts::NotArchived;
        else if (received > announced)
            lines << texts::ExtraRecordsKept.arg(announced).arg(received);
        else
            lines << texts::MissingRecordsKept;
    }
    if (damagedPieces > 0) {
        lines << texts::DamagedPieces.arg(damagedPieces);
        // Added here only when the count branch above did not already add it, so the paragraph
        // appears once.
        if (!archived && received == announced)
            lines << texts::NotArchived;
    }
    return lines;
}

QStringList DownloadWarnings(const DownloadLog& log, bool archived) {
    if (log.outcome == DownloadOutcome::InvalidTotal)
        return {texts::BadRecordTotal.trimmed()};
    return CountWarnings(log.announced, int(log.records.size()), int(log.faults.size()), archived);
}

} // namespace zora
