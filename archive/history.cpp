/*
 * Turns archived downloads into the history window's Portuguese texts, rebuilds a download's
 * report from its archived raw stream, and checks report files and archive chains against a store.
 * RebuildReport and RebuildMatches are the core: ReportToSave hands out a kept report only when
 * the rebuild, using the header time read from that report, gives the same bytes, and
 * CheckReportFile accepts a file only on the same test. CheckReportFile and CheckHistory go
 * through store.Parts(), taking a Shared() part as the server and any other as this PC's file. A
 * failure in this PC's file ends the file check, while a server failure is reported as the
 * server's. The functions that read a store block until it answers.
 */
#include "archive/history.h"

#include "archive/archivetexts.h"
#include "platform/cp1252.h"
#include "records/recordframer.h"
#include "records/testreport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace zora {

// Each enumerator has its own text; the final return is reached only for a value outside them,
// such as one cast from an unknown integer.
QString OutcomeText(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Complete:
        return QStringLiteral("Completa");
    case DownloadOutcome::FewerThanAnnounced:
        return QStringLiteral("Menos testes que os anunciados");
    case DownloadOutcome::TimedOut:
        return QStringLiteral("Sem resposta (tempo esgotado)");
    case DownloadOutcome::InvalidTotal:
        return QStringLiteral("Número de testes inválido");
    case DownloadOutcome::LineLost:
        return QStringLiteral("Conexão perdida");
    case DownloadOutcome::Interrupted:
        return QStringLiteral("Interrompida");
    }
    return QStringLiteral("Desconhecida");
}

// Converts with the offset archived with the download, not this PC's current zone, so the text is
// the clock the PC showed then: 11:05:07 UTC with an offset of -10800 gives 08:05:07, whatever
// zone is in use now.
QString LocalTimeText(const QDateTime& utc, int utcOffsetSeconds) {
    return utc.toOffsetFromUtc(utcOffsetSeconds).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Both fields are decoded as CP-1252 and stripped of surrounding blanks before being joined, so "X
// " and " 123" give "X nº 123".
QString InstrumentText(const QByteArray& model, const QByteArray& serial) {
    return QStringLiteral("%1 nº %2").arg(cp1252::decode(model).trimmed(), cp1252::decode(serial).trimmed());
}

// Only a local download shown beside a shared archive gets the suffix: id 42 gives "42 (local)"
// then, and plain "42" for a server download or when no shared archive is in use.
QString DownloadNumberText(const DownloadKey& key, bool shared) {
    if (shared && key.origin == DownloadKey::Origin::Local)
        return QStringLiteral("%1 (local)").arg(key.id);
    return QString::number(key.id);
}

// An empty name becomes "(desconhecido)"; the waiting mark is appended after whichever name
// results.
QString ComputerText(const QString& computer, bool waiting) {
    const QString name = computer.isEmpty() ? QStringLiteral("(desconhecido)") : computer;
    return waiting ? QStringLiteral("%1 (aguardando envio)").arg(name) : name;
}

// A server download is named by its bare id; a local one goes through DownloadNumberText, which
// adds "(local)" only when shared.
QString ArchivePlaceText(const DownloadKey& key, bool shared) {
    if (key.origin == DownloadKey::Origin::Server)
        return QStringLiteral("descarga nº %1 do histórico compartilhado").arg(key.id);
    return QStringLiteral("descarga nº %1 do histórico deste computador")
        .arg(DownloadNumberText(key, shared));
}

// A download with no report written is not an error: notFound gives an empty string, any other
// failure is passed on, and a found report gives the 64 lowercase hex digits of its SHA-256.
ArchiveResult<QString> FirstReportSha256(IArchiveStore& store, const DownloadKey& download) {
    const ArchiveResult<QByteArray> first = store.FirstReport(download);
    if (first.notFound())
        return QString();
    if (!first)
        return first.error();
    return QString::fromLatin1(QCryptographicHash::hash(*first, QCryptographicHash::Sha256).toHex());
}

QString EscapedBytes(const QByteArray& bytes) {
    const QString decoded = cp1252::decode(bytes); // one character a byte
    QString text;
    text.reserve(bytes.size());
    // Walks bytes and decoded side by side, which holds because the decode gives exactly one
    // character per byte; the escape is built from the raw byte, not from the character.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const QChar c = decoded[i];
        // a blank other than the plain one (a no-break space) would pass for a plain one
        const bool shows = c == QLatin1Char(' ') || (c.isPrint() && !c.isSpace());
        // The backslash is always escaped so that a backslash in the data cannot be read as the
        // start of an escape: byte 0x5C gives \x5C, and byte 0x0D gives "d", padded to "0d" and
        // upper-cased to "0D".
        if (shows && c != QLatin1Char('\\'))
            text += c;
        else
            text += QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(bytes[i]), 16)
                                                .rightJustified(2, QLatin1Char('0'))
                                                .toUpper();
    }
    return text;
}

