#include "archive/sqlitestore.h"

#include "archive/archivefile.h"
#include "archive/recordinsert.h"
#include "archive/rowscan.h"
#include "archive/storecommon.h"
#include "platform/workstation.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QVariant>

#include <algorithm>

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

// A version 4 UUID in its text form, made by SQLite for each row of an UPDATE.
constexpr const char* kRandomUuidSql =
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-'"
    " || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || "
    "hex(randomblob(6)))";

// The layout's steps, its version in PRAGMA user_version.
// The layout's version whose step makes the chain, which the rows kept before it then get.
constexpr int kChainVersion = 4;

const QList<QStringList>& layoutSteps() {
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
            QStringLiteral("UPDATE downloads SET uid = %1 WHERE uid IS NULL")
                .arg(QLatin1String(kRandomUuidSql)),
            QStringLiteral("CREATE UNIQUE INDEX downloads_uid ON downloads(uid)"),
            QStringLiteral("CREATE INDEX downloads_waiting ON downloads(id) WHERE sent = 0"),
            QStringLiteral("ALTER TABLE reports ADD COLUMN uid TEXT"),
            QStringLiteral("ALTER TABLE reports ADD COLUMN sent INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("UPDATE reports SET uid = %1 WHERE uid IS NULL")
                .arg(QLatin1String(kRandomUuidSql)),
            QStringLiteral("CREATE UNIQUE INDEX reports_uid ON reports(uid)"),
            QStringLiteral("CREATE INDEX reports_waiting ON reports(id) WHERE sent = 0"),
        },
        {
            // Where a damaged piece stood among the records, as a number of its own. Pieces kept
            // before read it back from their note ("depois de N testes"); 0 where the note says
            // nothing of it.
            QStringLiteral("ALTER TABLE stream_faults ADD COLUMN records_before INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral(
                "UPDATE stream_faults SET records_before = CAST(substr(note, 11, length(note) - 17)"
                " AS INTEGER) WHERE note GLOB 'depois de [0-9]* testes'"
                " AND substr(note, 11, length(note) - 17) NOT GLOB '*[^0-9]*'"),
            // Reports saved on this PC for downloads the server keeps, named by the download's
            // unique id (never by the server's number for it, which another server or database
            // gives to another download): they wait here to be sent, as downloads do.
            QStringLiteral("CREATE TABLE server_reports ("
                           " id INTEGER PRIMARY KEY,"
                           " uid TEXT NOT NULL, download_uid TEXT NOT NULL,"
                           " computer TEXT NOT NULL,"
                           " path TEXT NOT NULL, written_ms INTEGER NOT NULL,"
                           " size INTEGER NOT NULL, sha256 BLOB NOT NULL, bytes BLOB NOT NULL,"
                           " sent INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE UNIQUE INDEX server_reports_uid ON server_reports(uid)"),
            QStringLiteral("CREATE INDEX server_reports_waiting ON server_reports(id) WHERE sent = 0"),
        },
        {
            // The file's chain (kChainVersion): an entry per download and report kept, in the
            // order kept, and its head. Rows kept before this step get their entries at once,
            // marked as made at the upgrade (AfterStep).
            QStringLiteral("CREATE TABLE chain ("
                           " seq INTEGER PRIMARY KEY CHECK (seq > 0),"
                           " kind INTEGER NOT NULL CHECK (kind IN (1, 2)),"
                           " item INTEGER NOT NULL,"
                           " digest BLOB NOT NULL CHECK (length(digest) = 32),"
                           " link BLOB NOT NULL CHECK (length(link) = 32),"
                           " at_upgrade INTEGER NOT NULL DEFAULT 0,"
                           " UNIQUE (kind, item))"),
            QStringLiteral("CREATE TABLE chain_head ("
                           " one INTEGER PRIMARY KEY CHECK (one = 1),"
                           " seq INTEGER NOT NULL, link BLOB NOT NULL)"),
            QStringLiteral("INSERT INTO chain_head (one, seq, link) VALUES (1, 0, zeroblob(32))"),
        },
    };
    return steps;
}

