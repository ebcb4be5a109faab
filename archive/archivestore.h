#pragma once
// The archive of downloads behind one small interface, so that a store on a database server
// can stand beside the embedded file. Values go in and out as plain structs; texts from the
// instrument stay the Windows-1252 bytes they arrived as. Every answer is an ArchiveResult:
// the value, or why not (archiveerror.h).
//
// Threading: a store may be made on any thread; from its first Open() on it is used, and
// destroyed, on that thread only (in the program: the main thread, and with a shared archive
// also the archive thread, which has stores of its own: archivethread.h). Several programs, and
// two stores of one program, may use one archive at once: writers wait for each other.

#include "archive/chain.h"
#include "archiveerror.h"
#include "records/downloadlog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zora {

// One line of the history list.
struct DownloadSummary {
    DownloadKey key;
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

// What a shared archive's server set itself when a row reached it, none of it chosen by the PC.
// Rows kept on the server before it stamped them, and rows of this PC's file, have none.
struct ServerStamp {
    QString role;         // the login role that sent it
    QDateTime arrivedUtc; // the server's clock when it arrived
    QString address;      // the PC's address as the server saw it; empty over a local socket
};

// A download as it was kept: the log the controller handed over (its PC, user and clock times as
// the PC declared them), with its key and the server's stamp.
struct StoredDownload {
    DownloadKey key;
    DownloadLog log;
    std::optional<ServerStamp> stamp;
};

// Downloads whose instrument serial number contains `serial` and whose PC's name contains
// `computer` (any case; each: all when empty) and that started in [fromUtc, toUtc) (open ends
// when invalid).
struct ArchiveFilter {
    QByteArray serial;
    QString computer;
    QDateTime fromUtc, toUtc;
};

// A report kept in the archive, found by its content.
struct ReportMatch {
    qint64 id = 0;
    DownloadKey download;
    QString path;
    QDateTime writtenUtc; // the PC's clock, as it declared it
    std::optional<ServerStamp> stamp;
};

// One archived test as the spreadsheet export lists it.
struct ExportRow {
    DownloadKey download;
    QDateTime startedUtc;
    int utcOffsetSeconds = 0;
    QByteArray model, serial;
    QByteArray number, valueText, time, date, modeText, kind;
    std::optional<int> hundredths; // empty when the value is not a number
};

// What the operator must hear although the writes were kept: about the shared archive, or this
// PC's file beside it.
struct ArchiveNotice {
    enum class Kind {
        KeptOnThisPc,       // the server could not take a download: it waits on this PC
        ReportKeptOnThisPc, // nor a report saved for one of its downloads: it waits on this PC
        ServerUnused,       // a value of zora.ini was refused (why): the server is not used
        UidConflict,        // the server keeps a different download under the unique id of one
                            // of this PC's (why): that one stays here, not sent
        FileUnused,         // this PC's file cannot be used (why): the server alone keeps
    };
    Kind kind = Kind::KeptOnThisPc;
    std::optional<ArchiveError> why;
};

class IArchiveStore {
public:
    virtual ~IArchiveStore() = default;

    // Opens the archive, creating or upgrading its layout; an archive that cannot be read as
    // this program's is left exactly as it was.
    virtual ArchiveStatus Open() = 0;

    // Keeps the whole download in one transaction: all of it or nothing.
    virtual ArchiveResult<DownloadKey> AddDownload(const DownloadLog& log) = 0;
    // Keeps a report written for a download: path, time, size, SHA-256 and the bytes.
    virtual ArchiveStatus AddReport(const DownloadKey& download, const ReportWrite& report) = 0;

    // Newest first, at most `limit`, only those listed after `after` (none: from the newest).
    virtual ArchiveResult<QList<DownloadSummary>>
    Downloads(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) = 0;
    virtual ArchiveResult<StoredDownload> Download(const DownloadKey& key) = 0;
    // The bytes of the first report written for a download; not found when none was.
    virtual ArchiveResult<QByteArray> FirstReport(const DownloadKey& download) = 0;
    // The reports kept with exactly this SHA-256 and size, oldest first (none: an empty list).
    // Only a rebuild from the download says whether one of them is what it claims to be.
    virtual ArchiveResult<QList<ReportMatch>> FindReports(const QByteArray& sha256, qint64 size) = 0;
    // Every test of the downloads, in the order given, each download's tests in arrival order;
    // a failure part-way is a failure, whatever was visited before it.
    virtual ArchiveStatus VisitTests(const QList<DownloadKey>& downloads,
                                     const std::function<void(const ExportRow&)>& visit) = 0;

    // Sends what waits on this PC to a shared archive; a store with nothing to send does nothing.
    virtual void SendWaiting() {}
    // What the operator must hear, oldest first, each once; none when nothing (more) is to be
    // told. Each is cleared by reading it.
    virtual std::optional<ArchiveNotice> TakeNotice() { return std::nullopt; }
    // True when the downloads listed may come from a shared archive, so that those still
    // waiting on this PC (keys of this PC's file) are worth marking.
    virtual bool Shared() const { return false; }
    // Why the shared archive could not be read at the last listing, which then showed only what
    // waits on this PC; none when it was read (or there is none).
    virtual std::optional<ArchiveError> Unreached() const { return std::nullopt; }

    // Walks the chain of this store's database (a shared archive: the server's), every row's
    // digest computed afresh from the rows as they are now.
    virtual ArchiveResult<ChainVerdict> VerifyChain() = 0;
    // The stores whose chains and reports a check weighs, a server first: this one, or for a
    // shared archive the server and this PC's file.
    virtual QList<IArchiveStore*> Parts() { return {this}; }
    // The server as the operator's words name it (its host or service); empty for a file.
    virtual QString ServerName() const { return {}; }

    // A store over the same archive with connections of its own, made here and used from its
    // first Open() on by another thread (a long check runs there, off the windows' thread).
    virtual std::unique_ptr<IArchiveStore> Another() const = 0;
};

} // namespace zora
