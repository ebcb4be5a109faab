/*
 * Reads an archive kept in a SQL database through Qt SQL, with the database's differences left to
 * the SqlDialect. Each public read first calls Open(), which connects on first use and reconnects
 * after a server statement has failed. It then builds a statement whose every value is a bound
 * placeholder from Param(), runs it through Run() and turns each row into a value with the mapping
 * placed beside its column list. Driver errors pass through Failure(), which flags a server
 * connection as broken so the next Open() makes it again. Keys of the other origin are reported as
 * not found without touching the database.
 */
#include "archive/sqlarchivestore.h"

#include "archive/archivelog.h"
#include "archive/storecommon.h"

#include <QAtomicInteger>
#include <QVariant>

namespace zora {

namespace {

// Qt keeps named connections in one process-wide registry, so each store takes its own number;
// fetchAndAddRelaxed returns the value before the increment, so the first store is named
// zora-archive-0.
QAtomicInteger<quint64> connectionCounter;

// The row mappings, each beside the columns it reads.

constexpr const char* kSummaryColumns =
    "d.id, d.started_ms, d.ended_ms, d.utc_offset_s, d.model, d.serial, d.announced, d.received, d.outcome,"
    " (SELECT path FROM reports r WHERE r.download_id = d.id ORDER BY r.id DESC LIMIT 1), d.computer";

// Indexes follow kSummaryColumns in order; column 9 is the path of the report with the highest id,
// and a download without reports reads as an empty path.
DownloadSummary SummaryOf(const QSqlQuery& q, DownloadKey::Origin origin) {
    DownloadSummary s;
    s.key = {origin, q.value(0).toLongLong()};
    s.startedUtc = UtcOf(q.value(1).toLongLong());
    s.endedUtc = UtcOf(q.value(2).toLongLong());
    s.utcOffsetSeconds = q.value(3).toInt();
    s.model = q.value(4).toByteArray();
    s.serial = q.value(5).toByteArray();
    s.announced = q.value(6).toInt();
    s.received = q.value(7).toInt();
    s.outcome = DownloadOutcome(q.value(8).toInt());
    s.lastReportPath = q.value(9).toString();
    s.computer = q.value(10).toString();
    return s;
}

// The uid column is read as text (%1).
constexpr const char* kLogColumns =
    "d.started_ms, d.ended_ms, d.utc_offset_s, d.date_typed, d.port, d.ident_answer, d.model, d.serial,"
    " d.software, d.hardware, d.total_answer, d.announced, d.outcome, d.raw_stream, %1, d.computer, d.os_user";
// Must equal the number of entries in kLogColumns: Download() places the stamp's columns right
// after them and reads them from this index, so adding a log column means raising it.
constexpr int kLogColumnCount = 17;

// Fills only what the downloads row holds; Download() appends the records and stream faults from
// their own queries.
DownloadLog LogOf(const QSqlQuery& q) {
    DownloadLog log;
    log.startedUtc = UtcOf(q.value(0).toLongLong());
    log.endedUtc = UtcOf(q.value(1).toLongLong());
    log.utcOffsetSeconds = q.value(2).toInt();
    log.dateTyped = q.value(3).toString();
    log.portName = q.value(4).toString();
    log.identAnswer = q.value(5).toByteArray();
    log.model = q.value(6).toByteArray();
    log.serial = q.value(7).toByteArray();
    log.software = q.value(8).toByteArray();
    log.hardware = q.value(9).toByteArray();
    log.totalAnswer = q.value(10).toByteArray();
    log.announced = q.value(11).toInt();
    log.outcome = DownloadOutcome(q.value(12).toInt());
    log.rawStream = q.value(13).toByteArray();
    log.uid = q.value(14).toString();
    log.computer = q.value(15).toString();
    log.osUser = q.value(16).toString();
    return log;
}

// The four columns of SqlDialect::StampColumns from `first` on; none when the row was not stamped.
std::optional<ServerStamp> StampOf(const QSqlQuery& q, int first) {
    // The first column says whether the row was stamped; the next three are read only when it is.
    // With first = 17, as Download() passes, the flag is column 17 and the stamp is 18 to 20.
    if (!q.value(first).toBool())
        return std::nullopt;
    return ServerStamp{q.value(first + 1).toString(), UtcOf(q.value(first + 2).toLongLong()),
                       q.value(first + 3).toString()};
}

constexpr const char* kFaultColumns = "stream_offset, bytes, line_errors, records_before";

StreamFault FaultOf(const QSqlQuery& q) {
    StreamFault f;
    f.streamOffset = q.value(0).toLongLong();
    f.bytes = q.value(1).toByteArray();
    f.lineErrors = q.value(2).toInt();
    f.recordsBefore = q.value(3).toInt();
    return f;
}

constexpr const char* kExportDownloadColumns = "started_ms, utc_offset_s, model, serial";

void ExportDownloadOf(const QSqlQuery& q, ExportRow& row) {
    row.startedUtc = UtcOf(q.value(0).toLongLong());
    row.utcOffsetSeconds = q.value(1).toInt();
    row.model = q.value(2).toByteArray();
    row.serial = q.value(3).toByteArray();
}

constexpr const char* kExportTestColumns = "number, value_text, hundredths, time, date, mode_text, kind";

void ExportTestOf(const QSqlQuery& q, ExportRow& row) {
    row.number = q.value(0).toByteArray();
    row.valueText = q.value(1).toByteArray();
    const QVariant h = q.value(2);
    // A null hundredths stays absent instead of becoming 0, so an export can tell a missing value
    // from a zero.
    row.hundredths = h.isNull() ? std::nullopt : std::optional<int>(h.toInt());
    row.time = q.value(3).toByteArray();
    row.date = q.value(4).toByteArray();
    row.modeText = q.value(5).toByteArray();
    row.kind = q.value(6).toByteArray();
}

// The stamp's columns follow (%1).
constexpr const char* kMatchColumns = "r.id, r.download_id, r.path, r.written_ms, %1";

// The stamp starts at column 4, after the four fixed columns of kMatchColumns.
ReportMatch MatchOf(const QSqlQuery& q, DownloadKey::Origin origin) {
    return {q.value(0).toLongLong(), {origin, q.value(1).toLongLong()}, q.value(2).toString(),
            UtcOf(q.value(3).toLongLong()), StampOf(q, 4)};
}

// Column order is that of VerifyChain()'s SELECT: seq, kind, item, digest, link, at_upgrade.
ChainEntry EntryOf(const QSqlQuery& q) {
    return {q.value(0).toLongLong(), ChainItem(q.value(1).toInt()), q.value(2).toLongLong(),
            q.value(3).toByteArray(), q.value(4).toByteArray(), q.value(5).toBool()};
}

} // namespace

// Only the name is fixed here; the driver connection is registered later, by Connect().
SqlArchiveStore::SqlArchiveStore(std::unique_ptr<SqlDialect> dialect)
    : dialect_(std::move(dialect)),
      connection_(QStringLiteral("zora-archive-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

// Qt's removeDatabase wants no QSqlDatabase handle left on the connection, so db_ is emptied
// first. A store never opened registered nothing and removes nothing.
SqlArchiveStore::~SqlArchiveStore() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

// Values bind positionally, in the order of the '?' marks in `sql`. A false result leaves the
// cause in q.lastError(), where every caller reads it.
bool SqlArchiveStore::Run(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

// Only a server's store is flagged broken, so a failing local file is not reconnected. open_ lets
// the dialect tell a failure on a live connection from one before connecting.
ArchiveError SqlArchiveStore::Failure(const QSqlError& e) {
    if (dialect_->Origin() == DownloadKey::Origin::Server)
        broken_ = true;
    ArchiveError error = dialect_->Error(e, open_);
    LogArchiveFailure("a statement", error, e.text());
    return error;
}

// next() returns false both at the end and on a read error; only a valid lastError() makes it a
// failure.
ArchiveError SqlArchiveStore::NoRow(const QSqlQuery& q) {
    return q.lastError().isValid() ? Failure(q.lastError()) : ArchiveError::NotFound();
}

// An open, healthy connection is reused as is. Otherwise the old one is closed and both flags are
// cleared before connecting again.
ArchiveStatus SqlArchiveStore::Open() {
    if (open_ && !broken_)
        return Done{};
    if (db_.isValid())
        db_.close();
    open_ = broken_ = false;
    std::optional<ArchiveError> e = Connect();
    if (!e)
        e = dialect_->AfterOpen(db_);
    // Connect() may already have set open_ when AfterOpen fails, so it is cleared here. Every
    // opening error becomes Unavailable, so callers treat it as the store being out of reach.
    if (e) {
        db_.close();
        open_ = false;
        e->kind = ArchiveError::Kind::Unavailable;
        LogArchiveFailure("opening", *e);
        return *e;
    }
    return Done{};
}

// The connection is registered with Qt once per store; later reconnections reuse it. A handle
// still invalid after addDatabase means the driver could not be loaded, hence NoDriver.
std::optional<ArchiveError> SqlArchiveStore::Connect() {
    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(dialect_->Driver(), connection_);
    if (!db_.isValid())
        return ArchiveError{
            ArchiveError::Kind::Unavailable, ArchiveError::Cause::NoDriver, dialect_->Origin(), {}, {}};
    if (std::optional<ArchiveError> e = dialect_->BeforeOpen(db_))
        return e;
    // open_ becomes true only once the driver has opened; a failure here is mapped with open_
    // false.
    if (!db_.open())
        return dialect_->Error(db_.lastError(), false);
    open_ = true;
    return std::nullopt;
}

// Not found when no download has this uid, through KeyOfUid's NoRow.
ArchiveResult<DownloadKey> SqlArchiveStore::FindUid(const QString& uid) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    return KeyOfUid(q, uid);
}

// The same download sent again (its acknowledgment lost) is kept once; a different one under its
// unique id is refused, never taken for sent. The database compares the digest of what it keeps
// under the id, made from its own rows, with the one of what was sent.
ArchiveResult<DownloadKey> SqlArchiveStore::KeptBefore(QSqlQuery& q, const DownloadLog& log,
                                                       const QString& uid) {
    // The digest comparison is done by the database, so column 1 is true only when the stored
    // download's content matches what was sent. The values follow the order of the placeholders in
    // the text: the sent digest, then the uid.
    if (!Run(q,
             QStringLiteral("SELECT d.id, %1 = %2 FROM downloads d WHERE d.uid = %3")
                 .arg(dialect_->ContentDigest(QStringLiteral("d")), Param("bytea"), Param("uuid")),
             {ContentDigest(log), uid}))
        return Failure(q.lastError());
    if (!q.next())
        return NoRow(q);
    // Failed rather than Unavailable: the server answered, and the download must not be taken as
    // sent.
    if (!q.value(1).toBool())
        return ArchiveError{ArchiveError::Kind::Failed, ArchiveError::Cause::UidConflict, dialect_->Origin(),
                            dialect_->Subject(), uid};
    return KeyOf(q.value(0).toLongLong());
}

ArchiveResult<DownloadKey> SqlArchiveStore::KeyOfUid(QSqlQuery& q, const QString& uid) {
    if (!Run(q, QStringLiteral("SELECT id FROM downloads WHERE uid = %1").arg(Param("uuid")), {uid}))
        return Failure(q.lastError());
    if (q.next())
        return KeyOf(q.value(0).toLongLong());
    return NoRow(q);
}

ArchiveResult<QList<DownloadSummary>>
SqlArchiveStore::Downloads(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) {
    return ListDownloads(filter, after, limit, QString());
}

// Fixed fragments only; every value is bound, appended to `values` in the fragments' order.
QStringList SqlArchiveStore::Conditions(const ArchiveFilter& filter, const std::optional<DownloadKey>& after,
                                        QVariantList& values) const {
    // Each fragment's value is appended as soon as the fragment is added, so `values` keeps the
    // placeholders' order.
    QStringList where;
    // Pages run by descending id, so the next page starts below the last key shown: after id 40
    // with limit 20 gives ids 39 downward.
    if (after) {
        where << QStringLiteral("d.id < %1").arg(Param("bigint"));
        values << after->id;
    }
    // A position above 0 means the serial contains the filter's bytes anywhere.
    if (!filter.serial.isEmpty()) {
        where << dialect_->Position(Param("bytea"), QStringLiteral("d.serial")) + QStringLiteral(" > 0");
        values << QVariant(filter.serial);
    }
    // Both sides are lowered, so the computer filter ignores case.
    if (!filter.computer.isEmpty()) {
        where << dialect_->Position(QStringLiteral("lower(%1)").arg(Param("text")),
                                    QStringLiteral("lower(d.computer)")) +
                     QStringLiteral(" > 0");
        values << filter.computer;
    }
    // The range includes fromUtc and excludes toUtc.
    if (filter.fromUtc.isValid()) {
        where << QStringLiteral("d.started_ms >= %1").arg(Param("bigint"));
        values << MsOf(filter.fromUtc);
    }
    if (filter.toUtc.isValid()) {
        where << QStringLiteral("d.started_ms < %1").arg(Param("bigint"));
        values << MsOf(filter.toUtc);
    }
    return where;
}

ArchiveResult<QList<DownloadSummary>> SqlArchiveStore::ListDownloads(const ArchiveFilter& filter,
                                                                     const std::optional<DownloadKey>& after,
                                                                     int limit, const QString& condition) {
    // A page cursor from the other store is refused before any connection is made.
    if (after && !Owns(*after))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QVariantList values;
    QStringList where = Conditions(filter, after, values);
    // The extra condition is added as text with no value appended, so it must carry no
    // placeholder; one would be bound to the limit.
    if (!condition.isEmpty())
        where << condition;
    QString sql = QStringLiteral("SELECT %1 FROM downloads d").arg(QLatin1String(kSummaryColumns));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // The limit is the last placeholder and the last value; it is widened to qint64 to match the
    // bigint cast.
    sql += QStringLiteral(" ORDER BY d.id DESC LIMIT %1").arg(Param("bigint"));
    values << qint64(limit);

    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!Run(q, sql, values))
        return Failure(q.lastError());
    QList<DownloadSummary> out;
    const DownloadKey::Origin origin = dialect_->Origin();
    if (std::optional<ArchiveError> e =
            ReadRows(q, [&](const QSqlQuery& row) { out.append(SummaryOf(row, origin)); }))
        return *e;
    return out;
}

// Three reads: the download row with its stamp, then its records and its stream faults, each in
// seq order.
ArchiveResult<StoredDownload> SqlArchiveStore::Download(const DownloadKey& key) {
    if (!Owns(key))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    const QString byId = Param("bigint");
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // The uid is cast to text so LogOf() can read it as a string.
    const QString columns =
        QString::fromLatin1(kLogColumns).arg(dialect_->Cast(QStringLiteral("d.uid"), "text"));
    if (!Run(q,
             QStringLiteral("SELECT %1, %2 FROM downloads d WHERE d.id = %3")
                 .arg(columns, dialect_->StampColumns(QStringLiteral("d")), byId),
             {key.id}))
        return Failure(q.lastError());
    if (!q.next())
        return NoRow(q);
    StoredDownload d{key, LogOf(q), StampOf(q, kLogColumnCount)};

    QSqlQuery r(db_);
    r.setForwardOnly(true);
    // Each of the three statements binds the same key.id through the same bigint placeholder.
    if (!Run(r, QStringLiteral("SELECT raw FROM records WHERE download_id = %1 ORDER BY seq").arg(byId),
             {key.id}))
        return Failure(r.lastError());
    if (std::optional<ArchiveError> e =
            ReadRows(r, [&](const QSqlQuery& row) { d.log.records.append(row.value(0).toByteArray()); }))
        return *e;

    QSqlQuery f(db_);
    f.setForwardOnly(true);
    if (!Run(f,
             QStringLiteral("SELECT %1 FROM stream_faults WHERE download_id = %2 ORDER BY seq")
                 .arg(QLatin1String(kFaultColumns), byId),
             {key.id}))
        return Failure(f.lastError());
    if (std::optional<ArchiveError> e =
            ReadRows(f, [&](const QSqlQuery& row) { d.log.faults.append(FaultOf(row)); }))
        return *e;
    return d;
}

// The oldest report, by lowest id, while a summary shows the newest one's path.
ArchiveResult<QByteArray> SqlArchiveStore::FirstReport(const DownloadKey& download) {
    if (!Owns(download))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!Run(q,
             QStringLiteral("SELECT bytes FROM reports WHERE download_id = %1 ORDER BY id LIMIT 1")
                 .arg(Param("bigint")),
             {download.id}))
        return Failure(q.lastError());
    if (q.next())
        return q.value(0).toByteArray();
    return NoRow(q);
}

// A report matches only when both its digest and its size match. No match gives an empty list, not
// NotFound.
ArchiveResult<QList<ReportMatch>> SqlArchiveStore::FindReports(const QByteArray& sha256, qint64 size) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!Run(q,
             QStringLiteral("SELECT %1 FROM reports r WHERE r.sha256 = %2 AND r.size = %3 ORDER BY r.id")
                 .arg(QString::fromLatin1(kMatchColumns).arg(dialect_->StampColumns(QStringLiteral("r"))),
                      Param("bytea"), Param("bigint")),
             {sha256, size}))
        return Failure(q.lastError());
    QList<ReportMatch> out;
    const DownloadKey::Origin origin = dialect_->Origin();
    if (std::optional<ArchiveError> e = ReadRows(q, [&](const QSqlQuery& row) { out.append(MatchOf(row, origin)); }))
        return *e;
    return out;
}