// A layout's objects as sqlite_master lists them, by name: type, table and statement (blanks
// folded).
using LayoutObjects = QMap<QString, QStringList>;

bool ReadLayout(QSqlQuery& q, LayoutObjects& objects) {
    if (!q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master")))
        return false;
    while (q.next())
        objects.insert(q.value(1).toString(),
                       {q.value(0).toString(), q.value(2).toString(), q.value(3).toString().simplified()});
    return !q.lastError().isValid();
}

QAtomicInteger<quint64> layoutCounter;

// The layout this program makes up to `version`, made by its own steps in a private database in
// memory: the one thing a file of that version may hold. None with the error in `error`.
std::optional<LayoutObjects> MadeLayout(qsizetype version, QSqlError& error) {
    const QString name = QStringLiteral("zora-layout-%1").arg(layoutCounter.fetchAndAddRelaxed(1));
    std::optional<LayoutObjects> made;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open()) {
            error = db.lastError();
        } else {
            QSqlQuery q(db);
            bool ok = true;
            for (qsizetype step = 0; ok && step < version; ++step) {
                for (const QString& statement : layoutSteps().at(step)) {
                    if (!(ok = q.exec(statement)))
                        break;
                }
            }
            LayoutObjects objects;
            if (ok && ReadLayout(q, objects))
                made = objects;
            else
                error = q.lastError();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return made;
}

// The first object, by name, that the file has and the layout made has not, or has otherwise, or
// lacks: "<type> <name>"; none when they are the same.
std::optional<QString> FirstDifference(const LayoutObjects& file, const LayoutObjects& made) {
    QStringList names = file.keys() + made.keys();
    names.sort();
    for (const QString& name : names) {
        const QStringList there = file.value(name);
        if (there != made.value(name))
            return (there.isEmpty() ? made.value(name) : there).first() + QLatin1Char(' ') + name;
    }
    return std::nullopt;
}

// The file's canonical content of its rows: the one definition its chain's digests follow. A
// row's fields are its columns in these lists' order, each encoded by CanonicalDigest as the
// file stores it (an integer as an integer, a blob or a text as its bytes, NULL as NULL):
//  - a download: the text "zora-download-1", kDigestDownloadColumns, then as two fields of 32
//    bytes the SHA-256 of its records' fields (kDigestRecordColumns, record after record by
//    seq) and the SHA-256 of its damaged pieces' fields (kDigestFaultColumns, by seq);
//  - a report: the text "zora-report-1", then kDigestReportColumns.
// What a row's `sent` mark says changes when it is sent, and is left out.
constexpr const char* kDownloadTag = "zora-download-1";
constexpr const char* kReportTag = "zora-report-1";
constexpr const char* kDigestDownloadColumns =
    "id, uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model, serial,"
    " software, hardware, total_answer, announced, received, outcome, raw_stream";
constexpr int kDigestDownloadColumnCount = 19;
constexpr const char* kDigestRecordColumns = "seq, raw, number, kind, value_text, time, date, mode_text, hundredths";
constexpr int kDigestRecordColumnCount = 9;
constexpr const char* kDigestFaultColumns = "seq, stream_offset, bytes, line_errors, note, records_before";
constexpr int kDigestFaultColumnCount = 6;
constexpr const char* kDigestReportColumns = "id, uid, download_id, path, written_ms, size, sha256, bytes";
constexpr int kDigestReportColumnCount = 8;

void addValue(CanonicalDigest& c, const SqliteValue& v) {
    switch (v.type) {
    case SqliteValue::Type::Null:
        c.Null();
        break;
    case SqliteValue::Type::Integer:
        c.Int(v.integer);
        break;
    case SqliteValue::Type::Bytes:
        c.Bytes(v.bytes);
        break;
    }
}

// The SHA-256 of each download's rows of `table` (records or damaged pieces), their fields one
// row after the other by seq; only those of `download` when given.
std::optional<QSqlError> sectionHashes(QSqlQuery& q, const char* table, const char* columns, int count,
                                       std::optional<qint64> download, QHash<qint64, QByteArray>& out) {
    std::optional<qint64> current;
    std::optional<CanonicalDigest> c;
    const QString sql = QStringLiteral("SELECT download_id, %1 FROM %2%3 ORDER BY download_id, seq")
                            .arg(QLatin1String(columns), QLatin1String(table),
                                 download ? QStringLiteral(" WHERE download_id = ?") : QString());
    std::optional<QSqlError> e = ScanSqliteRows(q, sql, download ? QVariantList{*download} : QVariantList{},
                                                [&](const SqliteValue* row) {
                                                    if (current != row[0].integer) {
                                                        if (current)
                                                            out.insert(*current, c->Result());
                                                        current = row[0].integer;
                                                        c.emplace();
                                                    }
                                                    for (int i = 1; i <= count; ++i)
                                                        addValue(*c, row[i]);
                                                });
    if (!e && current)
        out.insert(*current, c->Result());
    return e;
}

// The digests of the file's rows as stored, downloads by id then reports by id; only the one
// row `only` names when given.
std::optional<QSqlError> localDigests(QSqlQuery& q, std::optional<std::pair<ChainItem, qint64>> only,
                                      QList<ChainRow>& rows) {
    const bool downloads = !only || only->first == ChainItem::Download;
    const bool reports = !only || only->first == ChainItem::Report;
    const std::optional<qint64> one = only ? std::optional(only->second) : std::nullopt;
    const QVariantList bound = one ? QVariantList{*one} : QVariantList{};
    const QString where = one ? QStringLiteral(" WHERE id = ?") : QString();
    if (downloads) {
        QHash<qint64, QByteArray> records, faults;
        if (std::optional<QSqlError> e =
                sectionHashes(q, "records", kDigestRecordColumns, kDigestRecordColumnCount, one, records))
            return e;
        if (std::optional<QSqlError> e =
                sectionHashes(q, "stream_faults", kDigestFaultColumns, kDigestFaultColumnCount, one, faults))
            return e;
        const QByteArray none = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256);
        if (std::optional<QSqlError> e = ScanSqliteRows(
                q, QStringLiteral("SELECT %1 FROM downloads%2 ORDER BY id").arg(QLatin1String(kDigestDownloadColumns), where),
                bound, [&](const SqliteValue* row) {
                    CanonicalDigest c;
                    c.Bytes(kDownloadTag);
                    for (int i = 0; i < kDigestDownloadColumnCount; ++i)
                        addValue(c, row[i]);
                    const qint64 id = row[0].integer;
                    c.Bytes(records.value(id, none));
                    c.Bytes(faults.value(id, none));
                    rows.append({ChainItem::Download, id, id, c.Result()});
                }))
            return e;
    }
    if (reports) {
        if (std::optional<QSqlError> e = ScanSqliteRows(
                q, QStringLiteral("SELECT %1 FROM reports%2 ORDER BY id").arg(QLatin1String(kDigestReportColumns), where),
                bound, [&](const SqliteValue* row) {
                    CanonicalDigest c;
                    c.Bytes(kReportTag);
                    for (int i = 0; i < kDigestReportColumnCount; ++i)
                        addValue(c, row[i]);
                    rows.append({ChainItem::Report, row[0].integer, row[2].integer, c.Result()});
                }))
            return e;
    }
    return std::nullopt;
}

