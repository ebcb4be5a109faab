// The shared archive against a real PostgreSQL server started by the test run (ZORA_PG_DIR: its
// socket folder; the port in its file "port"; over TCP on 127.0.0.1 with TLS only, certified by
// the run's own authority in tls/ca.crt): the layout made once and brought up to date, a
// download's round trip, two programs at once, the server going away before a download ends (and
// the history window meanwhile) and in the middle of a sending, a refused login, the operator's
// role that may only insert and read, the TLS mode and the settings that cannot be bent, and a
// different download under a unique id the server has.

#include "answers.h"
#include "archive/csvexport.h"
#include "archive/downloadarchive.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/gui/tformhistorico.h"
#include "archive/history.h"
#include "archive/serversettings.h"
#include "archive/sharedstore.h"
#include "archive_rig.h"
#include "rawsqlite.h"
#include "platform/workstation.h"
#include "printing/gui/printdialogs.h"
#include "support/ownlog.h"
#include "support/sessionrig.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <unistd.h>

using namespace zora;
using namespace zora::test;

namespace {

QString pgDir() {
    return qEnvironmentVariable("ZORA_PG_DIR");
}

QByteArray pgPort() {
    QFile f(pgDir() + QStringLiteral("/port"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

const QString kServerUnavailable = QStringLiteral(
    "Servidor do histórico indisponível; a descarga foi guardada neste computador e será enviada depois.");
const QString kReportKept = QStringLiteral(
    "Servidor do histórico indisponível; o relatório foi guardado neste computador e será enviado depois.");
constexpr DownloadKey::Origin kLocal = DownloadKey::Origin::Local;
constexpr DownloadKey::Origin kServer = DownloadKey::Origin::Server;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A connection of the test's own, beside the program's: the harness's superuser to look at
// the server, or a role to try what the program never does.
class Conn {
public:
    explicit Conn(const QString& database, const QString& user = QStringLiteral("zora_admin"))
        : name_(QStringLiteral("conn-%1").arg(quintptr(this))) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db_.setHostName(pgDir());
        db_.setDatabaseName(database);
        db_.setUserName(user);
        if (!db_.open())
            qWarning("connection as %s: %s", qPrintable(user), qPrintable(db_.lastError().text()));
    }
    ~Conn() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool isOpen() const { return db_.isOpen(); }
    QSqlError exec(const QString& sql) {
        QSqlQuery q(db_);
        q.exec(sql);
        return q.lastError();
    }
    QVariant value(const QString& sql) {
        QSqlQuery q(db_);
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    qint64 count(const char* table) { return value(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toLongLong(); }

private:
    QString name_;
    QSqlDatabase db_;
};

// A new database for each case, copied from the harness's so that it carries the operator's grants.
QString freshDatabase() {
    static int n = 0;
    const QString name = QStringLiteral("zora_t%1_%2").arg(getpid()).arg(++n);
    Conn admin(QStringLiteral("postgres"));
    const QSqlError e = admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE zora_archive OWNER zora_owner").arg(name));
    if (e.isValid())
        qWarning("CREATE DATABASE: %s", qPrintable(e.text()));
    return name;
}

bool pgserver(const char* action) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral(ZORA_PG_SCRIPT), QLatin1String(action), pgDir()});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Starts the halted server again when it goes, also when a check ends the case early.
struct Resume {
    ~Resume() { QVERIFY(pgserver("resume")); }
};

ServerSettings settingsFor(const QString& database, const QString& user) {
    ServerSettings s;
    s.host = pgDir();
    s.database = database;
    s.user = user;
    return s;
}

using IniKeys = QList<std::pair<QByteArray, QByteArray>>;

// zora.ini as the README shows it, with the keys in `changed` given the value there (a key
// without a value left out); `extra` lines go in the same section.
QString writeIni(const QString& folder, const QString& database, const QString& user,
                 const QByteArray& extra = {}, const IniKeys& changed = {}) {
    const QString path = folder + QStringLiteral("/zora.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    IniKeys keys = {{"host", pgDir().toUtf8()},
                    {"port", pgPort()},
                    {"database", database.toUtf8()},
                    {"user", user.toUtf8()}};
    for (const auto& [key, value] : changed) {
        const auto same =
            std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
        if (same != keys.end())
            same->second = value;
        else
            keys.append({key, value});
    }
    QByteArray text = "[server]\n";
    for (const auto& [key, value] : keys) {
        if (!value.isNull())
            text += key + '=' + value + '\n';
    }
    f.write(text + extra);
    return path;
}

// The session controller keeping its downloads in the shared archive named by a zora.ini.
struct Rig : SessionRig {
    SharedStore* shared = nullptr;
    Rig(const QString& database, const QString& user, const QByteArray& extraIni = {},
        const IniKeys& changed = {}) {
        std::unique_ptr<IArchiveStore> store =
            MakeArchiveStore(writeIni(dir.path(), database, user, extraIni, changed), path("archive.sqlite"));
        shared = dynamic_cast<SharedStore*>(store.get());
        Start(std::move(store));
    }
    explicit Rig(std::unique_ptr<SharedStore> store) {
        shared = store.get();
        Start(std::move(store));
    }
    int waiting() { return shared->WaitingCount(); }
};

} // namespace

class TestServerArchive : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QString passFile_;

private slots:
    void initTestCase() {
        QVERIFY2(!pgDir().isEmpty(), "ZORA_PG_DIR names the test server's socket folder");
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")));
        // the passwords where the client looks for them, never in zora.ini
        passFile_ = home_.filePath(QStringLiteral("pgpass"));
        QFile f(passFile_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:zora_owner:owner-secret\n*:*:*:zora_operator:operator-secret\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner)); // else the client ignores it
        QVERIFY2(!pgPort().isEmpty(), "the test server writes its port into ZORA_PG_DIR/port");
        init();
        QVERIFY(Conn(QStringLiteral("postgres")).isOpen());
    }
    void init() {
        qputenv("PGPASSFILE", passFile_.toLocal8Bit());
        qputenv("PGPORT", pgPort()); // the socket's name carries it, as the server writers' does
        for (const char* name : {"PGPASSWORD", "PGSSLMODE", "PGSSLROOTCERT", "PGSERVICEFILE"})
            qunsetenv(name);
    }

