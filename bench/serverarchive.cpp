// The shared archive's costs on a PostgreSQL server of the machine: a 5000-record download sent
// (one transaction), the same kept by the program (local file, then sent), and the history window
// shown over 10,000 downloads of 100 records (1,000,000 records) on the server, and "Verificar
// histórico..." over them.
//
//   bench_serverarchive --pgdir SOCKET_FOLDER [--reps N]
//
// The server is the test harness's (tests/support/pgserver.sh, started by scripts/bench.sh);
// its roles and passwords are the harness's. Prints RESULT lines: server.upload5000_ms and
// server.keep5000_ms, server.history_shown_ms and server.chain_walk_ms (one per repetition).

#include "archive/archive_rig.h"
#include "archive/archivetexts.h"
#include "archive/sharedstore.h"
#include "archive/storecommon.h"
#include "archivebench.h"
#include "support/fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace zora;
using zora::bench::result;

namespace {

QString pgDir;

ServerSettings settingsFor(const QString& database) {
    ServerSettings s;
    s.host = pgDir;
    s.database = database;
    s.user = QStringLiteral("zora_owner");
    return s;
}

// The harness's superuser, to build the large archive quickly on the server itself.
bool admin(const QString& database, const QStringList& statements) {
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(pgDir);
        db.setDatabaseName(database);
        db.setUserName(QStringLiteral("zora_admin"));
        ok = db.open();
        for (const QString& sql : statements) {
            if (!ok)
                break;
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(60)), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return ok;
}

// 10,000 downloads of 100 records each, as the program lays them out, made by the server.
bool buildHistory(const QString& database) {
    if (!admin(QStringLiteral("postgres"),
               {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database),
                QStringLiteral("CREATE DATABASE %1 OWNER zora_owner").arg(database)}))
        return false;
    PostgresStore layout(settingsFor(database));
    if (const ArchiveStatus opened = layout.Open(); !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(ReasonText(opened.error())));
        return false;
    }
    return admin(database, {
        QStringLiteral(
            "INSERT INTO downloads (uid, computer, os_user, started_ms, ended_ms, utc_offset_s, date_typed, port,"
            " ident_answer, model, serial, software, hardware, total_answer, announced, received, outcome, raw_stream,"
            " stream_sha256)"
            " SELECT gen_random_uuid(), 'PC-' || (g % 7), 'operador', 1893484800000 + g * 3600000::bigint,"
            " 1893484890000 + g * 3600000::bigint, -10800, '01/01/2030', '/dev/ttyUSB0',"
            " convert_to('SIMULAD SN:' || lpad((1 + g % 40)::text, 6, '0') || 'V1.00 H1.00', 'LATIN1'),"
            " 'SIMULAD'::bytea, convert_to(lpad((1 + g % 40)::text, 6, '0'), 'LATIN1'), 'V1.00'::bytea,"
            " 'H1.0'::bytea, '00100'::bytea, 100, 100, 1, convert_to(repeat('00001 P 0123 08:15 05/03/26  ', 100), 'LATIN1'),"
            " sha256(convert_to(repeat('00001 P 0123 08:15 05/03/26  ', 100), 'LATIN1'))"
            " FROM generate_series(1, 10000) g"),
        QStringLiteral(
            "INSERT INTO records (download_id, seq, raw, number, kind, value_text, time, date, mode_text, hundredths)"
            " SELECT d.id, s, convert_to(lpad(s::text, 5, '0') || ' P 0' || lpad((s % 1000)::text, 3, '0')"
            " || ' 08:15 05/03/26', 'LATIN1') || '\\x0d0a'::bytea,"
            " convert_to(lpad(s::text, 5, '0'), 'LATIN1'), 'P'::bytea,"
            " convert_to('0,' || lpad((s % 1000)::text, 3, '0'), 'LATIN1'), '08:15'::bytea, '05/03/26'::bytea,"
            " 'POSITIVO'::bytea, (s % 1000) / 10"
            " FROM downloads d CROSS JOIN generate_series(1, 100) s"),
        QStringLiteral("INSERT INTO reports (uid, download_id, computer, path, written_ms, size, sha256, bytes)"
                       " SELECT gen_random_uuid(), id, computer, '/home/operador/relatorio-' || id || '.txt',"
                       " ended_ms, 5, sha256('texto'::bytea), 'texto'::bytea FROM downloads WHERE id % 2 = 0"),
        QStringLiteral("ANALYZE"),
        // their chain, as the upgrade builds it over rows kept before it
        QStringLiteral("SELECT zora_chain_append(x.kind, x.item, true) FROM (SELECT 1 AS kind, id AS item, id AS d"
                       " FROM downloads UNION ALL SELECT 2, id, download_id FROM reports ORDER BY 3, 1, 2) x"),
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int reps = 11;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pgdir") == 0)
            pgDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (pgDir.isEmpty()) {
        std::fprintf(stderr, "usage: bench_serverarchive --pgdir SOCKET_FOLDER [--reps N]\n");
        return 2;
    }
    test::RecordingSeams prompts; // a failing archive would say so here instead of a message box
    QTemporaryDir temp;

    // 1. a 5000-record download sent in one transaction, into an archive that grows
    {
        PostgresStore server(settingsFor(QStringLiteral("zora_archive")));
        DownloadLog log = test::makeDownload(5000);
        log.computer = QStringLiteral("PC-BANCADA");
        log.osUser = QStringLiteral("operador");
        for (int i = 0; i < reps; ++i) {
            log.uid = NewUid();
            const ArchiveStatus opened =
                i == 0 ? server.Open() : ArchiveStatus(Done{}); // the program's connection, made once
            if (!opened) {
                std::fprintf(stderr, "%s\n", qPrintable(ReasonText(opened.error())));
                return 2;
            }
            QElapsedTimer t;
            t.start();
            if (const auto sent = server.AddDownload(log); !sent) {
                std::fprintf(stderr, "%s\n", qPrintable(ReasonText(sent.error())));
                return 2;
            }
            result("server.upload5000_ms", double(t.nsecsElapsed()) / 1e6);
        }
    }

    // 2. the same kept by the program: into the local file, durable, on the window's thread (what
    //    it waits for), then sent from the archive's thread
    {
        const QString file = temp.filePath(QStringLiteral("archive.sqlite"));
        const ServerSettings server = settingsFor(QStringLiteral("zora_archive"));
        DownloadArchive archive(
            std::make_unique<SqliteStore>(file),
            [server, file] {
                return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server),
                                                     std::make_unique<SqliteStore>(file));
            },
            prompts.seams());
        const auto sent = [&archive] {
            while (archive.SendsUnderWay() > 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        };
        archive.SendWaiting(); // connects
        sent();
        const DownloadLog log = test::makeDownload(5000);
        for (int i = 0; i < reps; ++i) {
            QElapsedTimer t;
            t.start();
            const bool kept = archive.DownloadEnded(log).has_value();
            const double here = double(t.nsecsElapsed()) / 1e6;
            sent();
            if (!kept || !prompts.messages.isEmpty()) {
                std::fprintf(stderr, "keep: %s\n", qPrintable(prompts.messages.join(QLatin1Char(' '))));
                return 2;
            }
            result("server.keep5000_ms", double(t.nsecsElapsed()) / 1e6);
            result("server.keep5000_local_ms", here);
        }
    }

    // 3. the history window over 10,000 downloads, 1,000,000 records on the server: connected,
    //    opened, shown, first page and the newest download's tests
    {
        const QString database = QStringLiteral("zora_bench_history");
        if (!buildHistory(database))
            return 2;
        for (int i = 0; i < std::max(5, reps / 2); ++i) {
            QTemporaryDir dir;
            const QString file = dir.filePath(QStringLiteral("archive.sqlite"));
            const ServerSettings server = settingsFor(database);
            const double ms = bench::historyShownMs(
                [&] { // as the program makes it: the server read on the archive's thread
                    return std::make_unique<DownloadArchive>(
                        std::make_unique<SqliteStore>(file),
                        [server, file] {
                            return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server),
                                                                 std::make_unique<SqliteStore>(file));
                        },
                        prompts.seams());
                },
                10000, prompts.seams());
            if (ms < 0)
                return 2;
            result("server.history_shown_ms", ms);
        }
        // "Verificar histórico..." on the server: every row's digest made there afresh, the chain walked here
        for (int i = 0; i < std::max(3, reps / 4); ++i) {
            const double ms = bench::historyCheckMs([&] { return std::make_unique<PostgresStore>(settingsFor(database)); });
            if (ms < 0)
                return 2;
            result("server.chain_walk_ms", ms);
        }
    }
    return 0;
}