// Appends entries for `rows`, in their order, after the chain's head, inside the caller's
// transaction; false with the error in `q`.
bool appendToChain(QSqlQuery& q, const QList<ChainRow>& rows, bool atUpgrade) {
    if (!q.exec(QStringLiteral("SELECT seq, link FROM chain_head")) || !q.next())
        return false;
    qint64 seq = q.value(0).toLongLong();
    QByteArray link = q.value(1).toByteArray();
    q.finish();
    if (!q.prepare(QStringLiteral(
            "INSERT INTO chain (seq, kind, item, digest, link, at_upgrade) VALUES (?, ?, ?, ?, ?, ?)")))
        return false;
    for (const ChainRow& row : rows) {
        link = ChainLink(link, row.digest);
        q.bindValue(0, ++seq);
        q.bindValue(1, int(row.item));
        q.bindValue(2, row.id);
        q.bindValue(3, row.digest);
        q.bindValue(4, link);
        q.bindValue(5, atUpgrade ? 1 : 0);
        if (!q.exec())
            return false;
    }
    if (!q.prepare(QStringLiteral("UPDATE chain_head SET seq = ?, link = ?")))
        return false;
    q.addBindValue(seq);
    q.addBindValue(link);
    return q.exec();
}

// The chain built once over the rows kept before it: each download followed by its reports.
std::optional<QSqlError> buildChain(QSqlQuery& q) {
    QList<ChainRow> rows;
    if (std::optional<QSqlError> e = localDigests(q, std::nullopt, rows))
        return e;
    std::stable_sort(rows.begin(), rows.end(), [](const ChainRow& a, const ChainRow& b) {
        return std::tuple(a.download, int(a.item), a.id) < std::tuple(b.download, int(b.item), b.id);
    });
    if (!appendToChain(q, rows, true))
        return q.lastError();
    return std::nullopt;
}

