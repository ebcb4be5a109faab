#include "archive/postgresstore.h"

#include "archive/storecommon.h"

#include <QVariant>

namespace zora {

namespace {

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

// The layout's steps, its version in the table zora_schema. The archive's tables are only ever
// inserted into: rows are never changed or removed.
const QList<QStringList>& layoutSteps() {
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
        {
            // Where a damaged piece stood among the records, as a number of its own. Pieces kept
            // before read it back from their note ("depois de N testes"); 0 where the note says
            // nothing of it. The one change to rows ever made, by the layout's owner, once.
            QStringLiteral("ALTER TABLE stream_faults ADD COLUMN records_before integer NOT NULL DEFAULT 0"),
            QStringLiteral("UPDATE stream_faults SET records_before ="
                           " substring(note from '^depois de ([0-9]{1,9}) testes$')::integer"
                           " WHERE note ~ '^depois de [0-9]{1,9} testes$'"),
        },
    };
    return steps;
}

// ContentDigest()'s layout (storecommon.h) in the server's terms, for the download `d`.
QString contentDigestSql(const QString& d) {
    const auto number = [](const QString& e) { return QStringLiteral("int8send((%1)::bigint)").arg(e); };
    const auto bytes = [](const QString& e) {
        return QStringLiteral("int8send(octet_length(%1)::bigint) || %1").arg(e);
    };
    const auto text = [&](const QString& e) {
        return bytes(QStringLiteral("convert_to(%1, 'UTF8')").arg(e));
    };
    const auto col = [&](const char* c) { return d + QLatin1Char('.') + QLatin1String(c); };
    QStringList parts = {text(col("computer")),   text(col("os_user")),        number(col("started_ms")),
                         number(col("ended_ms")), number(col("utc_offset_s")), text(col("date_typed")),
                         text(col("port"))};
    for (const char* c : {"ident_answer", "model", "serial", "software", "hardware", "total_answer"})
        parts << bytes(col(c));
    for (const char* c : {"announced", "received", "outcome"})
        parts << number(col(c));
    parts << bytes(col("raw_stream"));
    QStringList record = {number(QStringLiteral("r.seq"))};
    for (const char* c : {"raw", "number", "kind", "value_text", "time", "date", "mode_text"})
        record << bytes(QStringLiteral("r.") + QLatin1String(c));
    record << number(QStringLiteral("coalesce(r.hundredths, -1)"));
    const QStringList fault = {number(QStringLiteral("f.seq")), number(QStringLiteral("f.stream_offset")),
                               bytes(QStringLiteral("f.bytes")), number(QStringLiteral("f.line_errors")),
                               number(QStringLiteral("f.records_before"))};
    const QString rows = QStringLiteral(
        "(SELECT int8send(count(*)) || coalesce(string_agg(%1, ''::bytea ORDER BY %2.seq), ''::bytea)"
        " FROM %3 %2 WHERE %2.download_id = %4.id)");
    parts << rows.arg(record.join(QStringLiteral(" || ")), QStringLiteral("r"), QStringLiteral("records"), d);
    parts << rows.arg(fault.join(QStringLiteral(" || ")), QStringLiteral("f"),
                      QStringLiteral("stream_faults"), d);
    return QStringLiteral("sha256(%1)").arg(parts.join(QStringLiteral(" || ")));
}

std::optional<ArchiveError> refusedSettings(const ServerSettings& settings) {
    if (settings.refused.isEmpty())
        return std::nullopt;
    return ArchiveError{ArchiveError::Kind::Unavailable,
                        ArchiveError::Cause::BadSetting,
                        DownloadKey::Origin::Server,
                        {},
                        settings.refused};
}

QString oneLine(QString s) {
    return s.replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
}

// What PostgreSQL does its own way: a connection made from the settings, the layout created once
// under a lock, typed placeholders, position() for search, a unique id met twice kept once, the
// records bound as arrays, and the client's words for what failed.
class PostgresDialect final : public SqlDialect {
public:
    explicit PostgresDialect(ServerSettings settings) : settings_(std::move(settings)) {}

