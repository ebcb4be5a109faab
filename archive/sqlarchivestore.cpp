#include "archive/sqlarchivestore.h"

#include "archive/archivelog.h"
#include "archive/storecommon.h"
#include "platform/workstation.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QVariant>

namespace zora {

namespace {

QAtomicInteger<quint64> connectionCounter;

// The columns of a download as the INSERT writes them and DownloadValues() binds them.
constexpr const char* kDownloadColumns =
    "uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model, "
    "serial,"
    " software, hardware, total_answer, announced, received, outcome, raw_stream";

QVariantList DownloadValues(const DownloadLog& log, const QString& uid) {
    return {uid,
            TextValue(log.computer),
            TextValue(log.osUser),
            MsOf(log.startedUtc),
            MsOf(log.endedUtc),
            log.utcOffsetSeconds,
            TextValue(log.dateTyped),
            TextValue(log.portName),
            BytesValue(log.identAnswer),
            BytesValue(log.model),
            BytesValue(log.serial),
            BytesValue(log.software),
            BytesValue(log.hardware),
            BytesValue(log.totalAnswer),
            log.announced,
            int(log.records.size()),
            int(log.outcome),
            BytesValue(log.rawStream)};
}

// The row mappings, each beside the columns it reads.

constexpr const char* kSummaryColumns =
    "d.id, d.started_ms, d.ended_ms, d.utc_offset_s, d.model, d.serial, d.announced, d.received, d.outcome,"
    " (SELECT path FROM reports r WHERE r.download_id = d.id ORDER BY r.id DESC LIMIT 1), d.computer";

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
    "started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model, serial, software, hardware,"
    " total_answer, announced, outcome, raw_stream, %1, computer, os_user";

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

constexpr const char* kFaultColumns = "stream_offset, bytes, line_errors, records_before";

// For a person reading the table: after how many records a damaged piece came. The number itself
// is read back from records_before.
QString FaultNote(int recordsBefore) {
    return QStringLiteral("depois de %1 testes").arg(recordsBefore);
}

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
    row.hundredths = h.isNull() ? std::nullopt : std::optional<int>(h.toInt());
    row.time = q.value(3).toByteArray();
    row.date = q.value(4).toByteArray();
    row.modeText = q.value(5).toByteArray();
    row.kind = q.value(6).toByteArray();
}

constexpr const char* kMatchColumns = "download_id, path, written_ms";

ReportMatch MatchOf(const QSqlQuery& q, DownloadKey::Origin origin) {
    return {{origin, q.value(0).toLongLong()}, q.value(1).toString(), UtcOf(q.value(2).toLongLong())};
}

} // namespace