ArchiveStatus SqlArchiveStore::VisitTests(const QList<DownloadKey>& downloads,
                                          const std::function<void(const ExportRow&)>& visit) {
    // An opening failure is returned unchanged; failures after it go through Failure().
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    QSqlQuery d(db_);
    QSqlQuery r(db_);
    // one read transaction: the export is one consistent picture even while others write
    SqlTransaction tx(db_);
    if (!tx.Begin(dialect_->BeginRead()))
        return Failure(tx.error());
    d.setForwardOnly(true);
    r.setForwardOnly(true);
    const QString byId = Param("bigint");
    // Both statements are prepared once and bound again for each key.
    if (!d.prepare(QStringLiteral("SELECT %1 FROM downloads WHERE id = %2")
                       .arg(QLatin1String(kExportDownloadColumns), byId)))
        return Failure(d.lastError());
    if (!r.prepare(QStringLiteral("SELECT %1 FROM records WHERE download_id = %2 ORDER BY seq")
                       .arg(QLatin1String(kExportTestColumns), byId)))
        return Failure(r.lastError());
    // One row is reused: the download's fields are set once per download, and each test overwrites
    // only the test fields before visit sees it.
    ExportRow row;
    for (const DownloadKey& key : downloads) {
        // Skipped, not refused, so a list mixing both stores' keys can be passed to each store.
        if (!Owns(key))
            continue; // none of ours, as a key no longer there
        d.bindValue(0, key.id);
        if (!d.exec())
            return Failure(d.lastError());
        if (!d.next()) {
            if (d.lastError().isValid())
                return Failure(d.lastError());
            continue; // no longer there: nothing to visit
        }
        row.download = key;
        ExportDownloadOf(d, row);
        // Frees the download's result before the tests' statement runs and before d runs for the
        // next key.
        d.finish();
        r.bindValue(0, key.id);
        if (!r.exec())
            return Failure(r.lastError());
        if (std::optional<ArchiveError> e = ReadRows(r, [&](const QSqlQuery& test) {
                ExportTestOf(test, row);
                visit(row);
            }))
            return *e;
    }
    if (!tx.Commit())
        return Failure(tx.error());
    return Done{};
}

