// The shared archive against a real PostgreSQL server started by the test run (ZORA_PG_DIR: its
// socket folder; the port in its file "port"; over TCP on 127.0.0.1 with TLS only, certified by
// the run's own authority in tls/ca.crt): the layout made once and brought up to date, a
// download's round trip, two programs at once, the server going away before a download ends (and
// the history window meanwhile) and in the middle of a sending, a refused login, the TLS mode and
// the settings that cannot be bent, a different download under a unique id the server has; the
// operator's role that may only read and send through the owner's functions, which stamp what
// arrives; the layout's lock held elsewhere; the report check and the chain over the server's
// rows; the upgrade of a server of the first layout.

#include "answers.h"
#include "archive_rig.h"
#include "archive/csvexport.h"
#include "archive/downloadarchive.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/gui/tformhistorico.h"
#include "archive/history.h"
#include "archive/serversettings.h"
#include "archive/sharedstore.h"
#include "support/files.h"
#include "rawsqlite.h"
#include "platform/workstation.h"
#include "printing/gui/printdialogs.h"
#include "support/ownlog.h"
#include "support/sessionrig.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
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
    QSqlQuery query() { return QSqlQuery(db_); }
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

// A new database as the first layout's program left it (tests/archive/golden/server-layout1.sql:
// three downloads of two PCs' users, reports, a damaged piece), loaded by the owner.
QString firstLayoutDatabase() {
    const QString db = freshDatabase();
    QFile dump(QStringLiteral(ZORA_GOLDEN_DIR "/server-layout1.sql"));
    if (!dump.open(QIODevice::ReadOnly))
        qWarning("no golden dump");
    Conn owner(db, QStringLiteral("zora_owner"));
    const QSqlError e = owner.exec(QString::fromUtf8(dump.readAll()));
    if (e.isValid())
        qWarning("loading the first layout: %s", qPrintable(e.text()));
    return db;
}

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
        f.write("*:*:*:zora_owner:owner-secret\n*:*:*:zora_operator:operator-secret\n*:*:*:zora_pc_b:pc-b-secret\n");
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
        QCOMPARE(fileBytes(r.path("a.txt")), r.expectedReport(30));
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
        QCOMPARE(admin.value(QStringLiteral("SELECT bytes FROM reports")).toByteArray(), fileBytes(r.path("a.txt")));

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
        const QString db = firstLayoutDatabase();
        {
            Conn owner(db, QStringLiteral("zora_owner")); // a piece whose note says nothing of its place
            const QSqlError e = owner.exec(QStringLiteral("INSERT INTO stream_faults VALUES (2, 2, 90, '\\xffff', 0, '')"));
            QVERIFY2(!e.isValid(), qPrintable(e.text()));
        }
        // the operator's role may not upgrade: the server stays unused until the owner has
        QVERIFY(!PostgresStore(settingsFor(db, QStringLiteral("zora_operator"))).Open());
        PostgresStore store(settingsFor(db, QStringLiteral("zora_owner")));
        const ArchiveResult<StoredDownload> d = store.Download({kServer, 2});
        QVERIFY2(d, why(d));
        QCOMPARE(d->log.faults.size(), 2);
        QCOMPARE(d->log.faults.at(0).recordsBefore, 2); // "depois de 2 testes"
        QCOMPARE(d->log.faults.at(1).recordsBefore, 0);
        Conn admin(db);
        QCOMPARE(admin
                     .value(QStringLiteral(
                         "SELECT string_agg(version::text, ',' ORDER BY version) FROM zora_schema"))
                     .toString(),
                 QStringLiteral("1,3"));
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
        QCOMPARE(fileBytes(r.path("b.txt")), r.expectedReport(2));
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
        QCOMPARE(fileBytes(r.path("a.txt")), r.expectedReport(3));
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
        QCOMPARE(fileBytes(r.path("a.txt")), r.expectedReport(3));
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
            QCOMPARE(fileBytes(r.path("2.txt")), r.expectedReport(20));
            r.download(5, r.path("3.txt")); // the same outage: no second message
            QCOMPARE(fileBytes(r.path("3.txt")), r.expectedReport(5));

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
                 fileBytes(r.path("2.txt")));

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
        QCOMPARE(fileBytes(r.path("a.txt")), r.expectedReport(2500));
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

        {
            // the server's witness beside what the PC declared
            ToolkitPrintDialogs printDialogs;
            TFormHistorico window(*r.archive, r.prompts.seams(), printDialogs);
            window.show();
            window.findChild<QTableView*>(QStringLiteral("ListaDescargas"))->selectRow(0);
            const QString title = window.findChild<QLabel*>(QStringLiteral("LabelDescarga"))->text();
            QVERIFY2(title.contains(QStringLiteral("(declarados pelo computador); recebida pelo servidor em ")) &&
                         title.endsWith(QStringLiteral(", enviada por zora_operator.")),
                     qPrintable(title));
        }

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
        QCOMPARE(fileBytes(r.path("a.txt")), r.expectedReport(12));
        r.download(4, r.path("b.txt"));
        QCOMPARE(fileBytes(r.path("b.txt")), r.expectedReport(4));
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
        const QByteArray report = RebuildReport(makeDownload(30), "08:00:00"); // written at 08:00:00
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
        QTRY_COMPARE(fileBytes(dir.filePath(QStringLiteral("b.txt"))), report);
        QTRY_COMPARE(archive->SendsUnderWay(), 0);
        QCOMPARE(admin.count("reports"), 2);
        QCOMPARE(prompts.messages.size(), 1); // "O relatório foi salvo ...", nothing about the server
        // both checks run on the archive's thread and answer here
        prompts.openNames = {dir.filePath(QStringLiteral("b.txt"))};
        window.VerificarRelatorioClick();
        QTRY_COMPARE(prompts.messages.size(), 2);
        QVERIFY2(prompts.messages.last().startsWith(
                     QStringLiteral("Relatório íntegro, conferido no servidor %1: gravado por zora_owner em ").arg(pgDir())),
                 qPrintable(prompts.messages.last()));
        window.VerificarHistoricoClick();
        QTRY_COMPARE(prompts.messages.size(), 3);
        QVERIFY2(prompts.messages.last().startsWith(
                     QStringLiteral("Histórico no servidor %1: 1 descargas e 2 relatórios conferidos; nenhuma alteração.")
                         .arg(pgDir())),
                 qPrintable(prompts.messages.last()));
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
    // The operator's role writes nothing but through the owner's functions: every table refuses
    // its INSERT, UPDATE and DELETE (an id of its choosing and a layout version too); what it
    // sends is stamped by the server, whatever the PC's clock said; the functions and the
    // tables' constraints refuse what no instrument sends.
    void operatorOnlyThroughFunctions() {
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        PostgresStore store(settingsFor(db, QStringLiteral("zora_operator")));
        DownloadLog log = makeDownload(5, "000007", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
        log.computer = QStringLiteral("PC-B");
        log.osUser = QStringLiteral("bob");
        Conn admin(db);
        const qint64 before = admin.value(QStringLiteral("SELECT (extract(epoch FROM now()) * 1000)::bigint")).toLongLong();
        const ArchiveResult<DownloadKey> kept = store.AddDownload(log);
        QVERIFY2(kept, why(kept));
        QVERIFY(kept->id > 0);
        const ArchiveResult<StoredDownload> back = store.Download(*kept);
        QVERIFY2(back, why(back));
        QVERIFY(back->stamp);
        QCOMPARE(back->stamp->role, QStringLiteral("zora_operator"));
        QVERIFY(back->stamp->arrivedUtc.toMSecsSinceEpoch() >= before - 1);
        QVERIFY(back->stamp->arrivedUtc.toMSecsSinceEpoch() <= before + 600000);
        // what the PC declared is kept as it declared it
        QCOMPARE(back->log.startedUtc, log.startedUtc);
        QCOMPARE(back->log.computer, QStringLiteral("PC-B"));
        QCOMPARE(admin.value(QStringLiteral("SELECT stream_sha256 = sha256(raw_stream) AND stamped FROM downloads"))
                     .toBool(),
                 true);
        // a PC's own login role in the operators' group: the witness names the PC, whatever it declares
        PostgresStore pcB(settingsFor(db, QStringLiteral("zora_pc_b")));
        const ArchiveResult<DownloadKey> fromB = pcB.AddDownload(makeDownload(2, "000008"));
        QVERIFY2(fromB, why(fromB));
        const ArchiveResult<StoredDownload> backB = pcB.Download(*fromB);
        QVERIFY2(backB && backB->stamp, why(backB));
        QCOMPARE(backB->stamp->role, QStringLiteral("zora_pc_b"));

        const int version = admin.value(QStringLiteral("SELECT max(version) FROM zora_schema")).toInt();
        Conn op(db, QStringLiteral("zora_operator"));
        QVERIFY(op.isOpen());
        // every write on every table refused for want of the right, not by a constraint; the
        // owner's chain function too
        const QStringList refused = {
            QStringLiteral("INSERT INTO downloads OVERRIDING SYSTEM VALUE SELECT -5, gen_random_uuid(), computer,"
                           " os_user FROM downloads"),
            QStringLiteral("SELECT zora_chain_append(1, 1, false)"),
        };
        QStringList writes = refused;
        for (const char* table : {"downloads", "records", "reports", "stream_faults", "zora_schema", "chain",
                                  "chain_head"}) {
            const QString column = admin.value(QStringLiteral("SELECT quote_ident(column_name) FROM"
                                                              " information_schema.columns WHERE table_name = '%1'"
                                                              " ORDER BY ordinal_position DESC LIMIT 1")
                                                   .arg(QLatin1String(table)))
                                       .toString();
            QVERIFY(!column.isEmpty());
            writes << QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1").arg(QLatin1String(table), column)
                   << QStringLiteral("UPDATE %1 SET %2 = %2").arg(QLatin1String(table), column)
                   << QStringLiteral("DELETE FROM %1").arg(QLatin1String(table));
        }
        for (const QString& sql : writes) {
            const QSqlError e = op.exec(sql);
            QVERIFY2(e.nativeErrorCode() == QLatin1String("42501"), qPrintable(sql + QLatin1String(": ") + e.text()));
        }
        // through the function, a record that is not 29 bytes of the instrument's
        const QSqlError shortRecord = op.exec(
            QStringLiteral("SELECT zora_add_download(gen_random_uuid(), 'PC-B', 'bob', 0, 0, 0, '', '', '', '',"
                           " '', '', '', '', 1, 1, '', ARRAY['0001']::bytea[], ARRAY['0001']::bytea[],"
                           " ARRAY['N']::bytea[], ARRAY['0,000']::bytea[], ARRAY['']::bytea[], ARRAY['']::bytea[],"
                           " ARRAY['']::bytea[], ARRAY[NULL]::integer[], '{}', '{}', '{}', '{}', '{}')"));
        QVERIFY(shortRecord.isValid());
        QVERIFY2(shortRecord.databaseText().contains(QStringLiteral("records_record")),
                 qPrintable(shortRecord.databaseText()));
        QCOMPARE(admin.count("downloads"), 2);
        QCOMPARE(admin.count("records"), 7);
        QCOMPARE(admin.value(QStringLiteral("SELECT max(version) FROM zora_schema")).toInt(), version);
        // the version table is the owner's alone, and the operators may only read it
        QCOMPARE(admin.value(QStringLiteral("SELECT has_table_privilege('zora_operator', 'zora_schema', 'INSERT')"
                                            " OR has_table_privilege('zora_operator', 'zora_schema', 'UPDATE')"))
                     .toBool(),
                 false);
    }

    // The layout's lock held elsewhere (by anyone who may connect): the set-up gives up when its
    // wait is over, with words the operator can act on, and the download waits on this PC.
    void layoutLockHeldElsewhere() {
        const QString db = freshDatabase();
        Conn holder(db, QStringLiteral("zora_operator"));
        QVERIFY(holder.isOpen());
        QVERIFY(!holder.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(qint64(0x5A4F52412D415243))).isValid());
        PostgresStore::Options options;
        options.layoutWaitMs = 300;
        PostgresStore store(settingsFor(db, QStringLiteral("zora_owner")), options);
        QElapsedTimer waited;
        waited.start();
        const ArchiveStatus opened = store.Open();
        QVERIFY(!opened);
        QVERIFY2(waited.elapsed() < 60000, "the set-up waited without end");
        QCOMPARE(opened.error().cause, ArchiveError::Cause::Busy);
        QCOMPARE(ReasonText(opened.error()),
                 QStringLiteral("o histórico no servidor está sendo preparado por outro programa há tempo demais"
                                " (a trava de preparação do histórico está ocupada)"));
        Conn admin(db);
        QCOMPARE(admin.value(QStringLiteral("SELECT to_regclass('downloads') IS NULL")).toBool(), true);
        QVERIFY(!holder.exec(QStringLiteral("SELECT pg_advisory_unlock_all()")).isValid());
        QVERIFY2(store.Open(), why(store.Open()));
    }

    // "Verificar relatório..." on a shared archive: the file compared byte for byte with the
    // report rebuilt from the server's download; the message says where the match comes from.
    void reportCheckOnServer_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("says");
        QTest::newRow("identical") << "none" << int(ReportCheck::Intact)
                                   << QStringLiteral("Relatório íntegro, conferido no servidor %1: gravado por "
                                                     "zora_operator em ").arg(pgDir());
        QTest::newRow("one byte changed") << "byte" << int(ReportCheck::NotWrittenHere)
                                          << "não corresponde a nenhum relatório gravado pelo ZORA";
        // the operator sends a forged report of the download through the function: kept, chained,
        // and still refused, since the download's stream rebuilds another report
        QTest::newRow("forged report row") << "forged" << int(ReportCheck::Mismatch)
                                           << "difere do relatório refeito a partir dos dados guardados";
        QTest::newRow("server unreachable") << "unreachable" << int(ReportCheck::ServerUnreachable)
                                            << "o relatório NÃO foi conferido nele. No arquivo deste computador ele "
                                               "confere com a descarga";
        QTest::newRow("a record changed on the server") << "record" << int(ReportCheck::ServerQualified)
                                                        << "mas o histórico do servidor NÃO está íntegro: a descarga "
                                                           "nº 1 foi alterada depois de guardada.";
    }
    void reportCheckOnServer() {
        QFETCH(QString, change);
        QFETCH(int, verdict);
        QFETCH(QString, says);
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        Rig r(db, QStringLiteral("zora_operator"));
        r.download(6, r.path("a.txt"));
        QCOMPARE(r.waiting(), 0);
        QByteArray bytes = fileBytes(r.path("a.txt"));
        const QString file = r.path("check.txt");
        std::unique_ptr<SharedStore> other;
        IArchiveStore* checked = r.shared;
        if (change == QLatin1String("byte")) {
            bytes[bytes.size() / 2] = bytes[bytes.size() / 2] ^ 1;
        } else if (change == QLatin1String("forged")) {
            bytes[bytes.size() / 2] = bytes[bytes.size() / 2] ^ 1;
            Conn op(db, QStringLiteral("zora_operator"));
            QSqlQuery q = op.query();
            QVERIFY(q.prepare(QStringLiteral("SELECT zora_add_report(gen_random_uuid(), 1, NULL, 'PC-B', 'x.txt', 0,"
                                             " ?::bytea)")));
            q.addBindValue(bytes);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        } else if (change == QLatin1String("unreachable")) {
            ServerSettings nowhere = settingsFor(db, QStringLiteral("zora_operator"));
            nowhere.port = 1; // no server listens there
            other = std::make_unique<SharedStore>(std::make_unique<PostgresStore>(nowhere),
                                                  std::make_unique<SqliteStore>(r.path("archive.sqlite")));
            checked = other.get();
        } else if (change == QLatin1String("record")) {
            Conn owner(db, QStringLiteral("zora_owner"));
            QVERIFY(!owner.exec(QStringLiteral("UPDATE records SET mode_text = 'RECUSA' WHERE seq = 2")).isValid());
        }
        QVERIFY(writeFileBytes(file, bytes));
        const ReportCheck check = CheckReportFile(*checked, file);
        QVERIFY2(check.message.contains(says), qPrintable(check.message));
        QCOMPARE(int(check.verdict), verdict);
    }

    // "Verificar histórico..." over the server's chain: the owner's plain SQL, which no function
    // stands behind, is named row by row; untouched, the head to write down.
    void chainOnServer_data() {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("says"); // after "... NÃO está íntegro: "; empty: intact
        QTest::newRow("untouched") << "" << "";
        QTest::newRow("a record's bytes")
            << "UPDATE records SET raw = overlay(raw placing '9' from 10 for 1),"
               " value_text = overlay(value_text placing '9' from 3 for 1) WHERE download_id = 2 AND seq = 2"
            << "a descarga nº 2 foi alterada depois de guardada.";
        QTest::newRow("a report removed") << "DELETE FROM reports WHERE id = 1"
                                          << "o relatório nº 1 foi removido.";
        QTest::newRow("a download put in by hand")
            << "INSERT INTO downloads (uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed,"
               " port, ident_answer, model, serial, software, hardware, total_answer, announced, received,"
               " outcome, raw_stream, stream_sha256) SELECT gen_random_uuid(), computer, os_user, started_ms,"
               " ended_ms, utc_offset_s, date_typed, port, ident_answer, model, serial, software, hardware,"
               " total_answer, announced, received, outcome, raw_stream, stream_sha256 FROM downloads WHERE id = 1"
            << "a descarga nº 4 foi inserida fora de ordem (não está na cadeia).";
    }
    void chainOnServer() {
        QFETCH(QString, tampering);
        QFETCH(QString, says);
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        PostgresStore store(settingsFor(db, QStringLiteral("zora_operator")));
        for (int i = 1; i <= 3; ++i) {
            const ArchiveResult<DownloadKey> d = store.AddDownload(makeDownload(3 + i));
            QVERIFY2(d, why(d));
            QVERIFY(store.AddReport(*d, {QStringLiteral("r%1.txt").arg(i), QDateTime::currentDateTimeUtc(), "r\r\n"}));
        }
        if (!tampering.isEmpty()) {
            Conn owner(db, QStringLiteral("zora_owner"));
            const QSqlError e = owner.exec(tampering);
            QVERIFY2(!e.isValid(), qPrintable(e.text()));
        }
        const HistoryCheck check = CheckHistory(store);
        QCOMPARE(check.intact, says.isEmpty());
        if (says.isEmpty()) {
            Conn admin(db);
            const QString head = admin.value(QStringLiteral("SELECT encode(link, 'hex') FROM chain_head")).toString();
            QCOMPARE(check.message, QStringLiteral("Histórico no servidor %1: 3 descargas e 3 relatórios conferidos; nenhuma alteração.\n"
                                                   "Último elo da cadeia (registro nº 6), para anotar: ").arg(pgDir()) + head);
        } else {
            QVERIFY2(check.message.startsWith(
                         QStringLiteral("Histórico no servidor %1: O histórico NÃO está íntegro: ").arg(pgDir()) + says),
                     qPrintable(check.message));
        }
    }

    // A shared archive's check walks both chains, the server's first; a thousand downloads sent
    // by two PCs' roles make one chain that walks whole.
    void thousandDownloadsOneChain() {
        const QString db = freshDatabase();
        QVERIFY(PostgresStore(settingsFor(db, QStringLiteral("zora_owner"))).Open());
        PostgresStore a(settingsFor(db, QStringLiteral("zora_operator")));
        PostgresStore b(settingsFor(db, QStringLiteral("zora_owner")));
        for (int i = 0; i < 1000; ++i) {
            const ArchiveResult<DownloadKey> d = (i % 2 ? a : b).AddDownload(makeDownload(1 + i % 5));
            QVERIFY2(d, why(d));
        }
        const ArchiveResult<ChainVerdict> v = a.VerifyChain();
        QVERIFY2(v, why(v));
        QVERIFY(v->Intact());
        QCOMPARE(v->downloads, 1000);
        QCOMPARE(v->length, 1000);

        Rig r(db, QStringLiteral("zora_operator"));
        r.download(2, r.path("x.txt"));
        const HistoryCheck check = CheckHistory(*r.shared);
        QVERIFY2(check.intact, qPrintable(check.message));
        QVERIFY2(check.message.startsWith(QStringLiteral("Histórico no servidor %1: 1001 descargas e 1 relatórios "
                                                         "conferidos; nenhuma alteração.").arg(pgDir())),
                 qPrintable(check.message));
        QVERIFY2(check.message.contains(QStringLiteral("\n\nArquivo deste computador: 1 descargas e 1 relatórios "
                                                       "conferidos; nenhuma alteração.")),
                 qPrintable(check.message));
    }

    // A server of the previous layout (its rows as that version's program kept them) is brought
    // up to date in place by the owner: every row stays as it was, marked as not stamped; the
    // chain is built once from the oldest row; the operators' grants move to the functions.
    void upgradeFromThePreviousLayoutKeepsEveryRow() {
        const QString db = firstLayoutDatabase();
        Conn admin(db);
        const QStringList tables = {QStringLiteral("downloads"), QStringLiteral("records"), QStringLiteral("reports"),
                                    QStringLiteral("stream_faults")};
        // every row of the columns the previous layout had, as text
        auto rows = [&](const QString& columns, const QString& table) {
            return admin.value(QStringLiteral("SELECT string_agg(t::text, E'\\n' ORDER BY t::text) FROM"
                                              " (SELECT %1 FROM %2) t").arg(columns, table))
                .toString();
        };
        QStringList columns, before;
        for (const QString& t : tables) {
            columns << admin.value(QStringLiteral("SELECT string_agg(quote_ident(column_name), ', ' ORDER BY"
                                                  " ordinal_position) FROM information_schema.columns"
                                                  " WHERE table_name = '%1' AND table_schema = 'public'").arg(t))
                           .toString();
            before << rows(columns.last(), t);
        }
        QCOMPARE(admin.count("downloads"), 3);
        QVERIFY(!before.at(0).isEmpty());

        PostgresStore store(settingsFor(db, QStringLiteral("zora_owner")));
        QVERIFY2(store.Open(), why(store.Open()));
        for (int i = 0; i < tables.size(); ++i) {
            QCOMPARE(rows(columns.at(i), tables.at(i)), before.at(i));
        }
        QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM downloads WHERE stamped")).toInt(), 0);
        QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM reports WHERE stamped")).toInt(), 0);
        QCOMPARE(admin.value(QStringLiteral("SELECT string_agg(kind || ':' || item, ' ' ORDER BY seq) FROM chain"))
                     .toString(),
                 QStringLiteral("1:1 2:1 2:2 1:2 2:3 1:3"));
        const ArchiveResult<StoredDownload> old = store.Download({kServer, 2});
        QVERIFY2(old, why(old));
        QVERIFY(!old->stamp);
        QCOMPARE(old->log.faults.size(), 1);

        // the operators now send through the functions, and the chain goes on
        PostgresStore op(settingsFor(db, QStringLiteral("zora_operator")));
        const ArchiveResult<DownloadKey> next = op.AddDownload(makeDownload(4));
        QVERIFY2(next, why(next));
        QCOMPARE(next->id, 4);
        const HistoryCheck check = CheckHistory(op);
        QVERIFY2(check.intact, qPrintable(check.message));
        QVERIFY2(check.message.startsWith(QStringLiteral("Histórico no servidor %1: 4 descargas e 3 relatórios conferidos;"
                                                         " nenhuma alteração.").arg(pgDir())),
                 qPrintable(check.message));
        QVERIFY(check.message.contains(QStringLiteral("Os 6 primeiros registros já estavam guardados")));
    }
};

QTEST_MAIN(TestServerArchive)
#include "test_serverarchive.moc"
