#include "archive/sqlitestore.h"

#include "archive/recordinsert.h"
#include "archive/storecommon.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>


namespace zora {

namespace {

// SQLite's primary result codes that the operator can act on (stable parts of its interface).
enum : int {
    kPerm = 3,
    kBusy = 5,
    kLocked = 6,
    kNoMem = 7,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADb = 26,
};

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Qt binds a null byte array as SQL NULL; an empty text from the instrument is still a value.
QVariant blob(const QByteArray& b) {
    return b.isNull() ? QVariant(QByteArray("")) : QVariant(b);
}
QVariant text(const QString& s) {
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

qint64 msOf(const QDateTime& t) {
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}
QDateTime utcOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// A version 4 UUID in its text form, made by SQLite for each row of an UPDATE.
constexpr const char* kRandomUuidSql =
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-'"
    " || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";

// Layout steps; step i brings user_version from i to i + 1. Never edit a released step: add one.
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE downloads ("
                           " id INTEGER PRIMARY KEY,"
                           " started_ms INTEGER NOT NULL, ended_ms INTEGER NOT NULL,"
                           " utc_offset_s INTEGER NOT NULL,"
                           " date_typed TEXT NOT NULL, port TEXT NOT NULL,"
                           " ident_answer BLOB NOT NULL,"
                           " model BLOB NOT NULL, serial BLOB NOT NULL,"
                           " software BLOB NOT NULL, hardware BLOB NOT NULL,"
                           " total_answer BLOB NOT NULL,"
                           " announced INTEGER NOT NULL, received INTEGER NOT NULL,"
                           " outcome INTEGER NOT NULL,"
                           " raw_stream BLOB NOT NULL)"),
            QStringLiteral("CREATE INDEX downloads_serial ON downloads(serial)"),
            QStringLiteral("CREATE INDEX downloads_started ON downloads(started_ms)"),
            QStringLiteral("CREATE TABLE records ("
                           " download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,"
                           " seq INTEGER NOT NULL,"
                           " raw BLOB NOT NULL, number BLOB NOT NULL, kind BLOB NOT NULL,"
                           " value_text BLOB NOT NULL, time BLOB NOT NULL, date BLOB NOT NULL,"
                           " mode_text BLOB NOT NULL, hundredths INTEGER,"
                           " PRIMARY KEY (download_id, seq)) WITHOUT ROWID"),
            QStringLiteral("CREATE TABLE reports ("
                           " id INTEGER PRIMARY KEY,"
                           " download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,"
                           " path TEXT NOT NULL, written_ms INTEGER NOT NULL,"
                           " size INTEGER NOT NULL, sha256 BLOB NOT NULL, bytes BLOB NOT NULL)"),
            QStringLiteral("CREATE INDEX reports_download ON reports(download_id, id)"),
            QStringLiteral("CREATE INDEX reports_sha256 ON reports(sha256)"),
            // Pieces of a record stream that arrived damaged (line errors, lost framing), kept
            // beside the stream with where they stood in it; filled by the transfer's recovery.
            QStringLiteral("CREATE TABLE stream_faults ("
                           " download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,"
                           " seq INTEGER NOT NULL,"
                           " stream_offset INTEGER NOT NULL,"
                           " bytes BLOB NOT NULL, line_errors INTEGER NOT NULL DEFAULT 0,"
                           " note TEXT NOT NULL DEFAULT '',"
                           " PRIMARY KEY (download_id, seq)) WITHOUT ROWID"),
        },
        {
            // Who kept each download, and the outbox of a shared archive: a unique id per
            // download and report, and whether it was sent. Downloads kept before this step get
            // an id now, so that a PC that joins a shared archive sends its history too.
            QStringLiteral("ALTER TABLE downloads ADD COLUMN uid TEXT"),
            QStringLiteral("ALTER TABLE downloads ADD COLUMN computer TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE downloads ADD COLUMN os_user TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE downloads ADD COLUMN sent INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("UPDATE downloads SET uid = %1 WHERE uid IS NULL").arg(QLatin1String(kRandomUuidSql)),
            QStringLiteral("CREATE UNIQUE INDEX downloads_uid ON downloads(uid)"),
            QStringLiteral("CREATE INDEX downloads_waiting ON downloads(id) WHERE sent = 0"),
            QStringLiteral("ALTER TABLE reports ADD COLUMN uid TEXT"),
            QStringLiteral("ALTER TABLE reports ADD COLUMN sent INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("UPDATE reports SET uid = %1 WHERE uid IS NULL").arg(QLatin1String(kRandomUuidSql)),
            QStringLiteral("CREATE UNIQUE INDEX reports_uid ON reports(uid)"),
            QStringLiteral("CREATE INDEX reports_waiting ON reports(id) WHERE sent = 0"),
        },
    };
    return steps;
}

// Rolls back unless committed: a write that fails part-way leaves the archive as it was.
class Transaction {
public:
    explicit Transaction(QSqlDatabase& db) : db_(db) {}
    ~Transaction() {
        if (begun_ && !done_)
            QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    }
    // IMMEDIATE takes the write lock at once, so the busy time-out applies here and not halfway.
    bool Begin(QSqlError& err) {
        QSqlQuery q(db_);
        begun_ = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!begun_)
            err = q.lastError();
        return begun_;
    }
    bool Commit(QSqlError& err) {
        QSqlQuery q(db_);
        done_ = q.exec(QStringLiteral("COMMIT"));
        if (!done_)
            err = q.lastError();
        return done_;
    }

private:
    QSqlDatabase& db_;
    bool begun_ = false;
    bool done_ = false;
};

QAtomicInteger<quint64> connectionCounter;

} // namespace