// The chain's entries, its head and the rows' fresh digests are read in one transaction.
// WalkChain() then checks them after the commit, on the copies in memory.
ArchiveResult<ChainVerdict> SqlArchiveStore::VerifyChain() {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QSqlQuery q(db_);
    // one read transaction: the chain, its head and the rows as one consistent picture
    SqlTransaction tx(db_);
    if (!tx.Begin(dialect_->BeginRead()))
        return Failure(tx.error());
    q.setForwardOnly(true);
    QList<ChainEntry> entries;
    if (!Run(q, QStringLiteral("SELECT seq, kind, item, digest, link, at_upgrade FROM chain ORDER BY seq")))
        return Failure(q.lastError());
    if (std::optional<ArchiveError> e = ReadRows(q, [&](const QSqlQuery& row) { entries.append(EntryOf(row)); }))
        return *e;
    ChainHead head;
    if (!Run(q, QStringLiteral("SELECT seq, link FROM chain_head")))
        return Failure(q.lastError());
    // An empty chain_head leaves a default ChainHead for WalkChain(); only a read error fails
    // here.
    if (q.next())
        head = {q.value(0).toLongLong(), q.value(1).toByteArray()};
    else if (q.lastError().isValid())
        return Failure(q.lastError());
    // Releases the head's result so RowDigests() can reuse q.
    q.finish();
    QList<ChainRow> rows;
    if (std::optional<ArchiveError> e = RowDigests(q, rows))
        return *e;
    if (!tx.Commit())
        return Failure(tx.error());
    ChainVerdict v = WalkChain(entries, rows, head);
    // Set so a caller holding both stores' verdicts knows which store each came from.
    v.origin = dialect_->Origin();
    return v;
}

} // namespace zora