// Reads the records as archived in log.records, unlike RebuildReport, which frames them again from
// the raw stream.
TestRecordTable RecordTable(const DownloadLog& log) {
    return RecordTableOf(log.records);
}

// Only pieces with at least one line error are set aside, as spans of their offset and length in
// the raw stream; a piece whose lineErrors is 0 stays in the stream and is framed like any other
// bytes.
QList<QByteArray> StreamRecords(const DownloadLog& log) {
    QList<StreamSpan> setAside;
    for (const StreamFault& f : log.faults) {
        if (f.lineErrors > 0)
            setAside.append({f.streamOffset, f.bytes.size()});
    }
    return FrameWholeStream(log.rawStream, setAside);
}

// Every header field except the time comes from the archived identification, and the test table
// comes from the re-framed stream rather than log.records, so the result depends only on the
// archived bytes and the given time.
QByteArray RebuildReport(const DownloadLog& log, const QByteArray& timeText) {
    ReportHeader h;
    h.model = log.model;
    h.serial = log.serial;
    h.software = log.software;
    h.hardware = log.hardware;
    h.dateText = cp1252::fromLiteral(log.dateTyped);
    h.timeText = timeText;
    TestRecordTable table = RecordTableOf(StreamRecords(log));
    return BuildTestReport(h, table, log.announced);
}

QByteArray RebuildReport(const DownloadLog& log) {
    // The end is shown in the offset archived with the download: ended at 11:05:07 UTC with -10800
    // gives "08:05:07".
    return RebuildReport(
        log, log.endedUtc.toOffsetFromUtc(log.utcOffsetSeconds).time().toString(QStringLiteral("hh:mm:ss")).toLatin1());
}

bool RebuildMatches(const DownloadLog& log, const QByteArray& report) {
    // The time is read from the report itself, located through the typed date; a report whose
    // header time cannot be found never matches, and any other byte that differs from the rebuild
    // makes the comparison fail.
    const std::optional<QByteArray> time = HeaderTimeText(report, cp1252::fromLiteral(log.dateTyped));
    return time && RebuildReport(log, *time) == report;
}

QByteArray ReportStatistics(const DownloadLog& log) {
    // Built from the archived records, not from the re-framed stream, together with the announced
    // count.
    TestRecordTable table = RecordTable(log);
    return BuildReportStatistics(table, log.announced);
}

ArchiveResult<QByteArray> ReportToSave(IArchiveStore& store, const StoredDownload& download) {
    ArchiveResult<QByteArray> first = store.FirstReport(download.key);
    // A kept report is handed out byte for byte only when the rebuild, using its own header time,
    // equals it.
    if (first && RebuildMatches(download.log, *first))
        return first;
    // none written, or one that is not this download's report: never handed out as it
    if (first || first.notFound())
        return RebuildReport(download.log);
    // Any failure other than notFound is returned as the error rather than hidden behind a
    // rebuild.
    return first;
}

QString DeclaredText(const DownloadLog& log) {
    // Every value is the PC's own declaration: the computer, never marked as waiting here; the OS
    // user, or "(desconhecido)" when empty; and the start in the archived offset.
    return QStringLiteral("computador %1, usuário %2, relógio do computador %3 (declarados pelo computador)")
        .arg(ComputerText(log.computer, false), log.osUser.isEmpty() ? QStringLiteral("(desconhecido)") : log.osUser,
             LocalTimeText(log.startedUtc, log.utcOffsetSeconds));
}