    DownloadKey::Origin Origin() const override { return DownloadKey::Origin::Server; }
    QString Driver() const override { return QStringLiteral("QPSQL"); }

    std::optional<ArchiveError> BeforeOpen(QSqlDatabase& db) const override {
        if (std::optional<ArchiveError> refused = refusedSettings(settings_))
            return refused;
        db.setHostName(settings_.host);
        db.setPort(settings_.port > 0 ? settings_.port : -1);
        db.setDatabaseName(settings_.database);
        db.setUserName(settings_.user);
        // no password: the client finds it in its password file, service file or environment.
        // The values were checked when read (serversettings.h): none can add an option here. The
        // TLS mode is always given, so that neither PGSSLMODE nor a service file weakens it (the
        // client ignores it on a Unix socket).
        QStringList options = {QStringLiteral("connect_timeout=%1").arg(settings_.connectTimeoutS),
                               QStringLiteral("application_name=ZORA"),
                               QStringLiteral("sslmode=%1").arg(settings_.tls)};
        if (!settings_.service.isEmpty())
            options << QStringLiteral("service=%1").arg(settings_.service);
        db.setConnectOptions(options.join(QLatin1Char(';')));
        return std::nullopt;
    }

    std::optional<ArchiveError> AfterOpen(QSqlDatabase& db) const override { return UpgradeLayout(db); }

