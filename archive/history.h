#pragma once
// What the history window shows and does, without the toolkit: the texts of a download, its
// report rebuilt from the archived values, and the check of a report file against the reports
// this program wrote. Those that read a store run on the store's thread.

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

// The report of a download from its archived values, by the program's report code; the
// header's time is the download's end in the PC's time of that moment.
QByteArray RebuildReport(const DownloadLog& log);

// The statistics section as the report prints them; empty when the report would leave it out.
QByteArray ReportStatistics(const DownloadLog& log);

// The bytes to save for "Salvar relatório...": the first report written, byte for byte, or the
// rebuilt one when none was.
ArchiveResult<QByteArray> ReportToSave(IArchiveStore& store, const StoredDownload& download);

struct ReportCheck {
    enum Verdict { Intact, NotWrittenHere, Unreadable, ArchiveFailed } verdict = Unreadable;
    QString message; // the operator's text
};

// Reads the file, computes its SHA-256 and looks for a report of exactly that content.
ReportCheck CheckReportFile(IArchiveStore& store, const QString& path);

} // namespace zora