ArchivedRecord DecodeForArchive(const QByteArray& raw, TestRecordTable& scratch) {
    scratch.StoreRecord(1, raw); // row 1 replaced each time
    TestRecord& t = scratch.At(1);
    DecodeRecord(t);
    return {t.Number, t.Kind, t.ValueText, t.Time, t.Date, t.ModeText, HundredthsOf(t.ValueText)};
}

SqliteStore::SqliteStore(QString path, Options options)
    : path_(std::move(path)), options_(options),
      connection_(QStringLiteral("zora-archive-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

SqliteStore::~SqliteStore() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool SqliteStore::Fail(const QString& reason) {
    error_ = reason;
    return false;
}

bool SqliteStore::Fail(const QSqlError& e) {
    return FailCode(e.nativeErrorCode().toInt(), e.text());
}

bool SqliteStore::FailCode(int sqliteCode, const QString& text) {
    const int code = sqliteCode & 0xff; // the primary code of an extended one
    const QString file = nativePath(path_);
    switch (code) {
    case kBusy:
    case kLocked:
        return Fail(QStringLiteral("o arquivo \"%1\" está ocupado por outro programa há tempo demais").arg(file));
    case kFull:
        return Fail(QStringLiteral("o disco onde fica \"%1\" está cheio").arg(file));
    case kNotADb:
    case kCorrupt:
        return Fail(QStringLiteral("o arquivo \"%1\" não é um histórico válido ou está danificado"
                                   " (ele foi mantido como está)")
                        .arg(file));
    case kReadOnly:
    case kPerm:
    case kCantOpen:
        return Fail(QStringLiteral("não é possível gravar em \"%1\"").arg(file));
    case kIoErr:
        return Fail(QStringLiteral("erro de leitura ou gravação em \"%1\"").arg(file));
    case kNoMem:
        return Fail(QStringLiteral("falta memória"));
    default:
        return Fail(QStringLiteral("erro no arquivo \"%1\" (%2)")
                        .arg(file, text.isEmpty() ? QStringLiteral("erro desconhecido") : text));
    }
}

bool SqliteStore::Open() {
    if (open_) {
        error_.clear();
        return true;
    }
    const QFileInfo info(path_);
    if (info.isDir())
        return Fail(QStringLiteral("\"%1\" é uma pasta, não um arquivo").arg(nativePath(path_)));
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("não foi possível criar a pasta \"%1\"").arg(nativePath(folder)));

    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid())
        return Fail(QStringLiteral("o suporte a SQLite não está instalado"));
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.busyTimeoutMs));
    if (!db_.open())
        return Fail(db_.lastError());
    int version = 0;
    // an archive already up to date is only read here: no write lock needed to open it
    if (!Configure(version) || (version < kSchemaVersion && !Migrate())) {
        db_.close();
        return false;
    }
    open_ = true;
    error_.clear();
    return true;
}