    // A download through the program reaches the server whole, with its PC, user and report;
    // the layout is made once however often programs start; the list reads it back and filters
    // by PC.
    void roundTrip() {
        const QString db = freshDatabase();
        Rig r(db, QStringLiteral("zora_owner"));
        QVERIFY(r.shared);
        const QByteArray stream = r.download(30, r.path("a.txt"));
        QCOMPARE(readAll(r.path("a.txt")), r.expectedReport(30));
        QCOMPARE(r.prompts.messages, QStringList{});
        QCOMPARE(r.waiting(), 0);

        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 1);
        QCOMPARE(admin.count("records"), 30);
        QCOMPARE(admin.count("reports"), 1);
        QCOMPARE(admin.value(QStringLiteral("SELECT computer FROM downloads")).toString(), ComputerName());
        QCOMPARE(admin.value(QStringLiteral("SELECT os_user FROM downloads")).toString(), OsUserName());
        QVERIFY(!OsUserName().isEmpty());
        QCOMPARE(admin.value(QStringLiteral("SELECT string_agg(raw, '' ORDER BY seq) FROM records")).toByteArray(),
                 stream);
        QCOMPARE(admin.value(QStringLiteral("SELECT bytes FROM reports")).toByteArray(), readAll(r.path("a.txt")));

        // the local file kept it too, sent, under the same unique id
        const ArchiveResult<StoredDownload> local = r.shared->local().Download({kLocal, 1});
        QVERIFY2(local, why(local));
        QCOMPARE(admin.value(QStringLiteral("SELECT uid::text FROM downloads")).toString(), local->log.uid);

        const auto list = r.shared->Downloads({}, std::nullopt, 10);
        QVERIFY2(list, why(list));
        QCOMPARE(list->size(), 1);
        QCOMPARE(list->first().key.origin, kServer);
        QVERIFY(!list->first().waiting);
        QCOMPARE(list->first().computer, ComputerName());
        QCOMPARE(list->first().lastReportPath, r.path("a.txt"));
        const auto back = r.shared->Download(list->first().key);
        QVERIFY(back);
        QCOMPARE(back->log.records, local->log.records);
        QCOMPARE(back->log.rawStream, local->log.rawStream);
        QCOMPARE(CheckReportFile(*r.shared, r.path("a.txt")).verdict, ReportCheck::Intact);
        // every decoded field as the local file has it: the spreadsheet export of both is the same
        QBuffer fromServer, fromLocal;
        QVERIFY(fromServer.open(QIODevice::WriteOnly) && fromLocal.open(QIODevice::WriteOnly));
        QVERIFY(WriteCsv(*r.shared, {list->first().key}, fromServer, nullptr));
        QVERIFY(WriteCsv(r.shared->local(), {{kLocal, 1}}, fromLocal, nullptr));
        QCOMPARE(fromServer.data().count('\n'), 31);
        QCOMPARE(fromServer.data(), fromLocal.data());

        ArchiveFilter other;
        other.computer = QStringLiteral("nenhum-pc-assim");
        QCOMPARE(r.shared->Downloads(other, std::nullopt, 10)->size(), 0);
        ArchiveFilter same;
        same.computer = ComputerName().toUpper().mid(1);
        QCOMPARE(r.shared->Downloads(same, std::nullopt, 10)->size(), 1);

