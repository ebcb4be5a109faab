#include "archive/postgresstore.h"

#include "archive/storecommon.h"
#include "platform/workstation.h"
#include "records/testrecord.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zora {

namespace {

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

// Held for the layout's creation or upgrade only; any 64-bit number no other program uses.
constexpr qint64 kLayoutLock = 0x5A4F52412D415243; // "ZORA-ARC"

// Records per INSERT: one round trip for a usual download, statements of a bounded size.
constexpr int kRecordBatch = 10000;

// A column of values as the server's array input reads it, bound as one text: byte strings in
// hex ("\\x..." inside double quotes), numbers or NULL.
class ArrayLiteral {
public:
    ArrayLiteral() { text_.reserve(1 << 16); }
    void AddBytes(const QByteArray& b) {
        Next();
        text_ += "\"\\\\x";
        text_ += b.toHex();
        text_ += '"';
    }
    void AddNumber(std::optional<int> n) {
        Next();
        text_ += n ? QByteArray::number(*n) : QByteArray("NULL");
    }
    QString Text() const { return QString::fromLatin1(text_ + '}'); }

private:
    void Next() { text_ += text_.isEmpty() ? '{' : ','; }
    QByteArray text_;
};

// Layout steps; step i brings the version from i to i + 1. Never edit a released step: add one.
// The archive's tables are only ever inserted into: rows are never changed or removed.
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE downloads ("
                           " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                           " uid uuid NOT NULL UNIQUE,"
                           " computer text NOT NULL, os_user text NOT NULL,"
                           " archived_at timestamptz NOT NULL DEFAULT now(),"
                           " started_ms bigint NOT NULL, ended_ms bigint NOT NULL,"
                           " utc_offset_s integer NOT NULL,"
                           " date_typed text NOT NULL, port text NOT NULL,"
                           " ident_answer bytea NOT NULL,"
                           " model bytea NOT NULL, serial bytea NOT NULL,"
                           " software bytea NOT NULL, hardware bytea NOT NULL,"
                           " total_answer bytea NOT NULL,"
                           " announced integer NOT NULL, received integer NOT NULL,"
                           " outcome integer NOT NULL,"
                           " raw_stream bytea NOT NULL)"),
            QStringLiteral("CREATE INDEX downloads_serial ON downloads(serial)"),
            QStringLiteral("CREATE INDEX downloads_started ON downloads(started_ms)"),
            QStringLiteral("CREATE INDEX downloads_computer ON downloads(computer)"),
            QStringLiteral("CREATE TABLE records ("
                           " download_id bigint NOT NULL REFERENCES downloads(id),"
                           " seq integer NOT NULL,"
                           " raw bytea NOT NULL, number bytea NOT NULL, kind bytea NOT NULL,"
                           " value_text bytea NOT NULL, time bytea NOT NULL, date bytea NOT NULL,"
                           " mode_text bytea NOT NULL, hundredths integer,"
                           " PRIMARY KEY (download_id, seq))"),
            QStringLiteral("CREATE TABLE reports ("
                           " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                           " uid uuid NOT NULL UNIQUE,"
                           " download_id bigint NOT NULL REFERENCES downloads(id),"
                           " computer text NOT NULL,"
                           " path text NOT NULL, written_ms bigint NOT NULL,"
                           " size bigint NOT NULL, sha256 bytea NOT NULL, bytes bytea NOT NULL)"),
            QStringLiteral("CREATE INDEX reports_download ON reports(download_id, id)"),
            QStringLiteral("CREATE INDEX reports_sha256 ON reports(sha256)"),
            // pieces of a record stream that arrived damaged, as the local file keeps them
            QStringLiteral("CREATE TABLE stream_faults ("
                           " download_id bigint NOT NULL REFERENCES downloads(id),"
                           " seq integer NOT NULL,"
                           " stream_offset bigint NOT NULL,"
                           " bytes bytea NOT NULL, line_errors integer NOT NULL DEFAULT 0,"
                           " note text NOT NULL DEFAULT '',"
                           " PRIMARY KEY (download_id, seq))"),
        },
    };
    return steps;
}