// What SQLite does its own way: a file that must not be taken for an archive unless it is one,
// locks taken at the start of a write, instr() for search, the records through the connection's
// own statement, and result codes told apart.
class SqliteDialect final : public SqlDialect {
public:
    SqliteDialect(QString path, SqliteStore::Options options) : path_(std::move(path)), options_(options) {}

    DownloadKey::Origin Origin() const override { return DownloadKey::Origin::Local; }
    QString Driver() const override { return QStringLiteral("QSQLITE"); }

    std::optional<ArchiveError> BeforeOpen(QSqlDatabase& db) const override {
        const QFileInfo info(path_);
        if (info.isDir() && !info.isSymLink())
            return Because(ArchiveError::Cause::PathIsFolder);
        const QString folder = info.absolutePath();
        if (!MakeArchiveFolder(folder)) {
            ArchiveError error = Because(ArchiveError::Cause::FolderNotMade);
            error.subject = folder;
            return error;
        }
        if (const std::optional<FileRefusal> refused = CheckArchiveFile(path_)) {
            ArchiveError error = Because(refused->cause);
            error.subject = refused->file;
            return error;
        }
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.busyTimeoutMs));
        return std::nullopt;
    }

    // An archive already up to date is only read here: no write lock is needed to open it.
    std::optional<ArchiveError> AfterOpen(QSqlDatabase& db) const override {
        int version = 0;
        if (std::optional<ArchiveError> e = Configure(db, version))
            return e;
        // only now: a file that is not an archive, or not laid out as one, keeps its modes
        MakeArchivePrivate(path_);
        return version < Layout().size() ? UpgradeLayout(db) : std::nullopt;
    }

    const QList<QStringList>& Layout() const override { return layoutSteps(); }
    // read again under the write lock: another program may have just upgraded it
    std::optional<int> LayoutVersion(QSqlQuery& q) const override {
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return std::nullopt;
        return q.value(0).toInt();
    }
    // a pragma takes no bound value; the number is the program's own
    bool SetLayoutVersion(QSqlQuery& q, int version) const override {
        return q.exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
    }

    // IMMEDIATE takes the write lock at once, so the busy time-out applies here and not halfway.
    QString BeginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString BeginRead() const override { return QStringLiteral("BEGIN"); }

    QString Cast(const QString& expression, const char*) const override { return expression; }
    QString Position(const QString& needle, const QString& haystack) const override {
        return QStringLiteral("instr(%1, %2)").arg(haystack, needle);
    }

    // nothing here is stamped: the file is the PC's own
    QString StampColumns(const QString&) const override { return QStringLiteral("0, NULL, NULL, NULL"); }
    // The unique ids are made here: one met twice is a fault, refused by the unique index.
    QString ContentDigest(const QString&) const override { return {}; }
    std::optional<QSqlError> AfterStep(QSqlQuery& q, int version) const override {
        return version == kChainVersion ? buildChain(q) : std::nullopt;
    }

    ArchiveError Error(const QSqlError& e, bool) const override {
        using Cause = ArchiveError::Cause;
        switch (e.nativeErrorCode().toInt() & 0xff) { // the primary code of an extended one
        case kBusy:
        case kLocked:
            return Because(Cause::Busy);
        case kFull:
            return Because(Cause::DiskFull);
        case kNotADb:
        case kCorrupt:
            return Because(Cause::Damaged);
        case kReadOnly:
        case kPerm:
        case kCantOpen:
            return Because(Cause::NotWritable);
        case kIoErr:
            return Because(Cause::ReadWriteError);
        case kNoMem:
            return Because(Cause::OutOfMemory);
        default:
            return Because(Cause::Other, e.text());
        }
    }
    QString Subject() const override { return path_; }

