#pragma once
// What the history window shows and does, without the toolkit: the texts of a download, its
// report rebuilt from the archived values, the check of a report file against the archived
// downloads, and the walk of the archive's chains. Those that read a store run on the store's
// thread.

#include "archivestore.h"
#include "records/testrecord.h"

#include <QString>

namespace zora {

// "Completa", "Incompleta", ... as the list shows a download's outcome.
QString OutcomeText(DownloadOutcome outcome);

// The download's start in the PC's time of that moment, "dd/MM/yyyy HH:mm:ss".
QString LocalTimeText(const QDateTime& utc, int utcOffsetSeconds);

// "<model> nº <serial>", decoded from the instrument's bytes.
QString InstrumentText(const QByteArray& model, const QByteArray& serial);

// A download's number as the operator sees it: its number in its archive, or for one read from
// this PC's own file while a shared archive is in use, "<n> (local)".
QString DownloadNumberText(const DownloadKey& key, bool shared);

// The PC that kept a download, "(desconhecido)" for downloads kept before PCs were recorded;
// with " (aguardando envio)" when it waits on this PC to be sent to the shared archive.
QString ComputerText(const QString& computer, bool waiting);

// Where a download stands in the history, as a printed copy names it so that it can be found
// again: "descarga nº 42 do histórico deste computador", "descarga nº 42 do histórico
// compartilhado", or for one of this PC's file beside a shared archive "descarga nº 42 (local)
// do histórico deste computador".
QString ArchivePlaceText(const DownloadKey& key, bool shared);

// The SHA-256 of the first report written for a download (the one "Salvar relatório..." saves),
// hexadecimal; empty when none was written.
ArchiveResult<QString> FirstReportSha256(IArchiveStore& store, const DownloadKey& download);

// A damaged piece's bytes as text: the characters that show as they are, every other byte (and
// the backslash, so that nothing reads two ways) as \xHH, e.g. "041\x0D\x0AF".
QString EscapedBytes(const QByteArray& bytes);

// The archived records as the report code reads them.
TestRecordTable RecordTable(const DownloadLog& log);

// The records the download's archived raw stream holds, framed again as the receive poll framed
// them (the pieces that came with line errors set aside where they stood).
QList<QByteArray> StreamRecords(const DownloadLog& log);

// The report of a download rebuilt from its archived stream and identification, by the program's
// report code, with `timeText` as the header's time (the PC's clock when it was written).
QByteArray RebuildReport(const DownloadLog& log, const QByteArray& timeText);
// The same with the download's end, in the PC's time of that moment, as the header's time.
QByteArray RebuildReport(const DownloadLog& log);
// Whether `report` is, byte for byte, the report rebuilt from the download (its header's time
// taken from it: the one part no archived value gives).
bool RebuildMatches(const DownloadLog& log, const QByteArray& report);

// The statistics section as the report prints them; empty when the report would leave it out.
QByteArray ReportStatistics(const DownloadLog& log);

// The bytes to save for "Salvar relatório...": the first report written, byte for byte, when it
// is the download's own; else the one rebuilt from the download.
ArchiveResult<QByteArray> ReportToSave(IArchiveStore& store, const StoredDownload& download);

// Who kept a download, for the history window: the PC's own words, marked as such, and what the
// server witnessed, when it did.
QString DeclaredText(const DownloadLog& log);
QString WitnessText(const DownloadKey& key, const std::optional<ServerStamp>& stamp);

struct ReportCheck {
    enum Verdict {
        Intact,            // rebuilt alike from a download the server stamped, its chain intact
        ServerQualified,   // alike on the server, but not stamped there or its chain broken
        LocalOnly,         // alike only in this PC's file: no independent proof
        ServerUnreachable, // a server is configured and could not be read: not checked there
        Mismatch,          // kept with this content, but unlike the report rebuilt from its download
        NotWrittenHere,    // no report with this content is kept
        Unreadable,
        ArchiveFailed,
    } verdict = Unreadable;
    QString message; // the operator's text
};

// Reads the file and compares it byte for byte with the report rebuilt from the archived
// download that a kept report of the same content names, the server first; says where the
// match comes from and walks that store's chain. Slow on a large archive: off the windows'
// thread.
ReportCheck CheckReportFile(IArchiveStore& store, const QString& path);

// "Verificar histórico...": every part's chain walked (a shared archive: the server's, then
// this PC's file), each said in the operator's words with its head. Slow: off the windows'
// thread.
struct HistoryCheck {
    bool intact = false; // every chain read and whole
    QString message;
};
HistoryCheck CheckHistory(IArchiveStore& store);

// One chain's verdict in the operator's words.
QString ChainText(const ChainVerdict& v, bool shared);

} // namespace zora