bool SqliteStore::Configure(int& version) {
    QSqlQuery q(db_);
    // The first read: a file that is not a database fails here, before anything is written.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return Fail(q.lastError());
    version = q.value(0).toInt();
    if (version > kSchemaVersion)
        return Fail(QStringLiteral("o arquivo \"%1\" foi gravado por uma versão mais nova do ZORA").arg(nativePath(path_)));
    if (version == 0) {
        // a database of some other program: not ours to change
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
            return Fail(q.lastError());
        if (q.value(0).toInt() > 0)
            return Fail(QStringLiteral("o arquivo \"%1\" não é um histórico do ZORA (ele foi mantido como está)")
                            .arg(nativePath(path_)));
    }
    // setting the mode takes a lock even when it is set already: ask first
    if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next())
        return Fail(q.lastError());
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
            return Fail(q.lastError());
        if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return Fail(QStringLiteral("não é possível gravar em \"%1\"").arg(nativePath(path_)));
    }
    const QString synchronous =
        options_.flushEachCommit ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL");
    for (const QString& pragma : {synchronous, QStringLiteral("PRAGMA foreign_keys=ON")}) {
        if (!q.exec(pragma))
            return Fail(q.lastError());
    }
    if (options_.maxPageCount > 0 &&
        !q.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(options_.maxPageCount)))
        return Fail(q.lastError());
    return true;
}

bool SqliteStore::Migrate() {
    QSqlError err;
    Transaction tx(db_);
    if (!tx.Begin(err))
        return Fail(err);
    QSqlQuery q(db_);
    // read again under the write lock: another program may have just upgraded it
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return Fail(q.lastError());
    const int version = q.value(0).toInt();
    if (version > kSchemaVersion)
        return Fail(QStringLiteral("o arquivo \"%1\" foi gravado por uma versão mais nova do ZORA").arg(nativePath(path_)));
    if (version == kSchemaVersion)
        return true; // nothing to do; the transaction ends unwritten
    for (int step = version; step < kSchemaVersion; ++step) {
        for (const QString& statement : migrations().at(step)) {
            if (!q.exec(statement))
                return Fail(q.lastError());
        }
    }
    // a pragma takes no bound value; the number is the program's own constant
    if (!q.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)))
        return Fail(q.lastError());
    if (!tx.Commit(err))
        return Fail(err);
    return true;
}

qint64 SqliteStore::AddDownload(const DownloadLog& log) {
    if (!Open())
        return 0;
    QSqlError err;
    Transaction tx(db_);
    if (!tx.Begin(err))
        return Fail(err), 0;

    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "INSERT INTO downloads (started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer,"
        " model, serial, software, hardware, total_answer, announced, received, outcome, raw_stream,"
        " uid, computer, os_user)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(msOf(log.startedUtc));
    q.addBindValue(msOf(log.endedUtc));
    q.addBindValue(log.utcOffsetSeconds);
    q.addBindValue(text(log.dateTyped));
    q.addBindValue(text(log.portName));
    q.addBindValue(blob(log.identAnswer));
    q.addBindValue(blob(log.model));
    q.addBindValue(blob(log.serial));
    q.addBindValue(blob(log.software));
    q.addBindValue(blob(log.hardware));
    q.addBindValue(blob(log.totalAnswer));
    q.addBindValue(log.announced);
    q.addBindValue(int(log.records.size()));
    q.addBindValue(int(log.outcome));
    q.addBindValue(blob(log.rawStream));
    q.addBindValue(log.uid.isEmpty() ? NewUid() : log.uid);
    q.addBindValue(text(log.computer));
    q.addBindValue(text(log.osUser));
    if (!q.exec())
        return Fail(q.lastError()), 0;
    const qint64 id = q.lastInsertId().toLongLong();

    SqlFailure failure;
    if (!InsertRecords(db_, id, log.records, failure))
        return FailCode(failure.code, failure.text), 0;
    if (!log.faults.isEmpty()) {
        QSqlQuery f(db_);
        if (!f.prepare(QStringLiteral("INSERT INTO stream_faults (download_id, seq, stream_offset, bytes, line_errors,"
                                      " note) VALUES (?, ?, ?, ?, ?, ?)")))
            return Fail(f.lastError()), 0;
        for (int i = 0; i < log.faults.size(); ++i) {
            const StreamFault& fault = log.faults.at(i);
            f.bindValue(0, id);
            f.bindValue(1, i + 1);
            f.bindValue(2, fault.streamOffset);
            f.bindValue(3, blob(fault.bytes));
            f.bindValue(4, fault.lineErrors);
            f.bindValue(5, QStringLiteral("depois de %1 testes").arg(fault.recordsBefore));
            if (!f.exec())
                return Fail(f.lastError()), 0;
        }
    }
    if (!tx.Commit(err))
        return Fail(err), 0;
    return id;
}