private:
    std::optional<ArchiveError> Configure(QSqlDatabase& db, int& version) const {
        QSqlQuery q(db);
        // The file is untrusted input until its layout has been compared with ours: nothing it
        // holds may run a function with side effects, nor the connection write its schema.
        if (const std::optional<QSqlError> e = MakeSqliteDefensive(db))
            return Error(*e, true);
        if (!q.exec(QStringLiteral("PRAGMA trusted_schema=OFF")))
            return Error(q.lastError(), true);
        {
            // the version and the layout read as one picture: another program may be upgrading
            SqlTransaction snapshot(db);
            if (!snapshot.Begin(BeginRead()))
                return Error(snapshot.error(), true);
            if (std::optional<ArchiveError> e = CheckVersionAndLayout(q, version))
                return e;
            q.finish();
            if (!snapshot.Commit())
                return Error(snapshot.error(), true);
        }
        // setting the mode takes a lock even when it is set already: ask first
        if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next())
            return Error(q.lastError(), true);
        if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
                return Error(q.lastError(), true);
            if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                return Because(ArchiveError::Cause::NotWritable);
        }
        const QString synchronous = options_.flushEachCommit ? QStringLiteral("PRAGMA synchronous=FULL")
                                                             : QStringLiteral("PRAGMA synchronous=NORMAL");
        for (const QString& pragma : {synchronous, QStringLiteral("PRAGMA foreign_keys=ON")}) {
            if (!q.exec(pragma))
                return Error(q.lastError(), true);
        }
        if (options_.maxPageCount > 0 &&
            !q.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(options_.maxPageCount)))
            return Error(q.lastError(), true);
        return std::nullopt;
    }

    std::optional<ArchiveError> CheckVersionAndLayout(QSqlQuery& q, int& version) const {
        // The first read: a file that is not a database fails here, before anything is written.
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return Error(q.lastError(), true);
        version = q.value(0).toInt();
        if (version > Layout().size())
            return Because(ArchiveError::Cause::NewerVersion);
        if (version > 0)
            return CheckLayout(q, version);
        // a database of some other program: not ours to change
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
            return Error(q.lastError(), true);
        if (q.value(0).toInt() > 0)
            return Because(ArchiveError::Cause::NotAnArchive);
        return std::nullopt;
    }

    // Before anything runs on the file or is written to it: a trigger or view slipped in would
    // run with every write, an altered table would take what is written otherwise.
    std::optional<ArchiveError> CheckLayout(QSqlQuery& q, int version) const {
        LayoutObjects file;
        if (!ReadLayout(q, file))
            return Error(q.lastError(), true);
        QSqlError error;
        const std::optional<LayoutObjects> made = MadeLayout(version, error);
        if (!made)
            return Because(ArchiveError::Cause::Other, error.text());
        if (const std::optional<QString> differs = FirstDifference(file, *made))
            return Because(ArchiveError::Cause::UnknownLayout, *differs);
        return std::nullopt;
    }

    QString path_;
    SqliteStore::Options options_;
};