QString oneLine(QString s) {
    return s.replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

// Rolls back unless committed: a write that fails part-way leaves the server as it was.
class Transaction {
public:
    explicit Transaction(QSqlDatabase& db) : db_(db) {}
    ~Transaction() {
        if (begun_ && !done_ && db_.isOpen())
            db_.rollback();
    }
    bool Begin() { return begun_ = db_.transaction(); }
    bool Commit() { return done_ = db_.commit(); }

private:
    QSqlDatabase& db_;
    bool begun_ = false;
    bool done_ = false;
};

QAtomicInteger<quint64> connectionCounter;

} // namespace

PostgresStore::PostgresStore(ServerSettings settings, Options options)
    : settings_(std::move(settings)), options_(std::move(options)),
      connection_(QStringLiteral("zora-server-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

PostgresStore::~PostgresStore() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool PostgresStore::Fail(const QString& reason) {
    error_ = reason;
    return false;
}

bool PostgresStore::Fail(const QSqlError& e) {
    broken_ = true;
    const QString detail = oneLine(e.databaseText().isEmpty() ? e.text() : e.databaseText());
    if (e.type() == QSqlError::ConnectionError || !open_)
        return Fail(QStringLiteral("não foi possível conectar ao servidor do histórico (%1)").arg(detail));
    return Fail(QStringLiteral("o servidor do histórico não completou a operação (%1)").arg(detail));
}

bool PostgresStore::Open() {
    if (open_ && !broken_) {
        error_.clear();
        return true;
    }
    if (!Connect() || !Migrate()) {
        db_.close();
        open_ = false;
        return false;
    }
    error_.clear();
    return true;
}

bool PostgresStore::Connect() {
    if (db_.isValid())
        db_.close();
    open_ = false;
    broken_ = false;
    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    if (!db_.isValid())
        return Fail(QStringLiteral("o suporte a PostgreSQL não está instalado"));
    db_.setHostName(settings_.host);
    db_.setPort(settings_.port > 0 ? settings_.port : -1);
    db_.setDatabaseName(settings_.database);
    db_.setUserName(settings_.user);
    // no password: the client finds it in its password file, service file or environment
    QStringList options = {QStringLiteral("connect_timeout=%1").arg(settings_.connectTimeoutS),
                           QStringLiteral("application_name=ZORA")};
    if (!settings_.tls.isEmpty())
        options << QStringLiteral("sslmode=%1").arg(settings_.tls);
    if (!settings_.service.isEmpty() && !settings_.service.contains(QLatin1Char(' ')) &&
        !settings_.service.contains(QLatin1Char(';')))
        options << QStringLiteral("service=%1").arg(settings_.service);
    db_.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db_.open())
        return Fail(db_.lastError());
    open_ = true;
    return true;
}

bool PostgresStore::Migrate() {
    QSqlQuery q(db_); // made before the transaction, so that it is freed after the rollback
    Transaction tx(db_);
    if (!tx.Begin())
        return Fail(db_.lastError());
    // one program at a time creates or upgrades; the others wait here, then find it done
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    q.addBindValue(kLayoutLock);
    if (!q.exec())
        return Fail(q.lastError());
    q.prepare(QStringLiteral("SELECT to_regclass('zora_schema') IS NOT NULL"));
    if (!q.exec() || !q.next())
        return Fail(q.lastError());
    int version = 0;
    if (q.value(0).toBool()) {
        q.prepare(QStringLiteral("SELECT coalesce(max(version), 0) FROM zora_schema"));
        if (!q.exec() || !q.next())
            return Fail(q.lastError());
        version = q.value(0).toInt();
    } else if (!q.exec(QStringLiteral("CREATE TABLE zora_schema (version integer NOT NULL,"
                                      " applied_at timestamptz NOT NULL DEFAULT now())"))) {
        return Fail(q.lastError());
    }
    if (version > kSchemaVersion)
        return Fail(QStringLiteral("o histórico no servidor foi gravado por uma versão mais nova do ZORA"));
    if (version == kSchemaVersion)
        return tx.Commit() || Fail(db_.lastError());
    for (int step = version; step < kSchemaVersion; ++step) {
        for (const QString& statement : migrations().at(step)) {
            if (!q.exec(statement)) // the layout's own text: no values
                return Fail(q.lastError());
        }
    }
    // a row per upgrade: the table is only ever inserted into, like the archive's own
    q.prepare(QStringLiteral("INSERT INTO zora_schema (version) VALUES (?)"));
    q.addBindValue(kSchemaVersion);
    if (!q.exec())
        return Fail(q.lastError());
    return tx.Commit() || Fail(db_.lastError());
}

qint64 PostgresStore::AddDownload(const DownloadLog& log) {
    if (!log.uid.isEmpty())
        return Upload(log);
    DownloadLog stamped = log;
    stamped.uid = NewUid();
    return Upload(stamped);
}

qint64 PostgresStore::Upload(const DownloadLog& log) {
    if (!Open())
        return 0;
    QSqlQuery q(db_); // made before the transaction, so that it is freed after the rollback
    Transaction tx(db_);
    if (!tx.Begin())
        return Fail(db_.lastError()), 0;
    bool existed = false;
    const qint64 id = InsertDownload(q, log, &existed);
    if (id == 0)
        return 0;
    if (existed)
        return id; // sent before: nothing of it is written again
    if (!InsertRecords(q, id, log.records) || !InsertFaults(q, id, log.faults))
        return 0;
    if (options_.beforeCommit)
        options_.beforeCommit();
    if (!tx.Commit())
        return Fail(db_.lastError()), 0;
    return id;
}

qint64 PostgresStore::InsertDownload(QSqlQuery& q, const DownloadLog& log, bool* existed) {
    q.prepare(QStringLiteral(
        "INSERT INTO downloads (uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port,"
        " ident_answer, model, serial, software, hardware, total_answer, announced, received, outcome,"
        " raw_stream)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (uid) DO NOTHING RETURNING id"));
    q.addBindValue(log.uid);
    q.addBindValue(text(log.computer));
    q.addBindValue(text(log.osUser));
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
    if (!q.exec())
        return Fail(q.lastError()), 0;
    if (q.next())
        return q.value(0).toLongLong();
    // the unique id is there already: the same download, sent before
    *existed = true;
    q.prepare(QStringLiteral("SELECT id FROM downloads WHERE uid = ?::uuid"));
    q.addBindValue(log.uid);
    if (!q.exec() || !q.next())
        return Fail(q.lastError()), 0;
    return q.value(0).toLongLong();
}

// Damaged pieces are few (one per fault on the line): one statement each.
bool PostgresStore::InsertFaults(QSqlQuery& q, qint64 id, const QList<StreamFault>& faults) {
    if (faults.isEmpty())
        return true;
    if (!q.prepare(QStringLiteral("INSERT INTO stream_faults (download_id, seq, stream_offset, bytes, line_errors, note)"
                                  " VALUES (?::bigint, ?::integer, ?::bigint, ?, ?::integer, ?)")))
        return Fail(q.lastError());
    for (int i = 0; i < faults.size(); ++i) {
        const StreamFault& f = faults.at(i);
        q.bindValue(0, id);
        q.bindValue(1, i + 1);
        q.bindValue(2, f.streamOffset);
        q.bindValue(3, blob(f.bytes));
        q.bindValue(4, f.lineErrors);
        q.bindValue(5, QStringLiteral("depois de %1 testes").arg(f.recordsBefore));
        if (!q.exec())
            return Fail(q.lastError());
    }
    return true;
}

bool PostgresStore::InsertRecords(QSqlQuery& q, qint64 id, const QList<QByteArray>& records) {
    // One statement per batch, each column bound as one array that the server unnests: per-row
    // statements or per-value binding would cost more than the insert itself at 5000 rows.
    q.prepare(QStringLiteral(
        "INSERT INTO records (download_id, seq, raw, number, kind, value_text, time, date, mode_text, hundredths)"
        " SELECT ?::bigint, (u.n + ?::integer)::integer, u.raw, u.number, u.kind, u.value_text, u.time, u.date,"
        " u.mode_text, u.hundredths"
        " FROM unnest(?::bytea[], ?::bytea[], ?::bytea[], ?::bytea[], ?::bytea[], ?::bytea[], ?::bytea[],"
        " ?::integer[])"
        " WITH ORDINALITY AS u(raw, number, kind, value_text, time, date, mode_text, hundredths, n)"));
    TestRecordTable table;
    for (int start = 0; start < records.size(); start += kRecordBatch) {
        const int rows = int(std::min<qsizetype>(kRecordBatch, records.size() - start));
        ArrayLiteral raw, number, kind, valueText, time, date, modeText, hundredths;
        for (int i = start; i < start + rows; ++i) {
            const QByteArray& record = records.at(i);
            table.StoreRecord(1, record); // row 1 replaced each time: one decoder, no table kept
            TestRecord& t = table.At(1);
            DecodeRecord(t);
            raw.AddBytes(record);
            number.AddBytes(t.Number);
            kind.AddBytes(t.Kind);
            valueText.AddBytes(t.ValueText);
            time.AddBytes(t.Time);
            date.AddBytes(t.Date);
            modeText.AddBytes(t.ModeText);
            hundredths.AddNumber(HundredthsOf(t.ValueText));
        }
        q.bindValue(0, id);
        q.bindValue(1, start); // the records are numbered from 1 in arrival order
        int slot = 2;
        for (ArrayLiteral* a : {&raw, &number, &kind, &valueText, &time, &date, &modeText, &hundredths})
            q.bindValue(slot++, a->Text());
        if (!q.exec())
            return Fail(q.lastError());
    }
    return true;
}

bool PostgresStore::AddReport(qint64 download, const ReportWrite& report) {
    if (!Open())
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("INSERT INTO reports (uid, download_id, computer, path, written_ms, size, sha256, bytes)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(NewUid());
    q.addBindValue(download);
    q.addBindValue(text(ComputerName()));
    q.addBindValue(text(report.path));
    q.addBindValue(msOf(report.writtenUtc));
    q.addBindValue(qint64(report.bytes.size()));
    q.addBindValue(QCryptographicHash::hash(report.bytes, QCryptographicHash::Sha256));
    q.addBindValue(blob(report.bytes));
    if (!q.exec())
        return Fail(q.lastError());
    return true;
}

bool PostgresStore::UploadReport(const QString& uid, const QString& downloadUid, const QString& computer,
                                 const ReportWrite& report) {
    if (!Open())
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "INSERT INTO reports (uid, download_id, computer, path, written_ms, size, sha256, bytes)"
        " SELECT ?::uuid, id, ?::text, ?::text, ?::bigint, ?::bigint, ?::bytea, ?::bytea"
        " FROM downloads WHERE uid = ?::uuid"
        " ON CONFLICT (uid) DO NOTHING RETURNING id"));
    q.addBindValue(uid);
    q.addBindValue(text(computer));
    q.addBindValue(text(report.path));
    q.addBindValue(msOf(report.writtenUtc));
    q.addBindValue(qint64(report.bytes.size()));
    q.addBindValue(QCryptographicHash::hash(report.bytes, QCryptographicHash::Sha256));
    q.addBindValue(blob(report.bytes));
    q.addBindValue(downloadUid);
    if (!q.exec())
        return Fail(q.lastError());
    if (q.next())
        return true;
    // nothing inserted: sent before, or its download is not there
    q.prepare(QStringLiteral("SELECT 1 FROM reports WHERE uid = ?::uuid"));
    q.addBindValue(uid);
    if (!q.exec())
        return Fail(q.lastError());
    if (q.next())
        return true;
    return Fail(QStringLiteral("a descarga do relatório não está no servidor do histórico"));
}