bool SqliteStore::AddReport(qint64 download, const ReportWrite& report) {
    if (!Open())
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("INSERT INTO reports (download_id, path, written_ms, size, sha256, bytes, uid)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(download);
    q.addBindValue(text(report.path));
    q.addBindValue(msOf(report.writtenUtc));
    q.addBindValue(qint64(report.bytes.size()));
    q.addBindValue(QCryptographicHash::hash(report.bytes, QCryptographicHash::Sha256));
    q.addBindValue(blob(report.bytes));
    q.addBindValue(NewUid());
    if (!q.exec())
        return Fail(q.lastError());
    return true;
}

std::optional<QList<DownloadSummary>> SqliteStore::Downloads(const ArchiveFilter& filter, qint64 before, int limit) {
    if (!Open())
        return std::nullopt;
    // fixed fragments only; every value is bound
    QString sql = QStringLiteral(
        "SELECT d.id, d.started_ms, d.ended_ms, d.utc_offset_s, d.model, d.serial, d.announced,"
        " d.received, d.outcome,"
        " (SELECT path FROM reports r WHERE r.download_id = d.id ORDER BY r.id DESC LIMIT 1),"
        " d.computer, d.sent"
        " FROM downloads d WHERE 1");
    QVariantList values;
    if (before > 0) {
        sql += QStringLiteral(" AND d.id < ?");
        values << before;
    }
    if (!filter.serial.isEmpty()) {
        sql += QStringLiteral(" AND instr(d.serial, ?) > 0");
        values << QVariant(filter.serial);
    }
    if (!filter.computer.isEmpty()) {
        sql += QStringLiteral(" AND instr(lower(d.computer), lower(?)) > 0");
        values << filter.computer;
    }
    if (filter.waitingOnly)
        sql += QStringLiteral(" AND d.sent = 0");
    if (filter.fromUtc.isValid()) {
        sql += QStringLiteral(" AND d.started_ms >= ?");
        values << msOf(filter.fromUtc);
    }
    if (filter.toUtc.isValid()) {
        sql += QStringLiteral(" AND d.started_ms < ?");
        values << msOf(filter.toUtc);
    }
    sql += QStringLiteral(" ORDER BY d.id DESC LIMIT ?");
    values << limit;

    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    QList<DownloadSummary> out;
    while (q.next()) {
        DownloadSummary s;
        s.id = q.value(0).toLongLong();
        s.startedUtc = utcOf(q.value(1).toLongLong());
        s.endedUtc = utcOf(q.value(2).toLongLong());
        s.utcOffsetSeconds = q.value(3).toInt();
        s.model = q.value(4).toByteArray();
        s.serial = q.value(5).toByteArray();
        s.announced = q.value(6).toInt();
        s.received = q.value(7).toInt();
        s.outcome = DownloadOutcome(q.value(8).toInt());
        s.lastReportPath = q.value(9).toString();
        s.computer = q.value(10).toString();
        s.waiting = q.value(11).toInt() == 0;
        out.append(s);
    }
    if (q.lastError().isValid()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    return out;
}

std::optional<StoredDownload> SqliteStore::Download(qint64 id) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model,"
                             " serial, software, hardware, total_answer, announced, outcome, raw_stream,"
                             " uid, computer, os_user"
                             " FROM downloads WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    StoredDownload d;
    d.id = id;
    DownloadLog& log = d.log;
    log.startedUtc = utcOf(q.value(0).toLongLong());
    log.endedUtc = utcOf(q.value(1).toLongLong());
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

    QSqlQuery r(db_);
    r.setForwardOnly(true);
    r.prepare(QStringLiteral("SELECT raw FROM records WHERE download_id = ? ORDER BY seq"));
    r.addBindValue(id);
    if (!r.exec()) {
        Fail(r.lastError());
        return std::nullopt;
    }
    while (r.next())
        log.records.append(r.value(0).toByteArray());

    QSqlQuery f(db_);
    f.setForwardOnly(true);
    f.prepare(QStringLiteral("SELECT stream_offset, bytes, line_errors FROM stream_faults"
                             " WHERE download_id = ? ORDER BY seq"));
    f.addBindValue(id);
    if (!f.exec()) {
        Fail(f.lastError());
        return std::nullopt;
    }
    while (f.next()) {
        StreamFault fault;
        fault.streamOffset = f.value(0).toLongLong();
        fault.bytes = f.value(1).toByteArray();
        fault.lineErrors = f.value(2).toInt();
        log.faults.append(fault);
    }
    return d;
}

std::optional<QByteArray> SqliteStore::FirstReport(qint64 download) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT bytes FROM reports WHERE download_id = ? ORDER BY id LIMIT 1"));
    q.addBindValue(download);
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

std::optional<ReportMatch> SqliteStore::FindReport(const QByteArray& sha256, qint64 size) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, download_id, path, written_ms FROM reports"
                             " WHERE sha256 = ? AND size = ? ORDER BY id LIMIT 1"));
    q.addBindValue(sha256);
    q.addBindValue(size);
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return ReportMatch{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                       utcOf(q.value(3).toLongLong())};
}