// The columns of a download as the INSERT writes them and downloadValues() binds them.
constexpr const char* kDownloadColumns =
    "uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port, ident_answer, model, serial,"
    " software, hardware, total_answer, announced, received, outcome, raw_stream";

QVariantList downloadValues(const DownloadLog& log, const QString& uid) {
    return DownloadFieldValues(log, uid) << int(log.records.size()) << int(log.outcome) << BytesValue(log.rawStream);
}

// The entry of the row just written, after the rows it was written with.
std::optional<QSqlError> chainOne(QSqlQuery& q, ChainItem item, qint64 id) {
    QList<ChainRow> rows;
    if (std::optional<QSqlError> e = localDigests(q, std::pair(item, id), rows))
        return e;
    if (!appendToChain(q, rows, false))
        return q.lastError();
    return std::nullopt;
}

} // namespace

SqliteStore::SqliteStore(QString path, Options options)
    : SqlArchiveStore(std::make_unique<SqliteDialect>(path, options)), path_(std::move(path)), options_(options) {}

std::unique_ptr<IArchiveStore> SqliteStore::Another() const {
    return std::make_unique<SqliteStore>(path_, options_);
}

ArchiveResult<DownloadKey> SqliteStore::AddDownload(const DownloadLog& log) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    const QString uid = log.uid.isEmpty() ? NewUid() : log.uid;
    QSqlQuery q(db());
    SqlTransaction tx(db());
    if (!tx.Begin(dialect().BeginWrite()))
        return Failure(tx.error());
    if (!Run(q,
             QStringLiteral("INSERT INTO downloads (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                 .arg(QLatin1String(kDownloadColumns)),
             downloadValues(log, uid)))
        return Failure(q.lastError());
    const qint64 id = q.lastInsertId().toLongLong();
    if (std::optional<QSqlError> e = InsertSqliteRecords(q, id, log.records))
        return Failure(*e);
    if (std::optional<ArchiveError> e = InsertFaults(q, id, log.faults))
        return *e;
    if (std::optional<QSqlError> e = chainOne(q, ChainItem::Download, id))
        return Failure(*e);
    BeforeCommit();
    if (!tx.Commit())
        return Failure(tx.error());
    return KeyOf(id);
}

// Damaged pieces are few (one per fault on the line): one statement each.
std::optional<ArchiveError> SqliteStore::InsertFaults(QSqlQuery& f, qint64 download,
                                                      const QList<StreamFault>& faults) {
    if (faults.isEmpty())
        return std::nullopt;
    if (!f.prepare(QStringLiteral("INSERT INTO stream_faults (download_id, seq, stream_offset, bytes, line_errors,"
                                  " records_before, note) VALUES (?, ?, ?, ?, ?, ?, ?)")))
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

ArchiveStatus SqliteStore::AddReport(const DownloadKey& download, const ReportWrite& report) {
    if (!Owns(download))
        return ArchiveError::NotFound();
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    QSqlQuery q(db());
    SqlTransaction tx(db());
    if (!tx.Begin(dialect().BeginWrite()))
        return Failure(tx.error());
    if (!Run(q,
             QStringLiteral("INSERT INTO reports (uid, download_id, path, written_ms, size, sha256, bytes)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?)"),
             QVariantList{NewUid(), download.id} + ReportValues(report)))
        return Failure(q.lastError());
    if (std::optional<QSqlError> e = chainOne(q, ChainItem::Report, q.lastInsertId().toLongLong()))
        return Failure(*e);
    if (!tx.Commit())
        return Failure(tx.error());
    return Done{};
}

std::optional<ArchiveError> SqliteStore::RowDigests(QSqlQuery& q, QList<ChainRow>& rows) {
    if (std::optional<QSqlError> e = localDigests(q, std::nullopt, rows))
        return Failure(*e);
    return std::nullopt;
}

ArchiveResult<QList<DownloadKey>> SqliteStore::WaitingDownloads() {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!Run(q, QStringLiteral("SELECT id FROM downloads WHERE sent = 0 ORDER BY id")))
        return Failure(q.lastError());
    QList<DownloadKey> keys;
    if (std::optional<ArchiveError> e =
            ReadRows(q, [&](const QSqlQuery& row) { keys.append(KeyOf(row.value(0).toLongLong())); }))
        return *e;
    return keys;
}

