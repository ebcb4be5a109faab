#pragma once
// The archive of downloads behind one small interface, so that a store on a database server
// can stand beside the embedded file. Values go in and out as plain structs; texts from the
// instrument stay the Windows-1252 bytes they arrived as.
//
// Threading: a store is used from the thread that opened it only (the main thread in the
// program). Several programs may use one archive at once: writers wait for each other.

#include "records/downloadlog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zora {

// One line of the history list.
struct DownloadSummary {
    qint64 id = 0;
    QDateTime startedUtc, endedUtc;
    int utcOffsetSeconds = 0;
    QByteArray model, serial;
    int announced = 0;
    int received = 0;
    DownloadOutcome outcome = DownloadOutcome::Interrupted;
    QString lastReportPath; // empty when no report was written
    QString computer;
    bool waiting = false; // kept on this PC, not yet sent to the shared archive
};

// A download as it was kept: the log the controller handed over, with its key.
struct StoredDownload {
    qint64 id = 0;
    DownloadLog log;
};

// Downloads whose instrument serial number contains `serial` and whose PC's name contains
// `computer` (any case; each: all when empty) and that started in [fromUtc, toUtc) (open ends
// when invalid).
struct ArchiveFilter {
    QByteArray serial;
    QString computer;
    QDateTime fromUtc, toUtc;
    bool waitingOnly = false; // only those not yet sent to a shared archive (local stores)
};

// A report this program wrote, found by its content.
struct ReportMatch {
    qint64 reportId = 0;
    qint64 download = 0;
    QString path;
    QDateTime writtenUtc;
};

// One archived test as the spreadsheet export lists it.
struct ExportRow {
    qint64 download = 0;
    QDateTime startedUtc;
    int utcOffsetSeconds = 0;
    QByteArray model, serial;
    QByteArray number, valueText, time, date, modeText, kind;
    std::optional<int> hundredths; // empty when the value is not a number
};

class IArchiveStore {
public:
    virtual ~IArchiveStore() = default;

    // Opens the archive, creating or upgrading its layout. False with Error() set; an archive
    // that cannot be read as this program's is left exactly as it was.
    virtual bool Open() = 0;
    // Why the last call failed, in Portuguese, for "O histórico ... não está disponível: %1."
    virtual QString Error() const = 0;

    // Keeps the whole download in one transaction: all of it or nothing. Its key, or 0.
    virtual qint64 AddDownload(const DownloadLog& log) = 0;
    // Keeps a report written for a download: path, time, size, SHA-256 and the bytes.
    virtual bool AddReport(qint64 download, const ReportWrite& report) = 0;

    // Newest first, at most `limit`, only those older than `before` (0: from the newest).
    virtual std::optional<QList<DownloadSummary>> Downloads(const ArchiveFilter& filter, qint64 before,
                                                            int limit) = 0;
    virtual std::optional<StoredDownload> Download(qint64 id) = 0;
    // The bytes of the first report written for a download; empty optional when none.
    virtual std::optional<QByteArray> FirstReport(qint64 download) = 0;
    // A report with exactly this SHA-256 and size, if this program wrote one.
    virtual std::optional<ReportMatch> FindReport(const QByteArray& sha256, qint64 size) = 0;
    // Every test of the downloads, in the order given, each download's tests in arrival order.
    // False (Error() set) when reading failed part-way.
    virtual bool VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) = 0;

    // Sends what waits on this PC to a shared archive; a store with nothing to send does nothing.
    virtual void SendWaiting() {}
    // What the operator must hear about the last writes although they were kept (e.g. kept on
    // this PC only), once; empty when nothing. Cleared by reading it.
    virtual QString TakeNotice() { return {}; }
    // True when the downloads listed come from a shared archive, so that those still waiting
    // on this PC are worth marking.
    virtual bool Shared() const { return false; }
    // Why the shared archive could not be read at the last listing, which then showed only what
    // waits on this PC; empty when it was read (or there is none).
    virtual QString Unreached() const { return {}; }
};

} // namespace zora