bool SqliteStore::VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) {
    if (!Open())
        return false;
    QSqlQuery d(db_);
    d.setForwardOnly(true);
    d.prepare(QStringLiteral("SELECT started_ms, utc_offset_s, model, serial FROM downloads WHERE id = ?"));
    QSqlQuery r(db_);
    r.setForwardOnly(true);
    r.prepare(QStringLiteral("SELECT number, value_text, hundredths, time, date, mode_text, kind"
                             " FROM records WHERE download_id = ? ORDER BY seq"));
    // one read transaction: the export is one consistent picture even while others write
    QSqlQuery(db_).exec(QStringLiteral("BEGIN"));
    struct EndRead {
        QSqlDatabase& db;
        ~EndRead() { QSqlQuery(db).exec(QStringLiteral("COMMIT")); }
    } endRead{db_};
    ExportRow row;
    for (qint64 id : downloads) {
        d.bindValue(0, id);
        if (!d.exec())
            return Fail(d.lastError());
        if (!d.next())
            continue;
        row.download = id;
        row.startedUtc = utcOf(d.value(0).toLongLong());
        row.utcOffsetSeconds = d.value(1).toInt();
        row.model = d.value(2).toByteArray();
        row.serial = d.value(3).toByteArray();
        d.finish();
        r.bindValue(0, id);
        if (!r.exec())
            return Fail(r.lastError());
        while (r.next()) {
            row.number = r.value(0).toByteArray();
            row.valueText = r.value(1).toByteArray();
            const QVariant h = r.value(2);
            row.hundredths = h.isNull() ? std::nullopt : std::optional<int>(h.toInt());
            row.time = r.value(3).toByteArray();
            row.date = r.value(4).toByteArray();
            row.modeText = r.value(5).toByteArray();
            row.kind = r.value(6).toByteArray();
            visit(row);
        }
        if (r.lastError().isValid())
            return Fail(r.lastError());
    }
    return true;
}

} // namespace zora

namespace zora {

QList<qint64> SqliteStore::WaitingDownloads() {
    QList<qint64> ids;
    if (!Open())
        return ids;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id FROM downloads WHERE sent = 0 ORDER BY id"));
    if (!q.exec()) {
        Fail(q.lastError());
        return ids;
    }
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

std::optional<QList<SqliteStore::WaitingReport>> SqliteStore::WaitingReports() {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // a report goes after its download, never before it
    q.prepare(QStringLiteral("SELECT r.id, r.uid, d.uid, d.computer, r.path, r.written_ms, r.bytes"
                             " FROM reports r JOIN downloads d ON d.id = r.download_id"
                             " WHERE r.sent = 0 AND d.sent = 1 ORDER BY r.id"));
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    QList<WaitingReport> out;
    while (q.next()) {
        WaitingReport w;
        w.id = q.value(0).toLongLong();
        w.uid = q.value(1).toString();
        w.downloadUid = q.value(2).toString();
        w.computer = q.value(3).toString();
        w.report.path = q.value(4).toString();
        w.report.writtenUtc = utcOf(q.value(5).toLongLong());
        w.report.bytes = q.value(6).toByteArray();
        out.append(w);
    }
    if (q.lastError().isValid()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    return out;
}

bool SqliteStore::MarkSent(qint64 download) {
    return SetSent(QStringLiteral("UPDATE downloads SET sent = 1 WHERE id = ?"), download);
}

bool SqliteStore::MarkReportSent(qint64 report) {
    return SetSent(QStringLiteral("UPDATE reports SET sent = 1 WHERE id = ?"), report);
}

bool SqliteStore::SetSent(const QString& sql, qint64 id) {
    if (!Open())
        return false;
    QSqlQuery q(db_);
    q.prepare(sql);
    q.addBindValue(id);
    if (!q.exec())
        return Fail(q.lastError());
    return true;
}

std::optional<qint64> SqliteStore::FindUid(const QString& uid) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id FROM downloads WHERE uid = ?"));
    q.addBindValue(uid);
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace zora