ArchiveResult<QList<DownloadSummary>>
SqliteStore::WaitingList(const ArchiveFilter& filter, const std::optional<DownloadKey>& after, int limit) {
    return ListDownloads(filter, after, limit, QStringLiteral("d.sent = 0"));
}

ArchiveResult<QList<SqliteStore::WaitingReport>> SqliteStore::WaitingReports() {
    if (ArchiveStatus opened = Open(); !opened)
        return opened.error();
    QList<WaitingReport> out;
    // a report goes after its download, never before it; one of a download the server keeps
    // goes at once
    for (const char* sql : {"SELECT r.id, r.uid, d.uid, 0, d.computer, r.path, r.written_ms, r.bytes"
                            " FROM reports r JOIN downloads d ON d.id = r.download_id"
                            " WHERE r.sent = 0 AND d.sent = 1 ORDER BY r.id",
                            "SELECT id, uid, download_uid, 1, computer, path, written_ms, bytes"
                            " FROM server_reports WHERE sent = 0 ORDER BY id"}) {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!Run(q, QLatin1String(sql)))
            return Failure(q.lastError());
        std::optional<ArchiveError> e = ReadRows(q, [&](const QSqlQuery& row) {
            WaitingReport w;
            w.id = row.value(0).toLongLong();
            w.uid = row.value(1).toString();
            w.downloadUid = row.value(2).toString();
            w.ofServerDownload = row.value(3).toBool();
            w.computer = row.value(4).toString();
            w.report.path = row.value(5).toString();
            w.report.writtenUtc = UtcOf(row.value(6).toLongLong());
            w.report.bytes = row.value(7).toByteArray();
            out.append(w);
        });
        if (e)
            return *e;
    }
    return out;
}

ArchiveStatus SqliteStore::KeepServerReport(const QString& downloadUid, const ReportWrite& report) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    QVariantList values = {NewUid(), downloadUid, TextValue(ComputerName())};
    values += ReportValues(report);
    QSqlQuery q(db());
    if (!Run(q,
             QStringLiteral(
                 "INSERT INTO server_reports (uid, download_uid, computer, path, written_ms, size,"
                 " sha256, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             values))
        return Failure(q.lastError());
    return Done{};
}

ArchiveStatus SqliteStore::MarkSent(const DownloadKey& download) {
    return SetSent(QStringLiteral("UPDATE downloads SET sent = 1 WHERE id = ?"), download.id);
}

ArchiveStatus SqliteStore::MarkReportSent(const WaitingReport& report) {
    return SetSent(report.ofServerDownload ? QStringLiteral("UPDATE server_reports SET sent = 1 WHERE id = ?")
                                         : QStringLiteral("UPDATE reports SET sent = 1 WHERE id = ?"),
                   report.id);
}

ArchiveStatus SqliteStore::SetSent(const QString& sql, qint64 id) {
    if (ArchiveStatus opened = Open(); !opened)
        return opened;
    QSqlQuery q(db());
    if (!Run(q, sql, {id}))
        return Failure(q.lastError());
    return Done{};
}

} // namespace zora