namespace {

// A server's time in this PC's time.
QString ServerTimeText(const QDateTime& utc) {
    // Converts to this PC's current zone, unlike LocalTimeText, which uses the offset archived
    // with a download.
    return utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString ServerNameText(const IArchiveStore& store) {
    const QString name = store.ServerName();
    // An empty name is shown as the client's default.
    return name.isEmpty() ? QStringLiteral("(padrão do cliente)") : name;
}

} // namespace

QString WitnessText(const DownloadKey& key, const std::optional<ServerStamp>& stamp) {
    // Three cases in order: a local download has no witness; a server row without a stamp was kept
    // before stamping; otherwise the text gives the arrival in this PC's zone, the sending role,
    // and " de <address>" only when an address was recorded.
    if (key.origin == DownloadKey::Origin::Local)
        return QStringLiteral("guardada neste computador, sem testemunho do servidor");
    if (!stamp)
        return QStringLiteral("guardada no servidor antes de ele carimbar as descargas (sem testemunho)");
    return QStringLiteral("recebida pelo servidor em %1, enviada por %2%3")
        .arg(ServerTimeText(stamp->arrivedUtc), stamp->role,
             stamp->address.isEmpty() ? QString() : QStringLiteral(" de %1").arg(stamp->address));
}

namespace {

// The largest file taken for a report: a full memory's report is a few megabytes.
constexpr qint64 kLargestReport = 64 << 20;

QString ItemText(ChainItem item, qint64 id, qint64 download, DownloadKey::Origin origin, bool shared) {
    // Both numbers go through DownloadNumberText with the fault's origin; a report is tied to its
    // download only when download is positive, so a report fault with download 0 names the report
    // alone.
    const QString number = DownloadNumberText({origin, id}, shared);
    if (item == ChainItem::Download)
        return QStringLiteral("a descarga nº %1").arg(number);
    if (download > 0)
        return QStringLiteral("o relatório nº %1 (da descarga nº %2)")
            .arg(number, DownloadNumberText({origin, download}, shared));
    return QStringLiteral("o relatório nº %1").arg(number);
}

QString FaultText(const ChainFault& f, DownloadKey::Origin origin, bool shared) {
    const QString item = ItemText(f.item, f.id, f.download, origin, shared);
    // Reports take the masculine forms and downloads the feminine ones, so an altered download
    // reads "alterada depois de guardada".
    const bool report = f.item == ChainItem::Report;
    switch (f.what) {
    case ChainFault::What::Altered:
        return QStringLiteral("%1 foi %2 depois de guardad%3")
            .arg(item, report ? QStringLiteral("alterado") : QStringLiteral("alterada"),
                 report ? QStringLiteral("o") : QStringLiteral("a"));
    case ChainFault::What::Removed:
        return QStringLiteral("%1 foi %2").arg(item, report ? QStringLiteral("removido") : QStringLiteral("removida"));
    case ChainFault::What::EntryRemoved:
        // Here seq is the chain entry's number, not the item's id; the item follows in
        // parentheses.
        return QStringLiteral("registros da cadeia foram removidos antes do nº %1 (%2)").arg(f.seq).arg(item);
    case ChainFault::What::OutOfPlace:
        return QStringLiteral("%1 foi %2 fora de ordem (o seu registro na cadeia não segue o anterior)")
            .arg(item, report ? QStringLiteral("inserido") : QStringLiteral("inserida"));
    case ChainFault::What::Unchained:
        return QStringLiteral("%1 foi %2 fora de ordem (não está na cadeia)")
            .arg(item, report ? QStringLiteral("inserido") : QStringLiteral("inserida"));
    case ChainFault::What::HeadMismatch:
        return QStringLiteral("o fim da cadeia não confere com o último registro guardado (registros do fim foram "
                              "removidos ou inseridos fora de ordem)");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString Capitalized(QString s) {
    // Only the first character changes, so that MatchText's "descarga ..." can open a sentence in
    // the Intact message.
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

} // namespace

QString ChainText(const ChainVerdict& v, bool shared) {
    // Only the first fault is spelled out, and faultCount says how many more follow: 3 faults give
    // "Há mais 2 problema(s) depois deste."
    if (!v.Intact()) {
        QString text = QStringLiteral("O histórico NÃO está íntegro: %1.")
                           .arg(FaultText(v.faults.first(), v.origin, shared));
        if (v.faultCount > 1)
            text += QStringLiteral(" Há mais %1 problema(s) depois deste.").arg(v.faultCount - 1);
        return text;
    }
    // Gives the entry count and the head in hex for the operator to note.
    QString text = QStringLiteral("%1 descargas e %2 relatórios conferidos; nenhuma alteração.\n"
                                  "Último elo da cadeia (registro nº %3), para anotar: %4")
                       .arg(v.downloads)
                       .arg(v.reports)
                       .arg(v.length)
                       .arg(QString::fromLatin1(v.head.toHex()));
    // Entries made for rows kept before the chain existed are counted in fromUpgrade; the note
    // appears only when there are any.
    if (v.fromUpgrade > 0)
        text += QStringLiteral("\nOs %1 primeiros registros já estavam guardados quando a cadeia foi criada: "
                               "ela responde por eles só a partir de então.")
                    .arg(v.fromUpgrade);
    return text;
}

HistoryCheck CheckHistory(IArchiveStore& store) {
    const QList<IArchiveStore*> parts = store.Parts();
    const bool shared = store.Shared();
    // Starts as intact and turns false on any part that cannot be walked or whose chain is broken;
    // an empty Parts() list leaves it true with an empty message.
    HistoryCheck check{true, {}};
    QStringList texts;
    for (IArchiveStore* part : parts) {
        const bool server = part->Shared();
        // Titles are added only for a shared archive, naming each part; with a single local file
        // the text stands alone.
        const QString title = !shared ? QString()
                              : server ? QStringLiteral("Histórico no servidor %1: ").arg(ServerNameText(*part))
                                       : QStringLiteral("Arquivo deste computador: ");
        const ArchiveResult<ChainVerdict> v = part->VerifyChain();
        if (!v) {
            check.intact = false;
            // A part that cannot be read does not stop the walk of the parts after it.
            texts << title + QStringLiteral("não foi possível conferir o histórico: %1.").arg(ReasonText(v.error()));
            continue;
        }
        check.intact = check.intact && v->Intact();
        texts << title + ChainText(*v, shared);
    }
    // Parts are separated by a blank line.
    check.message = texts.join(QStringLiteral("\n\n"));
    return check;
}

namespace {

ReportCheck NotWrittenHere(const QString& path) {
    return {ReportCheck::NotWrittenHere,
            QStringLiteral("O arquivo \"%1\" não corresponde a nenhum relatório gravado"
                           " pelo ZORA: ele foi alterado ou tem outra origem.")
                .arg(QDir::toNativeSeparators(path))};
}

ReportCheck ArchiveFailed(const ArchiveError& error) {
    return {ReportCheck::ArchiveFailed,
            QStringLiteral("Não foi possível consultar o histórico: %1.").arg(ReasonText(error))};
}

// A kept report that the rebuild from its download gave again, and that download.
struct Match {
    // The part that kept the matching report; its chain is the one walked afterwards.
    IArchiveStore* part = nullptr;
    ReportMatch report;
    StoredDownload download;
};

// "descarga nº 12 de 03/03/2031 08:05:07, etilômetro X nº Y, 4 testes; salvo como "..." em ..."
QString MatchText(const Match& m, bool shared) {
    // The start and the report's write time are both shown in the download's archived offset; the
    // test count is that of log.records.
    const DownloadLog& log = m.download.log;
    return QStringLiteral("descarga nº %1 de %2, etilômetro %3, %4 testes; salvo pelo ZORA como \"%5\" em %6 "
                          "(nome e hora declarados pelo computador)")
        .arg(DownloadNumberText(m.download.key, shared), LocalTimeText(log.startedUtc, log.utcOffsetSeconds),
             InstrumentText(log.model, log.serial), QString::number(log.records.size()),
             QDir::toNativeSeparators(m.report.path), LocalTimeText(m.report.writtenUtc, log.utcOffsetSeconds));
}

} // namespace

ReportCheck CheckReportFile(IArchiveStore& store, const QString& path) {
    QFile file(path);
    QByteArray bytes;
    // A file over kLargestReport (64 << 20, that is 67,108,864 bytes, the same bound the server's
    // reports_sizes check puts on a report's bytes) is opened but not read.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kLargestReport)
        bytes = file.readAll();
    // A failed open, or a read that left an error, ends the check as Unreadable with the file's
    // error text.
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return {ReportCheck::Unreadable, QStringLiteral("Não foi possível ler o arquivo \"%1\" (%2).")
                                             .arg(QDir::toNativeSeparators(path), file.errorString())};
    // An oversized file is reported as not written here, without being hashed.
    if (file.size() > kLargestReport)
        return NotWrittenHere(path);
    // Each part is searched by this SHA-256 together with the file's size.
    const QByteArray sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const bool shared = store.Shared();

    std::optional<Match> match;
    std::optional<Match> unlike; // kept with this content, but not its download's report
    std::optional<ArchiveError> serverError;
    IArchiveStore* server = nullptr;
    // Parts are taken in the order Parts() gives. A failure in this PC's file ends the check with
    // ArchiveFailed; a server failure is kept and the next part is still searched, so a local
    // match can be quoted but never stands in for the server's answer.
    for (IArchiveStore* part : store.Parts()) {
        if (part->Shared())
            server = part;
        const ArchiveResult<QList<ReportMatch>> found = part->FindReports(sha256, bytes.size());
        if (!found) {
            if (!part->Shared())
                return ArchiveFailed(found.error());
            serverError = found.error(); // said below; never replaced silently by this PC's file
            continue;
        }
        for (const ReportMatch& r : *found) {
            const ArchiveResult<StoredDownload> d = part->Download(r.download);
            if (!d) {
                // A kept report whose download is gone is skipped.
                if (d.notFound())
                    continue;
                if (!part->Shared())
                    return ArchiveFailed(d.error());
                serverError = d.error();
                // A server failure while reading downloads stops going through this part's
                // reports.
                break;
            }
            Match m{part, r, *d};
            // The first report whose rebuild equals the file wins; the first one that does not is
            // kept in unlike, so that its download can be named if nothing matches.
            if (RebuildMatches(d->log, bytes)) {
                match = m;
                break;
            }
            if (!unlike)
                unlike = m;
        }
        // Once a match is found, later parts are not searched.
        if (match)
            break;
    }

    // A server failure outweighs any match, including one in this PC's file, which is only
    // mentioned as not being independent proof.
    if (serverError) {
        QString text = QStringLiteral("Não foi possível consultar o servidor do histórico %1 (%2): o relatório "
                                      "NÃO foi conferido nele.")
                           .arg(server ? ServerNameText(*server) : QString(), ReasonText(*serverError));
        if (match)
            text += QStringLiteral(" No arquivo deste computador ele confere com a %1, mas isso não é prova "
                                   "independente.")
                        .arg(MatchText(*match, shared));
        return {ReportCheck::ServerUnreachable, text};
    }
    if (!match) {
        if (!unlike)
            return NotWrittenHere(path);
        return {ReportCheck::Mismatch,
                QStringLiteral("O arquivo \"%1\" NÃO confere: o histórico tem um relatório com este conteúdo para a "
                               "descarga nº %2, mas ele difere do relatório refeito a partir dos dados guardados "
                               "dessa descarga (o registro do relatório foi forjado ou alterado).")
                    .arg(QDir::toNativeSeparators(path), DownloadNumberText(unlike->download.key, shared))};
    }

    // Only the chain of the part that holds the match is walked.
    const ArchiveResult<ChainVerdict> chain = match->part->VerifyChain();
    if (!chain)
        return ArchiveFailed(chain.error());
    const QString what = MatchText(*match, shared);
    // A match in this PC's file is LocalOnly, with the first chain fault appended when the file's
    // chain is broken.
    if (!match->part->Shared()) {
        QString text = QStringLiteral("O relatório confere com a %1: conferido apenas no arquivo deste computador "
                                      "(não é prova independente).")
                           .arg(what);
        if (!chain->Intact())
            text += QStringLiteral(" E o arquivo deste computador NÃO está íntegro: %1.")
                        .arg(FaultText(chain->faults.first(), chain->origin, shared));
        return {ReportCheck::LocalOnly, text};
    }
    const QString host = ServerNameText(*match->part);
    // On the server, a broken chain or an unstamped report each qualify the match; only a stamped
    // report in an intact chain gives Intact, with the sending role and the arrival time in this
    // PC's zone.
    if (!chain->Intact())
        return {ReportCheck::ServerQualified,
                QStringLiteral("O relatório confere com a %1 no servidor %2, mas o histórico do servidor NÃO está "
                               "íntegro: %3.")
                    .arg(what, host, FaultText(chain->faults.first(), chain->origin, shared))};
    if (!match->report.stamp)
        return {ReportCheck::ServerQualified,
                QStringLiteral("O relatório confere com a %1 no servidor %2, mas foi guardado antes de o servidor "
                               "carimbar os registros: a cadeia responde por ele só a partir de então.")
                    .arg(what, host)};
    return {ReportCheck::Intact,
            QStringLiteral("Relatório íntegro, conferido no servidor %1: gravado por %2 em %3 (hora do servidor). "
                           "%4.")
                .arg(host, match->report.stamp->role, ServerTimeText(match->report.stamp->arrivedUtc),
                     Capitalized(what))};
}

} // namespace zora