    const QList<QStringList>& Layout() const override { return layoutSteps(); }
    // One program at a time creates or upgrades; the others wait here, then find it done. The
    // version table is made when there is none.
    std::optional<int> LayoutVersion(QSqlQuery& q) const override {
        q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        q.addBindValue(kLayoutLock);
        if (!q.exec())
            return std::nullopt;
        if (!q.exec(QStringLiteral("SELECT to_regclass('zora_schema') IS NOT NULL")) || !q.next())
            return std::nullopt;
        if (!q.value(0).toBool()) {
            if (!q.exec(QStringLiteral("CREATE TABLE zora_schema (version integer NOT NULL,"
                                       " applied_at timestamptz NOT NULL DEFAULT now())")))
                return std::nullopt;
            return 0;
        }
        if (!q.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM zora_schema")) || !q.next())
            return std::nullopt;
        return q.value(0).toInt();
    }
    // a row per upgrade: the table is only ever inserted into, like the archive's own
    bool SetLayoutVersion(QSqlQuery& q, int version) const override {
        q.prepare(QStringLiteral("INSERT INTO zora_schema (version) VALUES (?)"));
        q.addBindValue(version);
        return q.exec();
    }

    QString BeginWrite() const override { return QStringLiteral("BEGIN"); }
    // one snapshot, and a promise to change nothing
    QString BeginRead() const override {
        return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    }

    QString Cast(const QString& expression, const char* type) const override {
        return QStringLiteral("%1::%2").arg(expression, QLatin1String(type));
    }
    QString Position(const QString& needle, const QString& haystack) const override {
        return QStringLiteral("position(%1 in %2)").arg(needle, haystack);
    }

    QString OnUidConflict() const override {
        return QStringLiteral(" ON CONFLICT (uid) DO NOTHING RETURNING id");
    }
    std::optional<qint64> InsertedId(QSqlQuery& insert) const override {
        if (insert.next())
            return insert.value(0).toLongLong();
        return std::nullopt;
    }
    QString ContentDigest(const QString& d) const override { return contentDigestSql(d); }
    bool ReportsNameComputer() const override { return true; }

    // One statement per batch, each column bound as one array that the server unnests: per-row
    // statements or per-value binding would cost more than the insert itself at 5000 rows.
    std::optional<QSqlError> InsertRecords(QSqlQuery& q, qint64 download,
                                           const QList<QByteArray>& records) const override {
        if (!q.prepare(QStringLiteral("INSERT INTO records (download_id, seq, raw, number, kind, value_text, "
                                      "time, date, mode_text, hundredths)"
                                      " SELECT ?::bigint, (u.n + ?::integer)::integer, u.raw, u.number, "
                                      "u.kind, u.value_text, u.time, u.date,"
                                      " u.mode_text, u.hundredths"
                                      " FROM unnest(?::bytea[], ?::bytea[], ?::bytea[], ?::bytea[], "
                                      "?::bytea[], ?::bytea[], ?::bytea[],"
                                      " ?::integer[])"
                                      " WITH ORDINALITY AS u(raw, number, kind, value_text, time, date, "
                                      "mode_text, hundredths, n)")))
            return q.lastError();
        TestRecordTable scratch;
        for (int start = 0; start < records.size(); start += kRecordBatch) {
            const int rows = int(std::min<qsizetype>(kRecordBatch, records.size() - start));
            ArrayLiteral raw, number, kind, valueText, time, date, modeText, hundredths;
            for (int i = start; i < start + rows; ++i) {
                const ArchivedRecord row = DecodeForArchive(records.at(i), scratch);
                raw.AddBytes(records.at(i));
                number.AddBytes(row.number);
                kind.AddBytes(row.kind);
                valueText.AddBytes(row.valueText);
                time.AddBytes(row.time);
                date.AddBytes(row.date);
                modeText.AddBytes(row.modeText);
                hundredths.AddNumber(row.hundredths);
            }
            q.bindValue(0, download);
            q.bindValue(1, start); // the records are numbered from 1 in arrival order
            int slot = 2;
            for (ArrayLiteral* a : {&raw, &number, &kind, &valueText, &time, &date, &modeText, &hundredths})
                q.bindValue(slot++, a->Text());
            if (!q.exec())
                return q.lastError();
        }
        return std::nullopt;
    }

    ArchiveError Error(const QSqlError& e, bool connected) const override {
        ArchiveError error = Because(ArchiveError::Cause::Other,
                                     oneLine(e.databaseText().isEmpty() ? e.text() : e.databaseText()));
        if (e.type() == QSqlError::ConnectionError || !connected) {
            error.kind = ArchiveError::Kind::Unavailable;
            error.cause = ArchiveError::Cause::NoConnection;
        }
        return error;
    }
    QString Subject() const override { return {}; }

private:
    ServerSettings settings_;
};

} // namespace

PostgresStore::PostgresStore(ServerSettings settings, Options options)
    : SqlArchiveStore(std::make_unique<PostgresDialect>(settings)), settings_(std::move(settings)) {
    SetBeforeCommit(std::move(options.beforeCommit));
}

std::optional<ArchiveError> PostgresStore::Refused() const {
    return refusedSettings(settings_);
}

ArchiveStatus PostgresStore::UploadReport(const QString& uid, const QString& downloadUid,
                                          const QString& computer, const ReportWrite& report) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    QSqlQuery q(db());
    QVariantList values = {uid, TextValue(computer)};
    values += ReportValues(report);
    values << downloadUid;
    if (!Run(q,
             QStringLiteral(
                 "INSERT INTO reports (uid, download_id, computer, path, written_ms, size, sha256, bytes)"
                 " SELECT ?::uuid, id, ?::text, ?::text, ?::bigint, ?::bigint, ?::bytea, ?::bytea"
                 " FROM downloads WHERE uid = ?::uuid"
                 " ON CONFLICT (uid) DO NOTHING RETURNING id"),
             values))
        return Failure(q.lastError());
    if (q.next())
        return Done{};
    // nothing inserted: sent before, or its download is not there
    if (!Run(q, QStringLiteral("SELECT 1 FROM reports WHERE uid = ?::uuid"), {uid}))
        return Failure(q.lastError());
    if (q.next())
        return Done{};
    return ArchiveError{ArchiveError::Kind::NotFound,
                        ArchiveError::Cause::ReportWithoutDownload,
                        DownloadKey::Origin::Server,
                        {},
                        {}};
}

} // namespace zora
