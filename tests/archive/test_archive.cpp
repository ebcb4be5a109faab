// The archive against real SQLite files: what a download leaves behind, through the session
// controller and at the store; the report check; archives that cannot be used; two programs
// writing at once; the spreadsheet export.

#include "answers.h"
#include "archive/csvexport.h"
#include "archive/downloadarchive.h"
#include "archive/history.h"
#include "archive/sqlitestore.h"
#include "archive_rig.h"
#include "rawsqlite.h"
#include "support/ownlog.h"
#include "support/sessionrig.h"
#include "records/testreport.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "support/fakes.h"
#include "support/files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zora;
using namespace zora::test;

namespace {

// Takes a file of this program's layout back to `version`, as the program that made that
// layout left it, step by step undone.
bool backToLayout(const QString& path, int version) {
    // Entry k holds the statements that take a file from layout k+1 back to k, and entry 0 is
    // empty. Within an entry the indexes are dropped before the columns they cover, because SQLite
    // refuses to drop an indexed column.
    static const QList<QList<const char*>> undo = {
        {},
        {"DROP INDEX downloads_uid", "DROP INDEX downloads_waiting", "DROP INDEX reports_uid",
         "DROP INDEX reports_waiting", "ALTER TABLE downloads DROP COLUMN uid",
         "ALTER TABLE downloads DROP COLUMN computer", "ALTER TABLE downloads DROP COLUMN os_user",
         "ALTER TABLE downloads DROP COLUMN sent", "ALTER TABLE reports DROP COLUMN uid",
         "ALTER TABLE reports DROP COLUMN sent"},
        {"DROP TABLE server_reports", "ALTER TABLE stream_faults DROP COLUMN records_before"},
        {"DROP TABLE chain", "DROP TABLE chain_head"},
    };
    // A layout step without an undo entry makes every caller fail here instead of running a
    // partial undo.
    if (undo.size() != SqliteStore::kSchemaVersion)
        return false; // a step was added: say here how to undo it
    RawSqlite raw(path);
    // Undoes the newest step first: with four entries kSchemaVersion must be 4, so a target of 1
    // runs entries 3, 2 and 1 in that order, and a target of 2 runs entries 3 and 2.
    for (int step = SqliteStore::kSchemaVersion - 1; step >= version; --step) {
        for (const char* sql : undo.at(step)) {
            if (!raw.exec(QLatin1String(sql))) {
                qWarning("%s", sql);
                return false;
            }
        }
    }
    // Sets the layout number last, so the next SqliteStore to open the file treats it as that
    // layout and upgrades it.
    return raw.exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
}

// The permission bits of `file`; -1 when it is not there.
int modeOf(const QString& file) {
    struct stat st {};
    // The mask keeps the permission, setuid, setgid and sticky bits, so a file private to its
    // owner reads as 0600.
    return stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The columns a table has now.
QString columnsOf(const QString& path, const QString& table) {
    // The names come back joined by ", ", ready to be used as a SELECT list, which is how the
    // upgrade test compares only the columns a table had before.
    return RawSqlite(path).value(QStringLiteral("SELECT group_concat(name, ', ') FROM pragma_table_info('%1')").arg(table))
        .toString();
}

// Every row of a table as text, `columns` of it, in key order: what an upgrade must leave as it was.
QStringList rowsOf(const QString& path, const QString& table, const QString& columns, const QString& order) {
    RawSqlite raw(path);
    QSqlQuery q = raw.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table, order));
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            // NULL is spelled out so it differs from an empty string, and blobs are written as hex
            // so every byte is compared. A row reads like "1|abc|NULL".
            values << (v.isNull() ? QStringLiteral("NULL")
                       : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                               : v.toString());
        }
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// The file's chain walked, or a failed check with why.
ChainVerdict walk(SqliteStore& store) {
    // A failed walk is printed with its reason, and a default-built verdict is returned in its
    // place.
    const ArchiveResult<ChainVerdict> v = store.VerifyChain();
    if (!v)
        qWarning("chain: %s", why(v).constData());
    return v ? *v : ChainVerdict{};
}

// Counts through a connection of its own, so it sees what is committed on disk whatever the
// program's store holds open.
int downloadsIn(const QString& path) {
    RawSqlite raw(path);
    return raw.value(QStringLiteral("SELECT count(*) FROM downloads")).toInt();
}

// Overwrites one page of the file as a failing disk leaves it: the `nth` leaf of `table` in key
// order, found through the file's own page map. The file must not be open elsewhere.
bool damagePage(const QString& path, const QString& table, int nth) {
    qint64 page = 0, size = 0;
    {
        RawSqlite raw(path);
        // The checkpoint copies the write-ahead log into the main file and empties it, so the page
        // overwritten below is the one every reader gets.
        raw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        size = raw.value(QStringLiteral("PRAGMA page_size")).toLongLong();
        // dbstat lists the file's pages; ordering by path walks the table's tree, and OFFSET picks
        // the nth leaf counted from 0.
        page = raw.value(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf'"
                                        " ORDER BY path LIMIT 1 OFFSET %2")
                             .arg(table)
                             .arg(nth))
                   .toLongLong();
    }
    // The connection above is closed before the file is written. Pages are numbered from 1, so
    // with 4096-byte pages page 12 starts at byte 45056. A page number of 0, meaning none was
    // found, makes the function return false.
    QFile f(path);
    return page > 0 && size > 0 && f.open(QIODevice::ReadWrite) && f.seek((page - 1) * size) &&
           f.write(QByteArray(size, '\xFF')) == size;
}

// The session controller over a scripted line, with an archive at `path`.
struct Rig : SessionRig {
    // An empty archivePath puts the archive at archive.sqlite in the rig's own temporary folder;
    // Start then identifies the simulated instrument, so a download can follow at once.
    explicit Rig(const QString& archivePath = {}, SqliteStore::Options options = {}) {
        const QString path = archivePath.isEmpty() ? this->path("archive.sqlite") : archivePath;
        Start(std::make_unique<SqliteStore>(path, options));
    }
};

// Field by field, so a failing check names the field. The uid, the computer and the faults are not
// among the fields compared.
void compareLogs(const DownloadLog& got, const DownloadLog& want) {
    QCOMPARE(got.startedUtc, want.startedUtc);
    QCOMPARE(got.endedUtc, want.endedUtc);
    QCOMPARE(got.utcOffsetSeconds, want.utcOffsetSeconds);
    QCOMPARE(got.dateTyped, want.dateTyped);
    QCOMPARE(got.portName, want.portName);
    QCOMPARE(got.identAnswer, want.identAnswer);
    QCOMPARE(got.model, want.model);
    QCOMPARE(got.serial, want.serial);
    QCOMPARE(got.software, want.software);
    QCOMPARE(got.hardware, want.hardware);
    QCOMPARE(got.totalAnswer, want.totalAnswer);
    QCOMPARE(got.announced, want.announced);
    QCOMPARE(got.outcome, want.outcome);
    QCOMPARE(got.rawStream, want.rawStream);
    QCOMPARE(got.records, want.records);
}

// A literal with its NULs, whatever its length.
template <std::size_t N> QByteArray bytes(const char (&text)[N]) {
    // N-1 drops only the NUL the literal ends with, keeping any inside it, so
    // bytes("\x00\xA0\xFF") is 3 bytes, where a plain char* constructor would stop at the first
    // NUL.
    return QByteArray(text, qsizetype(N - 1));
}