std::optional<QList<DownloadSummary>> PostgresStore::Downloads(const ArchiveFilter& filter, qint64 before, int limit) {
    if (!Open())
        return std::nullopt;
    // fixed fragments only; every value is bound
    QString sql = QStringLiteral(
        "SELECT d.id, d.started_ms, d.ended_ms, d.utc_offset_s, d.model, d.serial, d.announced,"
        " d.received, d.outcome,"
        " (SELECT path FROM reports r WHERE r.download_id = d.id ORDER BY r.id DESC LIMIT 1),"
        " d.computer"
        " FROM downloads d WHERE true");
    QVariantList values;
    if (before > 0) {
        sql += QStringLiteral(" AND d.id < ?::bigint");
        values << before;
    }
    if (!filter.serial.isEmpty()) {
        sql += QStringLiteral(" AND position(?::bytea in d.serial) > 0");
        values << QVariant(filter.serial);
    }
    if (!filter.computer.isEmpty()) {
        sql += QStringLiteral(" AND strpos(lower(d.computer), lower(?::text)) > 0");
        values << filter.computer;
    }
    if (filter.fromUtc.isValid()) {
        sql += QStringLiteral(" AND d.started_ms >= ?::bigint");
        values << msOf(filter.fromUtc);
    }
    if (filter.toUtc.isValid()) {
        sql += QStringLiteral(" AND d.started_ms < ?::bigint");
        values << msOf(filter.toUtc);
    }
    sql += QStringLiteral(" ORDER BY d.id DESC LIMIT ?::bigint");
    values << qint64(limit);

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
        out.append(s);
    }
    if (q.lastError().isValid()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    return out;
}