        // programs that start later find the layout made
        for (int i = 0; i < 2; ++i)
            QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        QCOMPARE(admin.count("zora_schema"), 1);
    }

    // A piece that arrived damaged after 37 records reaches the server whole, as the local file
    // keeps it, also when the download waited on this PC while the server was down.
    void damagedPieceIsShared_data() {
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("server up") << false;
        QTest::newRow("kept while the server was down") << true;
    }
    void damagedPieceIsShared() {
        QFETCH(bool, serverDown);
        const QString db = freshDatabase();
        Rig r(db, QStringLiteral("zora_owner"));
        QVERIFY(r.shared);
        r.prompts.saveNames.clear();
        QByteArray stream;
        for (int i = 1; i <= 50; ++i)
            stream += wireRecord(i, 'N', "0123");
        stream.remove(29 * 37 + 4, 1); // inside the 38th record
        {
            std::optional<Resume> resume;
            if (serverDown) {
                QVERIFY(pgserver("halt"));
                resume.emplace();
            }
            r.startTransfer("00050\r\n");
            r.feed(stream + "FIM\r\n");
            QCOMPARE(r.waiting(), serverDown ? 1 : 0);
        }
        r.archive->SendWaiting(); // as at the program's next start
        QCOMPARE(r.waiting(), 0);

        Conn admin(db);
        QCOMPARE(admin.count("records"), 49);
        QCOMPARE(admin.value(QStringLiteral("SELECT records_before FROM stream_faults")).toInt(), 37);
        QCOMPARE(admin.value(QStringLiteral("SELECT note FROM stream_faults")).toString(),
                 QStringLiteral("depois de 37 testes"));
        const ArchiveResult<StoredDownload> local = r.shared->local().Download({kLocal, 1});
        QVERIFY2(local, why(local));
        QCOMPARE(local->log.faults.size(), 1);
        QCOMPARE(local->log.faults.first().recordsBefore, 37);
        const auto list = r.shared->Downloads({}, std::nullopt, 10);
        QVERIFY(list && list->size() == 1);
        const auto back = r.shared->Download(list->first().key);
        QVERIFY2(back, why(back));
        QCOMPARE(back->log.faults, local->log.faults);
    }

    // A server laid out before damaged pieces had their place as a number is brought up to date
    // in place: every piece reads it back from its note, one whose note says nothing gets 0.
    void serverUpgradeReadsRecordsBeforeFromTheNote() {
        const QString db = freshDatabase();
        DownloadLog log = makeDownload(40);
        log.faults = {{29 * 37 + 10, "00038 1 01", 2, 37}, {29 * 39 + 10, "\xFF\xFF", 0, 39}};
        DownloadKey key;
        {
            PostgresStore store(settingsFor(db, QStringLiteral("zora_owner")));
            const ArchiveResult<DownloadKey> kept = store.AddDownload(log);
            QVERIFY2(kept, why(kept));
            key = *kept;
        }
        {
            Conn admin(db); // as the program before this layout left it
            for (const char* sql :
                 {"ALTER TABLE stream_faults DROP COLUMN records_before",
                  "UPDATE stream_faults SET note = '' WHERE seq = 2", "DELETE FROM zora_schema",
                  "INSERT INTO zora_schema (version) VALUES (1)"})
                QVERIFY2(!admin.exec(QLatin1String(sql)).isValid(), sql);
        }
        // the operator's role may not upgrade: the server stays unused until the owner has
        QVERIFY(!PostgresStore(settingsFor(db, QStringLiteral("zora_operator"))).Open());
        PostgresStore store(settingsFor(db, QStringLiteral("zora_owner")));
        const ArchiveResult<StoredDownload> d = store.Download(key);
        QVERIFY2(d, why(d));
        log.faults[1].recordsBefore = 0;
        QCOMPARE(d->log.faults, log.faults);
        Conn admin(db);
        QCOMPARE(admin
                     .value(QStringLiteral(
                         "SELECT string_agg(version::text, ',' ORDER BY version) FROM zora_schema"))
                     .toString(),
                 QStringLiteral("1,2"));
    }

    // The server keeps a different download under the unique id of one waiting here: that one is
    // never taken for sent; it stays here, the operator is told once, the server's is left as it
    // is. The same download sent again is still kept once.
    void differentDownloadUnderAKnownUid() {
        const QString db = freshDatabase();
        Rig r(db, QStringLiteral("zora_owner"));
        r.download(5, r.path("a.txt"));
        QCOMPARE(r.waiting(), 0);
        Conn admin(db);
        const QByteArray onServer =
            admin.value(QStringLiteral("SELECT string_agg(raw, '' ORDER BY seq) FROM records")).toByteArray();
        {
            RawSqlite raw(r.path("archive.sqlite"));
            QVERIFY(raw.exec(QStringLiteral("UPDATE records SET raw = replace(raw, '0123', '0340'),"
                                            " value_text = '0,340', hundredths = 34 WHERE seq = 2")));
            QVERIFY(raw.exec(QStringLiteral("UPDATE downloads SET sent = 0")));
        }
        const QString conflict =
            QStringLiteral(
                "Uma descarga guardada neste computador não foi enviada: o servidor do histórico já tem "
                "outra descarga, diferente, com a mesma identificação (%1). Ela continua guardada neste "
                "computador; avise o responsável pelo servidor do histórico.")
                .arg(r.shared->local().Download({kLocal, 1})->log.uid);
        for (int i = 0; i < 2; ++i) { // told once
            r.archive->SendWaiting();
            QCOMPARE(r.waiting(), 1);
            QCOMPARE(r.prompts.messages, QStringList{conflict});
        }
        r.download(3, r.path("b.txt")); // the others still go
        QCOMPARE(r.waiting(), 1);
        QCOMPARE(admin.count("downloads"), 2);
        QCOMPARE(admin
                     .value(QStringLiteral(
                         "SELECT string_agg(raw, '' ORDER BY seq) FROM records WHERE download_id = 1"))
                     .toByteArray(),
                 onServer);
        QCOMPARE(r.prompts.messages, QStringList{conflict});
    }

    // A report saved again from the history for a download of the server's waits here while the
    // server is down, and arrives once it is back.
    void reportSavedAgainWhileTheServerIsDown() {
        const QString db = freshDatabase();
        Rig r(db, QStringLiteral("zora_owner"));
        r.download(4, r.path("a.txt"));
        const auto list = r.shared->Downloads({}, std::nullopt, 10);
        QVERIFY(list && list->size() == 1 && list->first().key.origin == kServer);
        const ReportWrite again{r.path("de-novo.txt"), QDateTime(QDate(2031, 3, 4), QTime(10, 0), Qt::UTC),
                                "de novo\r\n"};
        QVERIFY(r.shared->Download(list->first().key)); // as the window reads it to rebuild the report
        {
            QVERIFY(pgserver("halt"));
            Resume resume;
            r.archive->ReportWritten(list->first().key, again);
            r.archive->ReportWritten(list->first().key, again); // the same outage: no second message
            QCOMPARE(r.prompts.messages, QStringList{kReportKept});
        }
        r.archive->SendWaiting();
        Conn admin(db);
        QCOMPARE(admin
                     .value(QStringLiteral("SELECT count(*) FROM reports WHERE bytes = '\\x%1'::bytea"
                                           " AND download_id = %2 AND path = '%3'")
                                .arg(QString::fromLatin1(again.bytes.toHex()))
                                .arg(list->first().key.id)
                                .arg(again.path))
                     .toInt(),
                 2);
        r.archive->SendWaiting(); // sent once each
        QCOMPARE(admin.count("reports"), 3);
        QCOMPARE(r.prompts.messages, QStringList{kReportKept});
    }

    // This PC's file cannot be used (here: a link): the operator hears why once, and the server
    // alone keeps every download.
    void fileUnusedBesideTheServer() {
        const QString db = freshDatabase();
        QTemporaryDir other;
        const QString link = other.filePath(QStringLiteral("archive.sqlite"));
        QVERIFY(SqliteStore(other.filePath(QStringLiteral("real.sqlite"))).Open());
        QVERIFY(QFile::link(other.filePath(QStringLiteral("real.sqlite")), link));
        Rig r(std::make_unique<SharedStore>(
            std::make_unique<PostgresStore>(settingsFor(db, QStringLiteral("zora_owner"))),
            std::make_unique<SqliteStore>(link)));
        r.download(3, r.path("a.txt"));
        r.download(2, r.path("b.txt"));
        QCOMPARE(readAll(r.path("b.txt")), r.expectedReport(2));
        QCOMPARE(r.prompts.messages,
                 QStringList{
                     QStringLiteral("O histórico deste computador não está disponível: \"%1\" é um link "
                                    "simbólico, não o próprio arquivo; por segurança ele não foi usado (ele "
                                    "foi mantido como está). As descargas vão direto para o servidor do "
                                    "histórico.")
                         .arg(link)});
        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 2);
        QCOMPARE(admin.count("reports"), 2);
    }

    // Every value of zora.ini that the client could read as more than one option, or that is no
    // valid value, leaves the server unused: told once, by key, at the start; the downloads wait
    // here, and the server never hears of them.
    void settingsRefused_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        const QString plain = QStringLiteral("o valor de \"%1\" em zora.ini não é válido (não pode ter "
                                             "espaços, tabulações, aspas, vírgulas, \"\\\", \";\" nem \"=\")");
        QTest::addColumn<QString>("reason");
        QTest::newRow("tab in service") << QByteArray("service") << QByteArray("zora\tsslmode=disable")
                                        << plain.arg(QStringLiteral("service"));
        QTest::newRow("= in service")
            << QByteArray("service") << QByteArray("zora=1") << plain.arg(QStringLiteral("service"));
        QTest::newRow("tab in host") << QByteArray("host") << pgDir().toUtf8() + "\tsslmode=disable"
                                     << plain.arg(QStringLiteral("host"));
        QTest::newRow("= in host") << QByteArray("host") << QByteArray("x=y")
                                   << plain.arg(QStringLiteral("host"));
        QTest::newRow("comma in host") << QByteArray("host") << QByteArray("127.0.0.1,10.0.0.9")
                                       << plain.arg(QStringLiteral("host"));
        QTest::newRow("tab in database")
            << QByteArray("database") << QByteArray("zora\tx") << plain.arg(QStringLiteral("database"));
        QTest::newRow("= in database")
            << QByteArray("database") << QByteArray("a=b") << plain.arg(QStringLiteral("database"));
        QTest::newRow("tab in user") << QByteArray("user") << QByteArray("zora_owner\tsslmode=disable")
                                     << plain.arg(QStringLiteral("user"));
        QTest::newRow("= in user") << QByteArray("user") << QByteArray("zora_owner=x")
                                   << plain.arg(QStringLiteral("user"));
        QTest::newRow("quote in user")
            << QByteArray("user") << QByteArray("zora'owner") << plain.arg(QStringLiteral("user"));
        QTest::newRow("unknown tls")
            << QByteArray("tls") << QByteArray("talvez")
            << QStringLiteral("o valor de \"tls\" em zora.ini não é válido (use disable, allow, "
                              "prefer, require, verify-ca ou verify-full)");
        QTest::newRow("port not a number")
            << QByteArray("port") << QByteArray("54x")
            << QStringLiteral("o valor de \"port\" em zora.ini não é um número válido");
    }
    void settingsRefused() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, reason);
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        Rig r(db, QStringLiteral("zora_owner"), {}, {{key, value}});
        QVERIFY(r.shared);
        const QString told =
            QStringLiteral("O servidor do histórico não será usado: %1. As descargas são guardadas "
                           "neste computador e serão enviadas quando o arquivo for corrigido.")
                .arg(reason);
        r.archive->SendWaiting(); // the program's start
        QCOMPARE(r.prompts.messages, QStringList{told});
        r.download(3, r.path("a.txt"));
        QCOMPARE(readAll(r.path("a.txt")), r.expectedReport(3));
        r.download(2, r.path("b.txt"));
        QCOMPARE(r.prompts.messages, QStringList{told});
        QCOMPARE(r.waiting(), 2);
        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 0);
        QCOMPARE(admin
                     .value(QStringLiteral(
                         "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'ZORA'"))
                     .toInt(),
                 0);
    }

    // Over TCP the server's certificate is checked against its name unless zora.ini says
    // otherwise: neither the environment, a service file nor a missing authority file makes the
    // client fall back to less, and a mode written in zora.ini is the one used.
    void tlsMode_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("tls");       // null: not written
        QTest::addColumn<bool>("trusted");         // the client has the server's authority
        QTest::addColumn<QByteArray>("weaker");    // where the client is asked for "disable"
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("encrypted");
        const QByteArray local = "127.0.0.1";
        QTest::newRow("not written, certificate trusted")
            << local << QByteArray() << true << QByteArray() << true << true;
        QTest::newRow("not written, no authority on the client")
            << local << QByteArray() << false << QByteArray() << false << false;
        QTest::newRow("not written, PGSSLMODE=disable, no authority")
            << local << QByteArray() << false << QByteArray("PGSSLMODE") << false << false;
        QTest::newRow("not written, the service file says disable, no authority")
            << local << QByteArray() << false << QByteArray("service file") << false << false;
        QTest::newRow("not written, the name not the certificate's")
            << QByteArray("localhost") << QByteArray() << true << QByteArray() << false << false;
        QTest::newRow("prefer written, no authority on the client")
            << local << QByteArray("prefer") << false << QByteArray() << true << true;
        QTest::newRow("verify-ca written, the name not the certificate's")
            << QByteArray("localhost") << QByteArray("verify-ca") << true << QByteArray() << true << true;
        QTest::newRow("disable written")
            << local << QByteArray("disable") << true << QByteArray() << true << false;
    }
    void tlsMode() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, tls);
        QFETCH(bool, trusted);
        QFETCH(QByteArray, weaker);
        QFETCH(bool, connects);
        QFETCH(bool, encrypted);
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        qputenv("PGSSLROOTCERT", trusted ? QFile::encodeName(pgDir() + QStringLiteral("/tls/ca.crt"))
                                         : QByteArray("/nonexistent/root.crt"));
        IniKeys keys = {{"host", host}, {"tls", tls}};
        QTemporaryDir services;
        if (weaker == "PGSSLMODE") {
            qputenv("PGSSLMODE", "disable");
        } else if (weaker == "service file") {
            QFile f(services.filePath(QStringLiteral("pg_service.conf")));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[zora]\nsslmode=disable\n") > 0);
            f.close();
            qputenv("PGSERVICEFILE", QFile::encodeName(f.fileName()));
            keys.append(std::pair<QByteArray, QByteArray>("service", "zora"));
        }
        Rig r(db, QStringLiteral("zora_owner"), {}, keys);
        r.download(3, r.path("a.txt"));
        QCOMPARE(readAll(r.path("a.txt")), r.expectedReport(3));
        Conn admin(db);
        if (!connects) {
            QCOMPARE(r.prompts.messages, QStringList{kServerUnavailable});
            QCOMPARE(r.waiting(), 1);
            QCOMPARE(admin.count("downloads"), 0);
            return;
        }
        QCOMPARE(r.prompts.messages, QStringList{});
        QCOMPARE(r.waiting(), 0);
        QCOMPARE(admin.count("downloads"), 1);
        // the program's connection, still open
        QCOMPARE(
            admin
                .value(QStringLiteral("SELECT string_agg(s.ssl::text, ',') FROM pg_stat_ssl s"
                                      " JOIN pg_stat_activity a USING (pid) WHERE a.application_name = 'ZORA'"
                                      " AND a.datname = current_database()"))
                .toString(),
            encrypted ? QStringLiteral("true") : QStringLiteral("false"));
    }

    // Two PCs start on an empty database and archive at the same time: the layout is made
    // once, every download arrives once and whole.
    void twoProgramsAtOnce() {
        const QString db = freshDatabase();
        QTemporaryDir dir;
        QProcess a, b;
        for (QProcess* p : {&a, &b})
            p->setProcessChannelMode(QProcess::ForwardedChannels);
        a.start(QStringLiteral(ZORA_SERVER_WRITER),
                {pgDir(), db, dir.filePath(QStringLiteral("a.sqlite")), QStringLiteral("15"), QStringLiteral("PC-A")});
        b.start(QStringLiteral(ZORA_SERVER_WRITER),
                {pgDir(), db, dir.filePath(QStringLiteral("b.sqlite")), QStringLiteral("15"), QStringLiteral("PC-B")});
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);

        Conn admin(db);
        QCOMPARE(admin.count("zora_schema"), 1);
        QCOMPARE(admin.count("downloads"), 30);
        QCOMPARE(admin.value(QStringLiteral("SELECT count(DISTINCT uid) FROM downloads")).toInt(), 30);
        QCOMPARE(admin.count("records"), 30 * 50);
        QCOMPARE(admin.value(QStringLiteral("SELECT string_agg(computer || ':' || n, ',' ORDER BY computer) FROM"
                                            " (SELECT computer, count(*) AS n FROM downloads GROUP BY computer) c"))
                     .toString(),
                 QStringLiteral("PC-A:15,PC-B:15"));
    }

    // The server goes down before a download ends: the download and its report are kept here,
    // the operator is told once and the log says why; back up, everything waiting is sent once,
    // and sending again adds nothing.
    void serverDownThenBack() {
        OwnLog log;
        const QString db = freshDatabase();
        Rig r(db, QStringLiteral("zora_owner"));
        r.download(10, r.path("1.txt"));
        QCOMPARE(r.waiting(), 0);

        {
            QVERIFY(pgserver("halt"));
            Resume resume;
            r.download(20, r.path("2.txt"));
            QCOMPARE(readAll(r.path("2.txt")), r.expectedReport(20));
            r.download(5, r.path("3.txt")); // the same outage: no second message
            QCOMPARE(readAll(r.path("3.txt")), r.expectedReport(5));

            // the history window lists what waits here, marked, and says why the rest is missing
            ToolkitPrintDialogs printDialogs;
            TFormHistorico window(*r.archive, r.prompts.seams(), printDialogs);
            window.show();
            QCOMPARE(window.List().rowCount(), 2);
            QCOMPARE(window.List().index(0, DownloadListModel::ColComputer).data().toString(),
                     ComputerName() + QStringLiteral(" (aguardando envio)"));
            const QString status = window.findChild<QLabel*>(QStringLiteral("LabelSituacao"))->text();
            QVERIFY2(status.startsWith(
                         QStringLiteral("Servidor do histórico indisponível (não foi possível conectar ao "
                                        "servidor do histórico (")) &&
                         status.endsWith(
                             QStringLiteral("): a lista mostra só as descargas guardadas neste computador.")),
                     qPrintable(status));
        }
        QCOMPARE(r.prompts.messages, QStringList{kServerUnavailable});
        QCOMPARE(r.waiting(), 2);
        QVERIFY2(!log.lines("zora.archive", QStringLiteral("NoConnection")).isEmpty(), qPrintable(log.lines().join('\n')));
        QVERIFY(!log.lines("zora.archive", QStringLiteral("WAITING")).isEmpty());
        {
            Conn admin(db);
            QCOMPARE(admin.count("downloads"), 1);
        }

        // the list shows those waiting here first, marked, each key naming its store
        const auto list = r.shared->Downloads({}, std::nullopt, 10);
        QVERIFY2(list, why(list));
        QCOMPARE(list->size(), 3);
        QVERIFY(list->at(0).waiting && list->at(1).waiting && !list->at(2).waiting);
        QCOMPARE(list->at(0).key, (DownloadKey{kLocal, 3}));
        QCOMPARE(list->at(1).key, (DownloadKey{kLocal, 2}));
        QCOMPARE(list->at(2).key, (DownloadKey{kServer, 1}));
        QCOMPARE(ComputerText(list->at(0).computer, list->at(0).waiting),
                 ComputerName() + QStringLiteral(" (aguardando envio)"));
        const auto waitingOne = r.shared->Download(list->at(1).key);
        QVERIFY(waitingOne);
        QCOMPARE(waitingOne->log.records.size(), 20);
        QVERIFY(r.shared->Download({kServer, 2}).notFound()); // the same number on the server: none there
        QBuffer csv; // exported from this PC's file, numbered as such
        QVERIFY(csv.open(QIODevice::WriteOnly));
        QVERIFY(WriteCsv(*r.shared, {list->at(1).key}, csv, nullptr));
        const QList<QByteArray> lines = csv.data().split('\n');
        QCOMPARE(lines.size(), 22); // title, 20 tests, the empty rest after the last line end
        QVERIFY2(lines.at(1).startsWith("2 (local);"), lines.at(1).constData());

        r.archive->SendWaiting(); // as at the program's next start
        QCOMPARE(r.waiting(), 0);
        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 3);
        QCOMPARE(admin.count("records"), 35);
        QCOMPARE(admin.count("reports"), 3);
        QCOMPARE(admin.value(QStringLiteral("SELECT bytes FROM reports r JOIN downloads d ON d.id = r.download_id"
                                            " WHERE d.received = 20"))
                     .toByteArray(),
                 readAll(r.path("2.txt")));

        // an acknowledgment lost: the local file thinks none was sent; sending again adds nothing
        {
            RawSqlite raw(r.path("archive.sqlite"));
            QVERIFY(raw.exec(QStringLiteral("UPDATE downloads SET sent = 0")));
            QVERIFY(raw.exec(QStringLiteral("UPDATE reports SET sent = 0")));
        }
        QCOMPARE(r.waiting(), 3);
        QVERIFY(r.shared->Send());
        QCOMPARE(r.waiting(), 0);
        QCOMPARE(admin.count("downloads"), 3);
        QCOMPARE(admin.count("records"), 35);
        QCOMPARE(admin.count("reports"), 3);
        QCOMPARE(r.prompts.messages.size(), 1);
    }

    // The line is cut inside a sending's transaction, after the records went and before the
    // commit: the server keeps nothing of it, the download still waits here, and goes whole later.
    void cutInTheMiddle() {
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open()); // layout made
        bool cutting = true;
        int cuts = 0;
        Conn admin(db);
        PostgresStore::Options options;
        options.beforeCommit = [&] {
            if (!cutting)
                return;
            ++cuts;
            // the program's own connection ended from outside, as a lost network ends it
            const QVariant ended = admin.value(QStringLiteral(
                "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                " WHERE application_name = 'ZORA' AND pid <> pg_backend_pid()"));
            QCOMPARE(ended.toInt(), 1);
        };
        QTemporaryDir dir;
        auto store = std::make_unique<SharedStore>(
            std::make_unique<PostgresStore>(settingsFor(db, QStringLiteral("zora_owner")), options),
            std::make_unique<SqliteStore>(dir.filePath(QStringLiteral("archive.sqlite"))));
        Rig r(std::move(store));
        r.download(2500, r.path("a.txt")); // sent, cut, and tried again when its report was kept
        QVERIFY(cuts >= 1);
        QCOMPARE(readAll(r.path("a.txt")), r.expectedReport(2500));
        QCOMPARE(r.prompts.messages, QStringList{kServerUnavailable});
        QCOMPARE(admin.count("downloads"), 0);
        QCOMPARE(admin.count("records"), 0);
        QCOMPARE(r.waiting(), 1);

        cutting = false;
        r.archive->SendWaiting();
        QCOMPARE(r.waiting(), 0);
        QCOMPARE(admin.count("downloads"), 1);
        QCOMPARE(admin.count("records"), 2500);
        QCOMPARE(admin.count("reports"), 1);
    }

    // The operator's role: the program keeps and reads downloads under it, and the role itself
    // can change or remove nothing archived. Under it the layout cannot be made: the download
    // waits here.
    void operatorRole() {
        const QString db = freshDatabase();
        {
            Rig none(db, QStringLiteral("zora_operator"));
            none.download(3, none.path("a.txt"));
            QCOMPARE(none.prompts.messages, QStringList{kServerUnavailable});
            QCOMPARE(none.waiting(), 1);
        }
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open()); // made once by the owner

        Rig r(db, QStringLiteral("zora_operator"));
        r.download(40, r.path("b.txt"));
        QCOMPARE(r.prompts.messages, QStringList{});
        QCOMPARE(r.waiting(), 0);
        const auto list = r.shared->Downloads({}, std::nullopt, 10);
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        QCOMPARE(CheckReportFile(*r.shared, r.path("b.txt")).verdict, ReportCheck::Intact);
        // a report saved again from the history window reaches the server through this PC's file
        QVERIFY(r.shared->Download(list->first().key));
        r.archive->ReportWritten(list->first().key, {r.path("c.txt"), QDateTime::currentDateTimeUtc(), "x"});
        QCOMPARE(r.prompts.messages, QStringList{});

        Conn op(db, QStringLiteral("zora_operator"));
        QVERIFY(op.isOpen());
        for (const char* sql : {"UPDATE downloads SET computer = 'x'", "DELETE FROM downloads", "DELETE FROM records",
                                "UPDATE records SET raw = ''", "DELETE FROM reports", "UPDATE reports SET path = ''",
                                "TRUNCATE records", "DELETE FROM zora_schema", "DROP TABLE reports",
                                "CREATE TABLE outra (a int)", "ALTER TABLE downloads ADD COLUMN b int"}) {
            const QSqlError e = op.exec(QLatin1String(sql));
            QVERIFY2(e.isValid(), sql);
        }
        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 1);
        QCOMPARE(admin.count("records"), 40);
        QCOMPARE(admin.count("reports"), 2);
        QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM downloads WHERE computer = 'x'")).toInt(), 0);
    }

    // The server refuses the login: the download is kept here and the operator told once.
    void loginRefused_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("wrong password") << QByteArray("errada") << QByteArray();
        // a password written into zora.ini is never read
        QTest::newRow("password only in zora.ini") << QByteArray() << QByteArray("password=owner-secret\n");
    }
    void loginRefused() {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, ini);
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        if (!password.isEmpty())
            qputenv("PGPASSWORD", password);
        else
            qputenv("PGPASSFILE", QByteArray("/nonexistent/pgpass"));
        Rig r(db, QStringLiteral("zora_owner"), ini);
        r.download(12, r.path("a.txt"));
        QCOMPARE(readAll(r.path("a.txt")), r.expectedReport(12));
        r.download(4, r.path("b.txt"));
        QCOMPARE(readAll(r.path("b.txt")), r.expectedReport(4));
        QCOMPARE(r.prompts.messages, QStringList{kServerUnavailable});
        QCOMPARE(r.waiting(), 2);
        const std::optional<ArchiveError> refused = r.shared->ServerError();
        QVERIFY(refused);
        QCOMPARE(refused->kind, ArchiveError::Kind::Unavailable);
        const QString reason = ReasonText(*refused);
        QVERIFY2(reason.startsWith(QStringLiteral("não foi possível conectar ao servidor do histórico (")),
                 qPrintable(reason));
        QVERIFY(!reason.contains(QStringLiteral("owner-secret")));
        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 0);
    }

    // The program's way with a server: a download kept in this PC's file at once and sent from
    // the archive's thread, its report after it; the history window reads the server through
    // that thread, and a report saved again for a download listed from there goes straight there.
    void throughTheArchiveThread() {
        const QString db = freshDatabase();
        QTemporaryDir dir;
        RecordingSeams prompts;
        std::unique_ptr<DownloadArchive> archive =
            MakeDownloadArchive(writeIni(dir.path(), db, QStringLiteral("zora_owner")),
                                dir.filePath(QStringLiteral("archive.sqlite")), prompts.seams());
        QVERIFY(archive->ReadsElsewhere());
        const std::optional<DownloadKey> kept = archive->DownloadEnded(makeDownload(30));
        QVERIFY(kept);
        QCOMPARE(kept->origin, kLocal);
        const QByteArray report = "relatorio\r\n";
        archive->ReportWritten(*kept, {dir.filePath(QStringLiteral("a.txt")), QDateTime::currentDateTimeUtc(), report});
        QTRY_COMPARE(archive->SendsUnderWay(), 0);
        Conn admin(db);
        QCOMPARE(admin.count("downloads"), 1);
        QCOMPARE(admin.count("records"), 30);
        QCOMPARE(admin.count("reports"), 1);

        ToolkitPrintDialogs printDialogs;
        TFormHistorico window(*archive, prompts.seams(), printDialogs);
        window.show();
        QTRY_COMPARE(window.List().rowCount(), 1);
        QCOMPARE(window.List().At(0).key.origin, kServer);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("LabelSituacao"))->text(), QString());
        prompts.saveNames = {dir.filePath(QStringLiteral("b.txt"))};
        window.SalvarRelatorioClick();
        QTRY_COMPARE(readAll(dir.filePath(QStringLiteral("b.txt"))), report);
        QTRY_COMPARE(archive->SendsUnderWay(), 0);
        QCOMPARE(admin.count("reports"), 2);
        QCOMPARE(prompts.messages.size(), 1); // "O relatório foi salvo ...", nothing about the server
        window.hide();
    }

    // Without a [server] section nothing changes: the local file alone.
    void withoutServerSettings() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("zora.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[outra]\nhost=x\n");
        f.close();
        const auto store = MakeArchiveStore(ini, dir.filePath(QStringLiteral("archive.sqlite")));
        QVERIFY(dynamic_cast<SqliteStore*>(store.get()));
        QVERIFY(!store->Shared());
        RecordingSeams prompts;
        QVERIFY(!MakeDownloadArchive(ini, dir.filePath(QStringLiteral("archive.sqlite")), prompts.seams())
                     ->ReadsElsewhere());
        QVERIFY(dynamic_cast<SqliteStore*>(MakeArchiveStore(dir.filePath(QStringLiteral("none.ini")),
                                                            dir.filePath(QStringLiteral("archive.sqlite")))
                                               .get()));
    }
};

QTEST_MAIN(TestServerArchive)
#include "test_serverarchive.moc"