// Each archive-failure message is kUnavailable, then the reason, then kGoesOn.
const QString kUnavailable = QStringLiteral("O histórico de descargas não está disponível: ");
const QString kGoesOn = QStringLiteral(". Os relatórios continuam sendo salvos normalmente.");

} // namespace

// Each slot works on files in a fresh QTemporaryDir. The store under test is reached through
// SqliteStore or the Rig, and the file itself through RawSqlite.
class TestArchive : public QObject {
    Q_OBJECT

private slots:
    // Every byte kept as it came, the NUL, the no-break space and 0xFF included, across a
    // reopening of the file; the file in write-ahead mode with its layout version.
    void roundTrip() {
        QTemporaryDir dir;
        // The "sub" folder does not exist yet, so the store must create it.
        const QString path = dir.filePath(QStringLiteral("sub/archive.sqlite")); // folder made on first use
        DownloadLog log = makeDownload(3);
        // The identification carries a NUL, a no-break space and 0xFF, which a text round trip
        // would lose.
        log.identAnswer = bytes("SIM\0LAD SN:000001V1.00 H1.00\xA0\xFF\r\n");
        log.rawStream.prepend(bytes("\x00\xA0\xFF"));
        log.records[1] = bytes("00002 1 0123 08:15 05/03/2\x00\xA0\xFF");
        // 26 printable characters plus the three raw bytes: 29 only if bytes() kept the NUL and
        // what follows it.
        QCOMPARE(log.records[1].size(), 29);
        // Three records were received but five were announced; the listing below must report both
        // numbers as they are.
        log.outcome = DownloadOutcome::LineLost;
        log.announced = 5;
        DownloadKey key;
        {
            SqliteStore store(path);
            const ArchiveResult<DownloadKey> kept = store.AddDownload(log);
            QVERIFY2(kept, why(kept));
            key = *kept;
            // The first download in a new file gets the local id 1.
            QCOMPARE(key, (DownloadKey{DownloadKey::Origin::Local, 1}));
            const ReportWrite report{dir.filePath(QStringLiteral("r.txt")), log.endedUtc, "a\xA0\r\n"};
            QVERIFY(store.AddReport(key, report));
            const auto list = store.Downloads({}, std::nullopt, 10);
            QVERIFY(list && list->size() == 1);
            QCOMPARE(list->first().received, 3);
            QCOMPARE(list->first().announced, 5);
            QCOMPARE(list->first().lastReportPath, report.path);
        }
        // A second store on the same path reads from disk, not from the first store's state.
        SqliteStore again(path);
        const ArchiveResult<StoredDownload> got = again.Download(key);
        QVERIFY2(got, why(got));
        compareLogs(got->log, log);
        const ArchiveResult<QByteArray> first = again.FirstReport(key);
        QVERIFY2(first, why(first));
        QCOMPARE(*first, QByteArray("a\xA0\r\n"));

        RawSqlite raw(path);
        QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteStore::kSchemaVersion);
        // hex() in SQLite gives upper-case digits, hence toUpper on the expected hash.
        QCOMPARE(raw.value(QStringLiteral("SELECT hex(sha256) FROM reports")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash("a\xA0\r\n", QCryptographicHash::Sha256).toHex().toUpper()));
        // Record 2 was replaced by one carrying "0123", which the store keeps as value_text
        // "0,123" with hundredths 12. The result starting with "|" shows that mode_text is an
        // empty string: a NULL would make the whole concatenation NULL.
        QCOMPARE(raw.value(QStringLiteral("SELECT mode_text || '|' || value_text || '|' || hundredths FROM records"
                                          " WHERE seq = 2"))
                     .toString(),
                 QStringLiteral("|0,123|12"));
    }

    // Through the controller: the download is in the archive before the save dialog opens,
    // and the report written is kept with it, byte for byte.
    void downloadAndReportThroughTheController() {
        Rig r;
        int inArchiveWhenAsked = -1;
        // Runs when the save dialog opens and counts the downloads on disk at that moment; -1
        // stays if the dialog never opens, failing the compare.
        r.prompts.onSaveDialog = [&] { inArchiveWhenAsked = downloadsIn(r.path("archive.sqlite")); };
        const QByteArray stream = r.download(7, r.path("rel.txt"));
        QCOMPARE(inArchiveWhenAsked, 1);
        QVERIFY(r.prompts.messages.isEmpty());

        SqliteStore store(r.path("archive.sqlite"));
        const auto list = store.Downloads({}, std::nullopt, 10);
        QVERIFY(list && list->size() == 1);
        const ArchiveResult<StoredDownload> d = store.Download(list->first().key);
        QVERIFY(d);
        QCOMPARE(d->log.outcome, DownloadOutcome::Complete);
        // The raw stream keeps the records followed by the "FIM\r\n" trailer exactly as fed.
        QCOMPARE(d->log.rawStream, stream + "FIM\r\n");
        QCOMPARE(d->log.records.size(), 7);
        QCOMPARE(d->log.totalAnswer, QByteArray("00007\r\n"));
        QCOMPARE(d->log.identAnswer, QByteArray("SIMULAD SN:000001V1.00 H1.00\r\n"));
        QCOMPARE(d->log.dateTyped, QStringLiteral("12/12/2026"));
        QCOMPARE(d->log.portName, QStringLiteral("COM2"));
        // The start is kept in UTC and the offset separately, both taken from the rig's clock
        // (prompts.now).
        QCOMPARE(d->log.startedUtc, r.prompts.now.toUTC());
        QCOMPARE(d->log.utcOffsetSeconds, r.prompts.now.offsetFromUtc());
        const QByteArray written = fileBytes(r.path("rel.txt"));
        // The report on disk is the one built from the controller's records for a total of 7.
        QCOMPARE(written, r.expectedReport(7));
        const ArchiveResult<QByteArray> first = store.FirstReport(d->key);
        QVERIFY(first);
        QCOMPARE(*first, written);
        QCOMPARE(list->first().lastReportPath, r.path("rel.txt"));
        // the report rebuilt from the archive is the one written (same clock, same code)
        QCOMPARE(RebuildReport(d->log), written);
    }

    // An archive from before PCs were recorded: every download gets its own unique id and waits
    // to be sent, so that joining a shared archive later sends the PC's history too.
    void upgradeGivesOldDownloadsTheirIds() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        {
            // Three downloads written at the current layout, before the file is taken back.
            SqliteStore store(path);
            for (int i = 0; i < 3; ++i)
                QVERIFY(store.AddDownload(makeDownload(2)));
        }
        // Layout 1 has no uid or sent columns and no chain tables, so the reopen below must
        // rebuild all of them.
        QVERIFY(backToLayout(path, 1));
        SqliteStore store(path);
        // With no sent column left, all three downloads count as waiting, in id order.
        const ArchiveResult<QList<DownloadKey>> waiting = store.WaitingDownloads();
        QVERIFY2(waiting, why(waiting));
        QCOMPARE(*waiting, (QList<DownloadKey>{{DownloadKey::Origin::Local, 1},
                                               {DownloadKey::Origin::Local, 2},
                                               {DownloadKey::Origin::Local, 3}}));
        QSet<QString> uids;
        for (const DownloadKey& key : *waiting)
            uids.insert(store.Download(key)->log.uid);
        QCOMPARE(uids.size(), 3);
        // Lower-case, version 4 form: a "4" opens the third group and 8, 9, a or b opens the
        // fourth.
        static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        for (const QString& uid : uids)
            QVERIFY2(uuid.match(uid).hasMatch(), qPrintable(uid));
        QCOMPARE(RawSqlite(path).value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteStore::kSchemaVersion);
        const ChainVerdict chain = walk(store);
        QVERIFY(chain.Intact());
        // Only the three downloads are in the chain (there are no reports), and all three were
        // chained at the upgrade.
        QCOMPARE(chain.fromUpgrade, 3);
    }

    // A file the previous version wrote (its layout 2: downloads, a damaged piece, reports, one
    // download sent): every row stays as it was, the chain is built once over them from the
    // oldest, marked as made at the upgrade, and goes on with the next download.
    void upgradeFromThePreviousLayoutKeepsEveryRow() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        // The golden file is copied so the test upgrades its own copy, never the file in the
        // source tree.
        QVERIFY(QFile::copy(QStringLiteral(ZORA_GOLDEN_DIR "/layout2.sqlite"), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(RawSqlite(path).value(QStringLiteral("PRAGMA user_version")).toInt(), 2);
        const QStringList tables = {QStringLiteral("downloads"), QStringLiteral("records"), QStringLiteral("reports"),
                                    QStringLiteral("stream_faults")};
        const QStringList orders = {QStringLiteral("id"), QStringLiteral("download_id, seq"), QStringLiteral("id"),
                                    QStringLiteral("download_id, seq")};
        QList<QStringList> before;
        // Read before the upgrade, so only columns the previous layout had are compared after it;
        // columns the upgrade adds would differ.
        QStringList columns; // as the previous layout had them
        for (int i = 0; i < tables.size(); ++i) {
            columns << columnsOf(path, tables.at(i));
            before << rowsOf(path, tables.at(i), columns.at(i), orders.at(i));
        }
        // The golden file holds 3 downloads, 3 reports and 1 damaged piece.
        QCOMPARE(before.at(0).size(), 3);
        QCOMPARE(before.at(2).size(), 3);
        QCOMPARE(before.at(3).size(), 1);

        SqliteStore store(path);
        // Open performs the upgrade; the rows are compared right after it.
        QVERIFY2(store.Open(), why(store.Open()));
        for (int i = 0; i < tables.size(); ++i)
            QCOMPARE(rowsOf(path, tables.at(i), columns.at(i), orders.at(i)), before.at(i));
        QCOMPARE(RawSqlite(path).value(QStringLiteral("PRAGMA user_version")).toInt(), SqliteStore::kSchemaVersion);
        ChainVerdict chain = walk(store);
        QVERIFY(chain.Intact());
        QCOMPARE(chain.downloads, 3);
        QCOMPARE(chain.reports, 3);
        // 3 downloads plus 3 reports, all chained at the upgrade.
        QCOMPARE(chain.fromUpgrade, 6);
        // each download followed by its reports
        QCOMPARE(RawSqlite(path).value(QStringLiteral("SELECT group_concat(kind || ':' || item, ' ') FROM"
                                                      " (SELECT kind, item FROM chain ORDER BY seq)"))
                     .toString(),
                 QStringLiteral("1:1 2:1 2:2 1:2 2:3 1:3"));
        const ArchiveResult<QList<DownloadKey>> waiting = store.WaitingDownloads();
        QVERIFY(waiting);
        QCOMPARE(waiting->size(), 2); // the one sent stays sent
        const ArchiveResult<StoredDownload> damaged = store.Download({DownloadKey::Origin::Local, 2});
        QVERIFY2(damaged, why(damaged));
        // The damaged piece of download 2 is still read back after the upgrade.
        QCOMPARE(damaged->log.faults.size(), 1);

        // A download written after the upgrade extends the chain: 6 + 1 = 7, while fromUpgrade
        // stays 6.
        QVERIFY(store.AddDownload(makeDownload(4)));
        chain = walk(store);
        QVERIFY(chain.Intact());
        QCOMPARE(chain.length, 7);
        QCOMPARE(chain.fromUpgrade, 6);
        const HistoryCheck check = CheckHistory(store);
        QVERIFY(check.intact);
        QVERIFY2(check.message.startsWith(QStringLiteral("4 descargas e 3 relatórios conferidos; nenhuma alteração.")),
                 qPrintable(check.message));
        // The message must also say how many entries were chained at the upgrade.
        QVERIFY(check.message.contains(QStringLiteral("Os 6 primeiros registros já estavam guardados")));
    }

    // A file of the layout before damaged pieces had their place as a number: every piece reads
    // it back from its note, and one whose note says nothing of it gets 0.
    void upgradeReadsRecordsBeforeFromTheNote() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        DownloadLog log = makeDownload(40);
        log.faults = {{29 * 37 + 10, "00038 1 01", 2, 37}, {29 * 39 + 10, "\xFF\xFF", 0, 39}};
        DownloadKey key;
        {
            SqliteStore store(path);
            const ArchiveResult<DownloadKey> kept = store.AddDownload(log);
            QVERIFY2(kept, why(kept));
            key = *kept;
        }
        // Layout 2 lacks the records_before column, so after the upgrade the place is read back
        // from each fault's note.
        QVERIFY(backToLayout(path, 2));
        // The second fault's note is emptied, so nothing is left to read its place from; it must
        // come back as 0.
        QVERIFY(RawSqlite(path).exec(QStringLiteral("UPDATE stream_faults SET note = '' WHERE seq = 2")));
        SqliteStore store(path);
        const ArchiveResult<StoredDownload> d = store.Download(key);
        QVERIFY2(d, why(d));
        // The first fault keeps the value its note carried, so only the second changes in the
        // expected list.
        log.faults[1].recordsBefore = 0;
        QCOMPARE(d->log.faults, log.faults);
        QCOMPARE(RawSqlite(path).value(QStringLiteral("PRAGMA user_version")).toInt(),
                 SqliteStore::kSchemaVersion);
    }

    // The program's own connection trusts nothing the file holds and cannot rewrite the file's
    // layout, even when asked to.
    void connectionDefendsItself() {
        QTemporaryDir dir;
        // The connection the store opened is found as the one name added to Qt's list.
        const QStringList before = QSqlDatabase::connectionNames();
        SqliteStore store(dir.filePath(QStringLiteral("archive.sqlite")));
        QVERIFY(store.Open());
        QStringList added = QSqlDatabase::connectionNames();
        for (const QString& name : before)
            added.removeAll(name);
        QCOMPARE(added.size(), 1);
        // false: take the existing connection without opening it again.
        QSqlQuery q(QSqlDatabase::database(added.first(), false));
        QVERIFY(q.exec(QStringLiteral("PRAGMA trusted_schema")) && q.next());
        // trusted_schema 0: SQL kept in the file, such as triggers and views, is not trusted by
        // this connection.
        QCOMPARE(q.value(0).toInt(), 0);
#ifdef ZORA_ARCHIVE_PORTABLE
        QSKIP("a copy of SQLite inside Qt's driver is out of reach: the layout check alone defends");
#endif
        QVERIFY(q.exec(QStringLiteral("PRAGMA writable_schema=ON")));
        QVERIFY(!q.exec(QStringLiteral("UPDATE sqlite_master SET sql = sql WHERE name = 'downloads'")));
    }

    // A file that is not exactly what this program makes is never used: a trigger or a view slipped
    // in would run with every write (here: a value zeroed, a download marked sent), a table laid
    // out otherwise would take the rows otherwise. The operator hears why once, downloads and
    // reports go on as without an archive, and the file stays as it was.
    void hostileFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // %1: the file (the link for a link)
        // The reasons name the file as %1 and the structure found as %2.
        const QString notOurs =
            QStringLiteral("o arquivo \"%1\" não tem a estrutura que o ZORA cria (%2); por "
                           "segurança ele não foi usado (ele foi mantido como está)");
        // arg(QStringLiteral("%1"), ...) fills both places at once and puts a literal "%1" back,
        // left for the path that hostileFile supplies.
        QTest::newRow("extra trigger")
            << "trigger" << notOurs.arg(QStringLiteral("%1"), QStringLiteral("gatilho \"apaga_valor\""));
        QTest::newRow("extra trigger, older layout")
            << "trigger-older"
            << notOurs.arg(QStringLiteral("%1"), QStringLiteral("gatilho \"apaga_valor\""));
        QTest::newRow("extra view") << "view"
                                    << notOurs.arg(QStringLiteral("%1"),
                                                   QStringLiteral("visão \"downloads_v\""));
        QTest::newRow("table with a different column")
            << "column" << notOurs.arg(QStringLiteral("%1"), QStringLiteral("tabela \"records\""));
        QTest::newRow("index missing")
            << "index" << notOurs.arg(QStringLiteral("%1"), QStringLiteral("índice \"reports_sha256\""));
        QTest::newRow("link to a real archive")
            << "symlink"
            << QStringLiteral(
                   "\"%1\" é um link simbólico, não o próprio arquivo; por segurança ele não foi usado (ele "
                   "foi mantido como está)");
        QTest::newRow("file of another user")
            << "owner"
            << QStringLiteral(
                   "o arquivo \"%1\" pertence a outro usuário; por segurança ele não foi usado (ele foi "
                   "mantido como está)");
    }
    void hostileFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.sqlite"));
        QVERIFY(SqliteStore(real).AddDownload(makeDownload(3)));
        QString path = real;
        // Each call opens and closes its own connection, so nothing holds the file when the Rig
        // opens it.
        const auto exec = [&](const char* sql) { return RawSqlite(real).exec(QLatin1String(sql)); };
        if (kind.startsWith(QLatin1String("trigger"))) {
            // The triggers are also tried on a layout-2 file, which the store would otherwise
            // upgrade.
            if (kind == QLatin1String("trigger-older"))
                QVERIFY(backToLayout(real, 2));
            // Both triggers write on each insert: one zeroes a record's value, the other marks the
            // new download sent.
            QVERIFY(exec("CREATE TRIGGER apaga_valor AFTER INSERT ON records BEGIN UPDATE records SET"
                         " raw = replace(raw, '0340', '0000'), value_text = '0,000'"
                         " WHERE download_id = new.download_id AND seq = new.seq; END"));
            QVERIFY(exec("CREATE TRIGGER marca_enviada AFTER INSERT ON downloads BEGIN"
                         " UPDATE downloads SET sent = 1 WHERE id = new.id; END"));
        } else if (kind == QLatin1String("view")) {
            QVERIFY(exec("CREATE VIEW downloads_v AS SELECT id FROM downloads"));
        } else if (kind == QLatin1String("column")) {
            QVERIFY(exec("ALTER TABLE records ADD COLUMN extra TEXT"));
        } else if (kind == QLatin1String("index")) {
            QVERIFY(exec("DROP INDEX reports_sha256"));
        } else if (kind == QLatin1String("symlink")) {
            // The Rig opens a link named archive.sqlite that points at the real file.
            path = dir.filePath(QStringLiteral("archive.sqlite"));
            QVERIFY(QFile::link(real, path));
        } else if (kind == QLatin1String("owner")) {
            // Only root can hand a file to another user; 65534 is the uid and gid given.
            if (geteuid() != 0)
                QSKIP("only the superuser can give a file to another user");
            QCOMPARE(chown(QFile::encodeName(real).constData(), 65534, 65534), 0); // nobody
        }
        // The file's bytes and, after the chmod, its mode are taken before the Rig runs; both must
        // be unchanged afterwards.
        const QByteArray before = fileBytes(real);
        QVERIFY(!before.isEmpty());
        QCOMPARE(chmod(QFile::encodeName(real).constData(), 0644), 0); // not even its modes change

        // Two downloads, each with its report written as without an archive.
        Rig r(path);
        r.download(3, r.path("rel.txt"));
        QCOMPARE(fileBytes(r.path("rel.txt")), r.expectedReport(3));
        r.download(2, r.path("rel2.txt"));
        QCOMPARE(fileBytes(r.path("rel2.txt")), r.expectedReport(2));
        // One message for the two downloads, naming the path as given (the link, for the link
        // case).
        QCOMPARE(r.prompts.messages,
                 QStringList{kUnavailable + reason.arg(QDir::toNativeSeparators(path)) + kGoesOn});
        QCOMPARE(fileBytes(real), before);
        QCOMPARE(modeOf(real), 0644);
        QCOMPARE(QFileInfo(path).isSymLink(), kind == QLatin1String("symlink"));
    }

    // Private to the user whatever the umask: the folder made for the archive, the file, its
    // -wal and -shm; an archive an earlier version left readable by all is made private too.
    void privateFiles_data() {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("first download") << false;
        QTest::newRow("file left readable by an earlier version") << true;
    }
    void privateFiles() {
        QFETCH(bool, earlier);
        // A umask of 022 would leave new files 0644 and new folders 0755; Restore puts the
        // previous mask back when the function returns, including when a check fails.
        const mode_t mask = umask(022);
        struct Restore {
            mode_t mask;
            ~Restore() { umask(mask); }
        } restore{mask};
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("dados/zora"));
        const QString path = folder + QStringLiteral("/archive.sqlite");
        // An archive left at 0644, as the earlier case needs it.
        if (earlier) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(SqliteStore(path).Open());
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        Rig r(path);
        r.download(3, r.path("rel.txt"));
        QVERIFY(r.prompts.messages.isEmpty());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(path + QStringLiteral("-wal")), 0600); // the store is still open: both are there
        QCOMPARE(modeOf(path + QStringLiteral("-shm")), 0600);
        // Folders are checked only when the store made them, both levels at 0700.
        if (!earlier) {
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(dir.filePath(QStringLiteral("dados"))), 0700);
        }
        QCOMPARE(downloadsIn(path), 1);
    }

    // Downloads that end badly are kept with every record that arrived.
    void downloadsThatEndBadly_data() {
        QTest::addColumn<QByteArray>("total");
        QTest::addColumn<QByteArray>("stream"); // what arrives before the silence
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("records");
        // Two whole records, reused by the rows that stop after them.
        const QByteArray two = wireRecord(1, 'P', "0000") + wireRecord(2, '1', "0123");
        // After two records the line stops mid-record; the partial "00003 1 01" stays in the raw
        // stream but is not a record.
        QTest::newRow("line cut after two records") << QByteArray("00005\r\n") << two + "00003 1 01"
                                                    << int(DownloadOutcome::LineLost) << 2;
        QTest::newRow("no record ever came") << QByteArray("00005\r\n") << QByteArray()
                                             << int(DownloadOutcome::TimedOut) << 0;
        // "FIM" after 2 of the 5 records announced.
        QTest::newRow("fewer than announced") << QByteArray("00005\r\n") << two + "FIM\r\n"
                                              << int(DownloadOutcome::FewerThanAnnounced) << 2;
        // The total answer is not digits, so no transfer follows it.
        QTest::newRow("total not a number") << QByteArray("ERRO!\r\n") << QByteArray()
                                            << int(DownloadOutcome::InvalidTotal) << 0;
    }
    void downloadsThatEndBadly() {
        QFETCH(QByteArray, total);
        QFETCH(QByteArray, stream);
        QFETCH(int, outcome);
        QFETCH(int, records);
        Rig r;
        // Sends the request, answers with the total and ticks the numero timer three times, as
        // SessionRig does.
        r.startTransfer(total);
        if (!stream.isEmpty())
            r.feed(stream);
        // Ticks the time-out up to five times, stopping once the port closes.
        r.timeOut();

        SqliteStore store(r.path("archive.sqlite"));
        const auto list = store.Downloads({}, std::nullopt, 10);
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        const ArchiveResult<StoredDownload> d = store.Download(list->first().key);
        QVERIFY(d);
        QCOMPARE(int(d->log.outcome), outcome);
        QCOMPARE(d->log.records.size(), records);
        // The whole stream that arrived is kept, partial record included.
        QCOMPARE(d->log.rawStream, stream);
        QCOMPARE(d->log.totalAnswer, total);
        // None of these endings is an archive failure.
        QVERIFY(!r.prompts.messages.join(QLatin1Char('|')).contains(kUnavailable));
    }

    // A file compared byte for byte with the report rebuilt from the archived download that a
    // kept report of its content names; with this PC's file alone, never more than "conferido
    // apenas" here.
    void reportCheck_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("says");
        QTest::newRow("identical") << "none" << int(ReportCheck::LocalOnly)
                                   << "conferido apenas no arquivo deste computador (não é prova independente)";
        QTest::newRow("one byte changed") << "byte" << int(ReportCheck::NotWrittenHere)
                                          << "não corresponde a nenhum relatório gravado pelo ZORA";
        // An empty "says" matches any message, so only the verdict is checked.
        QTest::newRow("truncated") << "truncate" << int(ReportCheck::NotWrittenHere) << "";
        QTest::newRow("another file") << "other" << int(ReportCheck::NotWrittenHere) << "";
        QTest::newRow("no such file") << "missing" << int(ReportCheck::Unreadable) << "Não foi possível ler";
        // a report row put in by hand with a forged file's hash: found, and refused by the rebuild
        QTest::newRow("forged report row") << "forged" << int(ReportCheck::Mismatch)
                                           << "difere do relatório refeito a partir dos dados guardados";
        // the report row and the file agree, the download's stream does not
        QTest::newRow("download's stream altered") << "stream" << int(ReportCheck::Mismatch) << "NÃO confere";
        // the rebuild comes from the stream, but the walk shows the change
        QTest::newRow("a record row altered") << "record" << int(ReportCheck::LocalOnly)
                                              << "E o arquivo deste computador NÃO está íntegro: a descarga nº 1 "
                                                 "foi alterada depois de guardada.";
    }
    void reportCheck() {
        QFETCH(QString, change);
        QFETCH(int, verdict);
        QFETCH(QString, says);
        Rig r;
        r.download(4, r.path("rel.txt"));
        QByteArray bytes = fileBytes(r.path("rel.txt"));
        QVERIFY(!bytes.isEmpty());
        const QString file = r.path("check.txt");
        if (change == QLatin1String("byte")) {
            // Flips the lowest bit of the middle byte.
            bytes[bytes.size() / 2] = bytes[bytes.size() / 2] ^ 1;
        } else if (change == QLatin1String("truncate")) {
            bytes.chop(1);
        } else if (change == QLatin1String("other")) {
            bytes = "\r\n\t           KORU IND. COM. LTDA   \r\n";
        } else if (change == QLatin1String("forged")) {
            // The file is altered, and a report row with the altered file's size, hash and bytes
            // is inserted by hand, so the lookup by hash finds it; the rebuild from the stored
            // download must still differ.
            bytes.replace("0,123", "0,000");
            RawSqlite raw(r.path("archive.sqlite"));
            QSqlQuery q = raw.query();
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO reports (download_id, path, written_ms, size, sha256, bytes,"
                                             " uid) VALUES (1, 'x.txt', 0, ?, ?, ?, 'f')")));
            q.addBindValue(qint64(bytes.size()));
            q.addBindValue(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
            q.addBindValue(bytes);
            QVERIFY(q.exec());
        } else if (change == QLatin1String("stream")) {
            // The report file is untouched, but the stream it is rebuilt from no longer gives the
            // same bytes.
            QVERIFY(RawSqlite(r.path("archive.sqlite"))
                        .exec(QStringLiteral("UPDATE downloads SET raw_stream = replace(raw_stream, '0123', '0000')")));
        } else if (change == QLatin1String("record")) {
            // The rebuild uses the stream, so the report still matches, but the chain walk sees
            // download 1 changed.
            QVERIFY(RawSqlite(r.path("archive.sqlite"))
                        .exec(QStringLiteral("UPDATE records SET mode_text = 'RECUSA' WHERE seq = 2")));
        }
        // For "missing" no file is written at all.
        if (change != QLatin1String("missing"))
            QVERIFY(writeFileBytes(file, bytes));

        SqliteStore store(r.path("archive.sqlite"));
        const ReportCheck check = CheckReportFile(store, file);
        QCOMPARE(int(check.verdict), verdict);
        QVERIFY2(check.message.contains(says), qPrintable(check.message));
        // A match names download 1 and the instrument, and mentions the file's integrity only in
        // the altered-record case.
        if (verdict == ReportCheck::LocalOnly) {
            QVERIFY2(check.message.startsWith(QStringLiteral("O relatório confere com a descarga nº 1 de ")),
                     qPrintable(check.message));
            QVERIFY(check.message.contains(QStringLiteral("etilômetro SIMULAD nº 000001, 4 testes")));
            QVERIFY(!check.message.contains(QStringLiteral("íntegro:")) || change == QLatin1String("record"));
        }
    }

    // The file's chain names the first row changed, removed or put in by hand afterwards; marks
    // that change when a download is sent are no part of it.
    void chainNamesWhatChanged_data() {
        QTest::addColumn<QStringList>("tampering");
        QTest::addColumn<int>("what"); // -1: intact
        QTest::addColumn<int>("item");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("says");
        using W = ChainFault::What;
        // Plain ints, to compare with the int columns.
        constexpr int D = int(ChainItem::Download), R = int(ChainItem::Report);
        // The untouched history holds 3 downloads and 2 reports.
        QTest::newRow("untouched") << QStringList{} << -1 << 0 << qint64(0)
                                   << "3 descargas e 2 relatórios conferidos; nenhuma alteração.";
        // Marks that change when an item is sent are outside the chain.
        QTest::newRow("sent marks") << QStringList{"UPDATE downloads SET sent = 1", "UPDATE reports SET sent = 1"} << -1
                                    << 0 << qint64(0) << "3 descargas e 2 relatórios conferidos; nenhuma alteração.";
        QTest::newRow("a record's bytes")
            << QStringList{"UPDATE records SET raw = substr(raw, 1, 9) || 'X' || substr(raw, 11)"
                           " WHERE download_id = 2 AND seq = 3"}
            << int(W::Altered) << D << qint64(2) << "a descarga nº 2 foi alterada depois de guardada.";
        QTest::newRow("a damaged piece") << QStringList{"UPDATE stream_faults SET line_errors = 3"} << int(W::Altered)
                                         << D << qint64(3) << "a descarga nº 3 foi alterada depois de guardada.";
        QTest::newRow("a download's PC") << QStringList{"UPDATE downloads SET computer = 'PC-X' WHERE id = 1"}
                                         << int(W::Altered) << D << qint64(1) << "a descarga nº 1 foi alterada";
        QTest::newRow("a report's path") << QStringList{"UPDATE reports SET path = 'x.txt' WHERE id = 2"}
                                         << int(W::Altered) << R << qint64(2)
                                         << "o relatório nº 2 (da descarga nº 2) foi alterado depois de guardado.";
        QTest::newRow("a report removed") << QStringList{"DELETE FROM reports WHERE id = 1"} << int(W::Removed) << R
                                          << qint64(1) << "o relatório nº 1 foi removido.";
        // A copy of download 1 with a new uid takes id 4, which has no chain entry.
        QTest::newRow("a download put in by hand")
            << QStringList{"INSERT INTO downloads (uid, computer, os_user, started_ms, ended_ms, utc_offset_s,"
                           " date_typed, port, ident_answer, model, serial, software, hardware, total_answer,"
                           " announced, received, outcome, raw_stream) SELECT 'x', computer, os_user, started_ms,"
                           " ended_ms, utc_offset_s, date_typed, port, ident_answer, model, serial, software,"
                           " hardware, total_answer, announced, received, outcome, raw_stream FROM downloads"
                           " WHERE id = 1"}
            << int(W::Unchained) << D << qint64(4) << "a descarga nº 4 foi inserida fora de ordem (não está na cadeia).";
        QTest::newRow("a report removed with its entry")
            << QStringList{"DELETE FROM reports WHERE id = 1", "DELETE FROM chain WHERE kind = 2 AND item = 1"}
            << int(W::EntryRemoved) << D << qint64(2)
            << "registros da cadeia foram removidos antes do nº 3 (a descarga nº 2).";
        QTest::newRow("the last download removed with its entry")
            << QStringList{"DELETE FROM records WHERE download_id = 3", "DELETE FROM stream_faults WHERE download_id = 3",
                           "DELETE FROM downloads WHERE id = 3", "DELETE FROM chain WHERE seq = 5"}
            << int(W::HeadMismatch) << D << qint64(0) << "o fim da cadeia não confere com o último registro guardado";
        QTest::newRow("two entries swapped")
            << QStringList{"UPDATE chain SET seq = 100 WHERE seq = 2", "UPDATE chain SET seq = 2 WHERE seq = 3",
                           "UPDATE chain SET seq = 3 WHERE seq = 100"}
            << int(W::OutOfPlace) << D << qint64(2)
            << "a descarga nº 2 foi inserida fora de ordem (o seu registro na cadeia não segue o anterior).";
    }
    void chainNamesWhatChanged() {
        QFETCH(QStringList, tampering);
        QFETCH(int, what);
        QFETCH(int, item);
        QFETCH(qint64, id);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        {
            SqliteStore store(path);
            // Chain order: download 1 (seq 1), report 1 (2), download 2 (3), report 2 (4),
            // download 3 (5).
            const ArchiveResult<DownloadKey> d1 = store.AddDownload(makeDownload(5));
            QVERIFY(d1 && store.AddReport(*d1, {dir.filePath(QStringLiteral("1.txt")), {}, "um\r\n"}));
            const ArchiveResult<DownloadKey> d2 = store.AddDownload(makeDownload(5, "000002"));
            QVERIFY(d2 && store.AddReport(*d2, {dir.filePath(QStringLiteral("2.txt")), {}, "dois\r\n"}));
            DownloadLog three = makeDownload(5, "000003");
            // A damaged piece on download 3, so stream_faults has a row to alter.
            three.faults = {{10, "ruido", 2, 0}};
            QVERIFY(store.AddDownload(three));
        }
        {
            // The tampering connection is closed at the end of its scope, before the store opens
            // the file.
            RawSqlite raw(path);
            for (const QString& sql : tampering)
                QVERIFY2(raw.exec(sql), qPrintable(sql));
        }
        SqliteStore store(path);
        const ChainVerdict v = walk(store);
        const HistoryCheck check = CheckHistory(store);
        QCOMPARE(v.Intact(), what < 0);
        QCOMPARE(check.intact, what < 0);
        if (what < 0) {
            QVERIFY2(check.message.startsWith(says), qPrintable(check.message));
            // The head read straight from chain_head must equal the walk's head, and the message
            // prints it as the link to write down.
            const QString head = RawSqlite(path).value(QStringLiteral("SELECT lower(hex(link)) FROM chain_head")).toString();
            QCOMPARE(QString::fromLatin1(v.head.toHex()), head);
            QVERIFY(check.message.contains(QStringLiteral("Último elo da cadeia (registro nº 5), para anotar: ") + head));
            return;
        }
        // Only the first fault found is checked.
        QCOMPARE(int(v.faults.first().what), what);
        QCOMPARE(int(v.faults.first().item), item);
        QCOMPARE(v.faults.first().id, id);
        QVERIFY2(check.message.startsWith(QStringLiteral("O histórico NÃO está íntegro: ") + says),
                 qPrintable(check.message));
    }

    // An untouched archive of a thousand downloads walks whole.
    void thousandDownloadsWalkWhole() {
        QTemporaryDir dir;
        SqliteStore::Options fast;
        // flushEachCommit off, so the 1000 writes do not wait on the disk after each one.
        fast.flushEachCommit = false;
        SqliteStore store(dir.filePath(QStringLiteral("archive.sqlite")), fast);
        for (int i = 0; i < 1000; ++i) {
            const ArchiveResult<DownloadKey> kept = store.AddDownload(makeDownload(5 + i % 7));
            QVERIFY2(kept, why(kept));
            // A report for each even i: 500 reports, so 1500 chain entries.
            if (i % 2 == 0)
                QVERIFY(store.AddReport(*kept, {dir.filePath(QStringLiteral("r.txt")), {}, QByteArray::number(i)}));
        }
        const ChainVerdict v = walk(store);
        QVERIFY(v.Intact());
        QCOMPARE(v.downloads, 1000);
        QCOMPARE(v.reports, 500);
        QCOMPARE(v.length, 1500);
    }

    // However the archive fails, the download and its report go on, and the operator hears of
    // it once in the run, in these words (%1: the file, or the folder that could not be made);
    // what was there is not touched.
    void unusableArchive_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logCode");
        QTest::newRow("path is a folder") << "folder"
                                          << "\"%1\" é uma pasta, não um arquivo" << "PathIsFolder";
        QTest::newRow("folder cannot be made") << "nofolder"
                                               << "não foi possível criar a pasta \"%1\"" << "FolderNotMade";
        QTest::newRow("not a database")
            << "garbage"
            << "o arquivo \"%1\" não é um histórico válido ou está danificado (ele foi mantido como está)"
            << "Damaged";
        QTest::newRow("another program's database")
            << "foreign"
            << "o arquivo \"%1\" não é um histórico do ZORA (ele foi mantido como está)" << "NotAnArchive";
        QTest::newRow("from a newer program")
            << "newer"
            << "o arquivo \"%1\" foi gravado por uma versão mais nova do ZORA" << "NewerVersion";
        QTest::newRow("folder not writable") << "readonly"
                                             << "não é possível gravar em \"%1\"" << "NotWritable";
        QTest::newRow("disk full") << "full"
                                   << "o disco onde fica \"%1\" está cheio" << "DiskFull";
        QTest::newRow("held by another program")
            << "locked"
            << "o arquivo \"%1\" está ocupado por outro programa há tempo demais" << "Busy";
    }
    void unusableArchive() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, logCode);
        OwnLog log;
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        SqliteStore::Options options;
        // A 200 ms busy time-out makes the store give up quickly on the held file.
        options.busyTimeoutMs = 200;
        std::unique_ptr<RawSqlite> holder;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("nofolder")) {
            // A plain file named "file" stands where a folder is needed, so "file/sub" cannot be
            // made; the message names that folder.
            QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("file")), "x"));
            path = dir.filePath(QStringLiteral("file/sub/archive.sqlite"));
        } else if (kind == QLatin1String("garbage")) {
            // 3000 bytes of "z" followed by a NUL and 0xFF: not a database the store can read.
            QVERIFY(writeFileBytes(path, QByteArray(3000, 'z') + QByteArray("\0\xFF", 2)));
        } else if (kind == QLatin1String("foreign") || kind == QLatin1String("newer")) {
            RawSqlite other(path);
            QVERIFY(other.exec(QStringLiteral("CREATE TABLE clientes (nome TEXT)")));
            // user_version 99 is above any layout this program knows.
            if (kind == QLatin1String("newer"))
                QVERIFY(other.exec(QStringLiteral("PRAGMA user_version=99")));
        } else if (kind == QLatin1String("readonly")) {
            if (geteuid() == 0)
                QSKIP("the superuser writes into any folder");
            const QString folder = dir.filePath(QStringLiteral("ro"));
            QVERIFY(QDir().mkpath(folder));
            // Read and enter only: no file can be created in the folder.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            path = folder + QStringLiteral("/archive.sqlite");
        } else if (kind == QLatin1String("full")) {
            options.maxPageCount = 19; // room for the layout, not for a download
        } else if (kind == QLatin1String("locked")) {
            // The layout is made first; a second connection then takes the write lock with BEGIN
            // IMMEDIATE and keeps it until the test ends.
            QVERIFY(SqliteStore(path).Open());
            holder = std::make_unique<RawSqlite>(path);
            QVERIFY(holder->exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
        // Bytes are taken only when a file exists at the path.
        const QByteArray before = QFileInfo(path).isFile() ? fileBytes(path) : QByteArray();
        // another program's file keeps even its modes
        if (!before.isEmpty() && kind != QLatin1String("locked"))
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0644), 0);

        Rig r(path, options);
        const QString report = r.path("rel.txt");
        // 300 records, more than the "full" case's 19 pages leave room for.
        r.download(300, report);
        QCOMPARE(fileBytes(report), r.expectedReport(300));
        r.download(2, r.path("rel2.txt")); // a second download: no second message
        QCOMPARE(fileBytes(r.path("rel2.txt")), r.expectedReport(2));

        // One message for both downloads.
        QCOMPARE(r.prompts.messages.size(), 1);
        // For "nofolder" the message and the log name the folder, not the file.
        const QString subject = kind == QLatin1String("nofolder") ? QFileInfo(path).absolutePath() : path;
        QCOMPARE(r.prompts.messages.first(),
                 kUnavailable + reason.arg(QDir::toNativeSeparators(subject)) + kGoesOn);
        // and a support person reads what failed, where, in the log
        const QStringList logged = log.lines("zora.archive", logCode);
        QVERIFY2(!logged.isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY2(logged.first().contains(QStringLiteral(" failed on this PC's archive \"%1\"")
                                             .arg(QDir::toNativeSeparators(subject))),
                 qPrintable(logged.first()));
        QCOMPARE(r.view.timedMessages.size(), 4); // both reports announced as saved
        if (!before.isEmpty() && kind != QLatin1String("locked")) {
            QCOMPARE(fileBytes(path), before);
            QCOMPARE(modeOf(path), 0644);
        }
        // The held file received none of the downloads.
        if (kind == QLatin1String("locked"))
            QCOMPARE(downloadsIn(path), 0);
        if (kind == QLatin1String("full")) // the small second download found room; the big one left nothing
            QCOMPARE(RawSqlite(path).value(QStringLiteral("SELECT group_concat(received) FROM downloads")).toString(),
                     QStringLiteral("2"));
    }

    // A write that fails part-way leaves the archive as it was before it.
    void failedWriteLeavesTheArchiveAsItWas() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        std::optional<DownloadKey> first;
        int pages = 0;
        {
            SqliteStore store(path);
            const ArchiveResult<DownloadKey> kept = store.AddDownload(makeDownload(10));
            QVERIFY(kept);
            first = *kept;
            RawSqlite raw(path);
            // The file's size in pages after one 10-record download.
            pages = raw.value(QStringLiteral("PRAGMA page_count")).toInt();
        }
        // Three pages more than the file now has, far fewer than 2000 records need.
        SqliteStore small(path, {200, pages + 3}); // the disk fills in the middle of the records
        const ArchiveResult<DownloadKey> full = small.AddDownload(makeDownload(2000));
        QVERIFY(!full);
        QCOMPARE(full.error().kind, ArchiveError::Kind::Failed);
        QCOMPARE(full.error().cause, ArchiveError::Cause::DiskFull);
        SqliteStore again(path);
        const auto list = again.Downloads({}, std::nullopt, 10);
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        QCOMPARE(list->first().key, *first);
        RawSqlite raw(path);
        // No record of the failed download is left behind.
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM records")).toInt(), 10);
        const ChainVerdict chain = walk(again);
        QVERIFY(chain.Intact());
        // The chain still ends at the first download.
        QCOMPARE(chain.length, 1);
    }

    // Another program in the middle of a write does not keep the history from being read.
    void readWhileAnotherProgramWrites() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        QVERIFY(SqliteStore(path).AddDownload(makeDownload(3)));
        RawSqlite writer(path);
        // The writer takes the write lock and deletes every record without committing.
        QVERIFY(writer.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(writer.exec(QStringLiteral("DELETE FROM records")));
        SqliteStore reader(path, {200, 0});
        const auto list = reader.Downloads({}, std::nullopt, 10);
        QVERIFY2(list, why(list));
        QCOMPARE(list->size(), 1);
        // The reader gets the last committed state, all 3 records, while the delete is still open.
        QCOMPARE(reader.Download(list->first().key)->log.records.size(), 3); // the last committed state
    }

    // Two programs writing at once: the second waits for the first, nothing is lost.
    void twoProcessesWriteAtOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        // Making the layout here leaves both processes with nothing to do but add downloads.
        QVERIFY(SqliteStore(path).Open()); // layout made once, so both only write downloads
        QProcess a, b;
        a.start(QStringLiteral(ZORA_ARCHIVE_WRITER), {path, QStringLiteral("25"), QStringLiteral("AAAAAA")});
        b.start(QStringLiteral(ZORA_ARCHIVE_WRITER), {path, QStringLiteral("25"), QStringLiteral("BBBBBB")});
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        RawSqlite raw(path);
        // The serial is stored as a blob, hence the CAST.
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM downloads WHERE serial = CAST('AAAAAA' AS BLOB)")).toInt(), 25);
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM downloads WHERE serial = CAST('BBBBBB' AS BLOB)")).toInt(), 25);
        // 2 processes × 25 downloads × 40 records each.
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM records")).toInt(), 50 * 40);
        QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        SqliteStore store(path);
        const ChainVerdict chain = walk(store); // the two writers made one chain
        QVERIFY(chain.Intact());
        QCOMPARE(chain.downloads, 50);
    }

    // A file damaged under a kept download: what cannot be read is an error, never a shorter
    // download, an export that stops early or a report rebuilt in place of the one written.
    void damagedFileIsAnError_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("leaf");
        // The 11th records leaf (offset 10) of a 2000-record download, so the read meets the
        // damage partway through.
        QTest::newRow("a page of records in the middle") << "records" << 10;
        QTest::newRow("the page of the reports") << "reports" << 0;
    }
    void damagedFileIsAnError() {
        QFETCH(QString, table);
        QFETCH(int, leaf);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        const QString reportFile = dir.filePath(QStringLiteral("r.txt"));
        const QByteArray report = "relat\xF3rio\r\n";
        QVERIFY(writeFileBytes(reportFile, report));
        DownloadKey key;
        {
            SqliteStore store(path);
            const ArchiveResult<DownloadKey> kept = store.AddDownload(makeDownload(2000));
            QVERIFY2(kept, why(kept));
            key = *kept;
            QVERIFY(store.AddReport(key, {reportFile, QDateTime::currentDateTimeUtc(), report}));
        }
        QVERIFY(damagePage(path, table, leaf));
        const QString damaged = QStringLiteral("o arquivo \"%1\" não é um histórico válido ou está danificado"
                                               " (ele foi mantido como está)")
                                    .arg(QDir::toNativeSeparators(path));
        SqliteStore store(path);
        if (table == QLatin1String("records")) {
            // the first records are still there: the damage is met part-way through the read
            QCOMPARE(RawSqlite(path)
                         .value(QStringLiteral("SELECT count(*) FROM (SELECT raw FROM records WHERE "
                                               "download_id = 1 ORDER BY seq LIMIT 20)"))
                         .toInt(),
                     20);
            const ArchiveResult<StoredDownload> d = store.Download(key);
            // On an unexpected success the message gives how many records were read.
            QVERIFY2(!d, qPrintable(QStringLiteral("%1 records read").arg(d ? d->log.records.size() : 0)));
            QCOMPARE(d.error().kind, ArchiveError::Kind::Failed);
            QCOMPARE(ReasonText(d.error()), damaged);
            QBuffer out;
            QVERIFY(out.open(QIODevice::WriteOnly));
            QString error;
            // The spreadsheet export stops with the same reason instead of writing what it could
            // read.
            QVERIFY(!WriteCsv(store, {key}, out, &error));
            QCOMPARE(error, damaged);
        } else {
            // The records are intact, so the download reads whole; only the reports page is
            // damaged.
            const ArchiveResult<StoredDownload> d = store.Download(key);
            QVERIFY2(d, why(d));
            QCOMPARE(d->log.records.size(), 2000);
            // The kept report cannot be read, and the store must fail instead of giving a rebuilt
            // one.
            const ArchiveResult<QByteArray> toSave = ReportToSave(store, *d);
            QVERIFY(!toSave);
            QCOMPARE(ReasonText(toSave.error()), damaged);
            const ReportCheck check = CheckReportFile(store, reportFile);
            QCOMPARE(check.verdict, ReportCheck::ArchiveFailed);
            QCOMPARE(check.message,
                     QStringLiteral("Não foi possível consultar o histórico: %1.").arg(damaged));
        }
    }

    // A key says which archive it came from: this file answers only for its own, never with
    // another download that happens to carry the same number.
    void keysOfAnotherArchiveAreNotFound() {
        QTemporaryDir dir;
        SqliteStore store(dir.filePath(QStringLiteral("archive.sqlite")));
        const ArchiveResult<DownloadKey> kept = store.AddDownload(makeDownload(3));
        QVERIFY(kept);
        // Same id as the download just kept, but marked as coming from the server.
        const DownloadKey server{DownloadKey::Origin::Server, kept->id};
        QVERIFY(store.Download(server).notFound());
        QVERIFY(store.FirstReport(server).notFound());
        QVERIFY(store.AddReport(server, {dir.filePath(QStringLiteral("r.txt")), {}, "x"}).notFound());
        QVERIFY(store.Downloads({}, server, 10).notFound());
        // The file's own key still takes a report, and only that one is counted.
        QVERIFY(store.AddReport(*kept, {dir.filePath(QStringLiteral("r.txt")), {}, "x"}));
        QCOMPARE(RawSqlite(dir.filePath(QStringLiteral("archive.sqlite")))
                     .value(QStringLiteral("SELECT count(*) FROM reports"))
                     .toInt(),
                 1);
    }

    // Byte-order mark, ";" and quotes inside fields, decimal comma, hundredths empty when the
    // value is no number, CR LF; a field that begins as a formula would ("=", "+", "-", "@", a tab
    // or CR) after an apostrophe; newest download first.
    void csvGolden() {
        QTemporaryDir dir;
        SqliteStore store(dir.filePath(QStringLiteral("archive.sqlite")));
        // makeDownload(0) gives no records; each download's records and count are set by hand.
        DownloadLog older = makeDownload(0);
        older.model = "MOD\"7\"";
        older.serial = "12;456";
        // The second record starts with ";" and its value "0A23" is no number, so its hundredths
        // field is empty.
        older.records = {wireRecord(1, '2', "0340"), QByteArray(";0012 1 0A23 08:15 05/03/26\r\n")};
        older.announced = 2;
        DownloadLog newer = makeDownload(0, "000002", older.startedUtc.addDays(1));
        newer.records = {wireRecord(7, 'P', "0000"), wireRecord(8, 'X', "1005")};
        newer.announced = 2;
        // Serial and model begin with "+" and "@".
        DownloadLog formulas = makeDownload(0, "+55119", older.startedUtc.addDays(2));
        formulas.model = "@SOMA(A1)";
        // One record for each character that starts a formula, put before the record's text.
        for (const char lead : {'=', '-', '@', '\t', '\r', '+'})
            formulas.records.append(lead + QByteArray("0012 1 0340 08:15 05/03/26\r\n"));
        // Formula characters inside fields, not at the start of the record.
        formulas.records.append(QByteArray("00013 1 0340 -8:15 =5/03/26\r\n"));
        formulas.announced = int(formulas.records.size());
        const ArchiveResult<DownloadKey> a = store.AddDownload(older);
        const ArchiveResult<DownloadKey> b = store.AddDownload(newer);
        const ArchiveResult<DownloadKey> c = store.AddDownload(formulas);
        QVERIFY(a && b && c);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString error;
        // Keys passed newest first: c, b, a.
        QVERIFY(WriteCsv(store, {*c, *b, *a}, out, &error));
        const QString golden = QStringLiteral(ZORA_GOLDEN_DIR "/export.csv");
        // With ZORA_UPDATE_GOLDEN set, the golden file is rewritten from this output before the
        // compare.
        if (qEnvironmentVariableIsSet("ZORA_UPDATE_GOLDEN"))
            writeFileBytes(golden, out.data());
        QCOMPARE(out.data(), fileBytes(golden));
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "test_archive.moc"
