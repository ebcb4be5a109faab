#include "archive/sqlitestore.h"

#include "archive/archivefile.h"
#include "archive/recordinsert.h"
#include "archive/storecommon.h"
#include "platform/workstation.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QMap>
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

// A version 4 UUID in its text form, made by SQLite for each row of an UPDATE.
constexpr const char* kRandomUuidSql =
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-'"
    " || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || "
    "hex(randomblob(6)))";

// The layout's steps, its version in PRAGMA user_version.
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

    // The unique ids are made here: one met twice is a fault, refused by the unique index.
    QString OnUidConflict() const override { return {}; }
    std::optional<qint64> InsertedId(QSqlQuery& insert) const override {
        return insert.lastInsertId().toLongLong();
    }
    QString ContentDigest(const QString&) const override { return {}; }
    bool ReportsNameComputer() const override { return false; }
    std::optional<QSqlError> InsertRecords(QSqlQuery& q, qint64 download,
                                           const QList<QByteArray>& records) const override {
        return InsertSqliteRecords(q, download, records);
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

} // namespace

SqliteStore::SqliteStore(QString path, Options options)
    : SqlArchiveStore(std::make_unique<SqliteDialect>(path, options)), path_(std::move(path)) {}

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