SqlArchiveStore::SqlArchiveStore(std::unique_ptr<SqlDialect> dialect)
    : dialect_(std::move(dialect)),
      connection_(QStringLiteral("zora-archive-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

SqlArchiveStore::~SqlArchiveStore() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool SqlArchiveStore::Run(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

ArchiveError SqlArchiveStore::Failure(const QSqlError& e) {
    if (dialect_->Origin() == DownloadKey::Origin::Server)
        broken_ = true;
    ArchiveError error = dialect_->Error(e, open_);
    LogArchiveFailure("a statement", error, e.text());
    return error;
}

ArchiveError SqlArchiveStore::NoRow(const QSqlQuery& q) {
    return q.lastError().isValid() ? Failure(q.lastError()) : ArchiveError::NotFound();
}

QVariantList SqlArchiveStore::ReportValues(const ReportWrite& report) {
    return {TextValue(report.path), MsOf(report.writtenUtc), qint64(report.bytes.size()),
            QCryptographicHash::hash(report.bytes, QCryptographicHash::Sha256), BytesValue(report.bytes)};
}

ArchiveStatus SqlArchiveStore::Open() {
    if (open_ && !broken_)
        return Done{};
    if (db_.isValid())
        db_.close();
    open_ = broken_ = false;
    std::optional<ArchiveError> e = Connect();
    if (!e)
        e = dialect_->AfterOpen(db_);
    if (e) {
        db_.close();
        open_ = false;
        e->kind = ArchiveError::Kind::Unavailable;
        LogArchiveFailure("opening", *e);
        return *e;
    }
    return Done{};
}

std::optional<ArchiveError> SqlArchiveStore::Connect() {
    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(dialect_->Driver(), connection_);
    if (!db_.isValid())
        return ArchiveError{
            ArchiveError::Kind::Unavailable, ArchiveError::Cause::NoDriver, dialect_->Origin(), {}, {}};
    if (std::optional<ArchiveError> e = dialect_->BeforeOpen(db_))
        return e;
    if (!db_.open())
        return dialect_->Error(db_.lastError(), false);
    open_ = true;
    return std::nullopt;
}

ArchiveResult<DownloadKey> SqlArchiveStore::AddDownload(const DownloadLog& log) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    const QString uid = log.uid.isEmpty() ? NewUid() : log.uid;
    QSqlQuery q(db_);
    SqlTransaction tx(db_);
    if (!tx.Begin(dialect_->BeginWrite()))
        return Failure(tx.error());
    const QString insert =
        QStringLiteral(
            "INSERT INTO downloads (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)%2")
            .arg(QLatin1String(kDownloadColumns), dialect_->OnUidConflict());
    if (!Run(q, insert, DownloadValues(log, uid)))
        return Failure(q.lastError());
    const std::optional<qint64> id = dialect_->InsertedId(q);
    if (!id)
        return KeptBefore(q, log, uid); // nothing of it is written again
    if (std::optional<QSqlError> e = dialect_->InsertRecords(q, *id, log.records))
        return Failure(*e);
    if (std::optional<ArchiveError> e = InsertFaults(q, *id, log.faults))
        return *e;
    if (beforeCommit_)
        beforeCommit_();
    if (!tx.Commit())
        return Failure(tx.error());
    return KeyOf(*id);
}

// Damaged pieces are few (one per fault on the line): one statement each.
std::optional<ArchiveError> SqlArchiveStore::InsertFaults(QSqlQuery& f, qint64 download,
                                                          const QList<StreamFault>& faults) {
    if (faults.isEmpty())
        return std::nullopt;
    if (!f.prepare(
            QStringLiteral("INSERT INTO stream_faults (download_id, seq, stream_offset, bytes, line_errors,"
                           " records_before, note) VALUES (%1, %2, %1, ?, %2, %2, ?)")
                .arg(Param("bigint"), Param("integer"))))
        return Failure(f.lastError());
    for (int i = 0; i < faults.size(); ++i) {
        const StreamFault& fault = faults.at(i);
        f.bindValue(0, download);
        f.bindValue(1, i + 1);
        f.bindValue(2, fault.streamOffset);
        f.bindValue(3, BytesValue(fault.bytes));
        f.bindValue(4, fault.lineErrors);
        f.bindValue(5, fault.recordsBefore);
        f.bindValue(6, FaultNote(fault.recordsBefore));
        if (!f.exec())
            return Failure(f.lastError());
    }
    return std::nullopt;
}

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
    if (!Run(q,
             QStringLiteral("SELECT d.id, %1 = %2 FROM downloads d WHERE d.uid = %3")
                 .arg(dialect_->ContentDigest(QStringLiteral("d")), Param("bytea"), Param("uuid")),
             {ContentDigest(log), uid}))
        return Failure(q.lastError());
    if (!q.next())
        return NoRow(q);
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

ArchiveStatus SqlArchiveStore::AddReport(const DownloadKey& download, const ReportWrite& report) {
    if (!Owns(download))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    const bool named = dialect_->ReportsNameComputer();
    QVariantList values = {NewUid(), download.id};
    values += ReportValues(report);
    if (named)
        values << TextValue(ComputerName());
    QSqlQuery q(db_);
    if (!Run(q,
             QStringLiteral("INSERT INTO reports (uid, download_id, path, written_ms, size, sha256, bytes%1)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?%2)")
                 .arg(named ? QStringLiteral(", computer") : QString(),
                      named ? QStringLiteral(", ?") : QString()),
             values))
        return Failure(q.lastError());
    return Done{};
}

ArchiveResult<QList<DownloadSummary>>
SqlArchiveStore::Downloads(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) {
    return ListDownloads(filter, after, limit, QString());
}

// Fixed fragments only; every value is bound, appended to `values` in the fragments' order.
QStringList SqlArchiveStore::Conditions(const ArchiveFilter& filter, const std::optional<DownloadKey>& after,
                                        QVariantList& values) const {
    QStringList where;
    if (after) {
        where << QStringLiteral("d.id < %1").arg(Param("bigint"));
        values << after->id;
    }
    if (!filter.serial.isEmpty()) {
        where << dialect_->Position(Param("bytea"), QStringLiteral("d.serial")) + QStringLiteral(" > 0");
        values << QVariant(filter.serial);
    }
    if (!filter.computer.isEmpty()) {
        where << dialect_->Position(QStringLiteral("lower(%1)").arg(Param("text")),
                                    QStringLiteral("lower(d.computer)")) +
                     QStringLiteral(" > 0");
        values << filter.computer;
    }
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
    if (after && !Owns(*after))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QVariantList values;
    QStringList where = Conditions(filter, after, values);
    if (!condition.isEmpty())
        where << condition;
    QString sql = QStringLiteral("SELECT %1 FROM downloads d").arg(QLatin1String(kSummaryColumns));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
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

ArchiveResult<StoredDownload> SqlArchiveStore::Download(const DownloadKey& key) {
    if (!Owns(key))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    const QString byId = Param("bigint");
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    const QString columns =
        QString::fromLatin1(kLogColumns).arg(dialect_->Cast(QStringLiteral("uid"), "text"));
    if (!Run(q, QStringLiteral("SELECT %1 FROM downloads WHERE id = %2").arg(columns, byId), {key.id}))
        return Failure(q.lastError());
    if (!q.next())
        return NoRow(q);
    StoredDownload d{key, LogOf(q)};

    QSqlQuery r(db_);
    r.setForwardOnly(true);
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

ArchiveResult<ReportMatch> SqlArchiveStore::FindReport(const QByteArray& sha256, qint64 size) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!Run(q,
             QStringLiteral("SELECT %1 FROM reports WHERE sha256 = %2 AND size = %3 ORDER BY id LIMIT 1")
                 .arg(QLatin1String(kMatchColumns), Param("bytea"), Param("bigint")),
             {sha256, size}))
        return Failure(q.lastError());
    if (q.next())
        return MatchOf(q, dialect_->Origin());
    return NoRow(q);
}

ArchiveStatus SqlArchiveStore::VisitTests(const QList<DownloadKey>& downloads,
                                          const std::function<void(const ExportRow&)>& visit) {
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
    if (!d.prepare(QStringLiteral("SELECT %1 FROM downloads WHERE id = %2")
                       .arg(QLatin1String(kExportDownloadColumns), byId)))
        return Failure(d.lastError());
    if (!r.prepare(QStringLiteral("SELECT %1 FROM records WHERE download_id = %2 ORDER BY seq")
                       .arg(QLatin1String(kExportTestColumns), byId)))
        return Failure(r.lastError());
    ExportRow row;
    for (const DownloadKey& key : downloads) {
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

} // namespace zora