std::optional<StoredDownload> PostgresStore::Download(qint64 id) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model,"
                             " serial, software, hardware, total_answer, announced, outcome, raw_stream,"
                             " uid::text, computer, os_user"
                             " FROM downloads WHERE id = ?::bigint"));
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
    r.prepare(QStringLiteral("SELECT raw FROM records WHERE download_id = ?::bigint ORDER BY seq"));
    r.addBindValue(id);
    if (!r.exec()) {
        Fail(r.lastError());
        return std::nullopt;
    }
    while (r.next())
        log.records.append(r.value(0).toByteArray());
    if (r.lastError().isValid()) {
        Fail(r.lastError());
        return std::nullopt;
    }

    QSqlQuery f(db_);
    f.setForwardOnly(true);
    f.prepare(QStringLiteral("SELECT stream_offset, bytes, line_errors FROM stream_faults"
                             " WHERE download_id = ?::bigint ORDER BY seq"));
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

std::optional<QByteArray> PostgresStore::FirstReport(qint64 download) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT bytes FROM reports WHERE download_id = ?::bigint ORDER BY id LIMIT 1"));
    q.addBindValue(download);
    if (!q.exec()) {
        Fail(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

std::optional<ReportMatch> PostgresStore::FindReport(const QByteArray& sha256, qint64 size) {
    if (!Open())
        return std::nullopt;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, download_id, path, written_ms FROM reports"
                             " WHERE sha256 = ?::bytea AND size = ?::bigint ORDER BY id LIMIT 1"));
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

bool PostgresStore::VisitTests(const QList<qint64>& downloads, const std::function<void(const ExportRow&)>& visit) {
    if (!Open())
        return false;
    QSqlQuery d(db_);
    QSqlQuery r(db_);
    // one snapshot: the export is one consistent picture even while others write
    Transaction tx(db_);
    if (!tx.Begin())
        return Fail(db_.lastError());
    if (!d.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")))
        return Fail(d.lastError());
    d.setForwardOnly(true);
    d.prepare(QStringLiteral("SELECT started_ms, utc_offset_s, model, serial FROM downloads WHERE id = ?::bigint"));
    r.setForwardOnly(true);
    r.prepare(QStringLiteral("SELECT number, value_text, hundredths, time, date, mode_text, kind"
                             " FROM records WHERE download_id = ?::bigint ORDER BY seq"));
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
    return tx.Commit() || Fail(db_.lastError());
}

} // namespace zora
