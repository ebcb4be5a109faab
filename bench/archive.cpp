// The archive's costs: keeping a 5000-record download (one transaction, flushed to the disk), the
// file's size per such download, the history window shown over 10,000 downloads of 100 records
// (1,000,000 records) and "Verificar histórico..." over it, and the spreadsheet export of 100,000
// records.
//
//   bench_archive [--reps N] [--dir FOLDER]
//
// Prints RESULT lines: archive.download5000_ms (one per repetition), archive.kb_per_download5000,
// archive.history_shown_ms, archive.chain_walk_ms and archive.csv100000_ms (one per
// repetition). The large archives are
// built in FOLDER (default: a temporary folder) and kept there between runs.

#include "archive/archive_rig.h"
#include "archive/archivetexts.h"
#include "archive/csvexport.h"
#include "archive/sqlitestore.h"
#include "archivebench.h"
#include "support/fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace zora;
using zora::bench::result;

namespace {

// The main file after the write-ahead journal was folded into it.
qint64 checkpointedSize(const QString& path) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("size"));
        db.setDatabaseName(path);
        if (db.open())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("size"));
    return QFileInfo(path).size();
}

// An archive of `downloads` downloads of `records` records each, made once and kept.
bool ensureArchive(const QString& path, int downloads, int records) {
    if (QFileInfo::exists(path)) {
        SqliteStore store(path);
        const auto newest = store.Downloads({}, std::nullopt, 1);
        if (newest && !newest->isEmpty() && newest->first().key.id == downloads)
            return true;
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    }
    std::fprintf(stderr, "building %s: %d downloads of %d records\n", qPrintable(path), downloads, records);
    SqliteStore::Options fast;
    fast.flushEachCommit = false;
    SqliteStore store(path, fast);
    const QDateTime start(QDate(2030, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < downloads; ++i) {
        const QByteArray serial = QByteArray::number(1 + i % 40).rightJustified(6, '0');
        const auto kept =
            store.AddDownload(test::makeDownload(records, serial, start.addSecs(qint64(i) * 3600)));
        if (!kept) {
            std::fprintf(stderr, "%s\n", qPrintable(ReasonText(kept.error())));
            return false;
        }
    }
    checkpointedSize(path);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int reps = 11;
    QString folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir temp;
    if (folder.isEmpty())
        folder = temp.path();
    QDir().mkpath(folder);
    test::RecordingSeams prompts; // a failing archive would say so here instead of a message box

    // 1. keeping a 5000-record download, durable, into an archive that grows
    {
        QTemporaryDir dir(folder + QStringLiteral("/one-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        SqliteStore store(path);
        if (const ArchiveStatus opened = store.Open(); !opened) {
            std::fprintf(stderr, "%s\n", qPrintable(ReasonText(opened.error())));
            return 2;
        }
        const qint64 empty = checkpointedSize(path);
        const DownloadLog log = test::makeDownload(5000);
        for (int i = 0; i < reps; ++i) {
            QElapsedTimer t;
            t.start();
            if (const auto kept = store.AddDownload(log); !kept) {
                std::fprintf(stderr, "%s\n", qPrintable(ReasonText(kept.error())));
                return 2;
            }
            result("archive.download5000_ms", double(t.nsecsElapsed()) / 1e6);
        }
        result("archive.kb_per_download5000", double(checkpointedSize(path) - empty) / 1024.0 / reps);
    }

    // 2. the history window over 10,000 downloads, 1,000,000 records: opened, shown, first page
    {
        const QString path = folder + QStringLiteral("/history-10000.sqlite");
        if (!ensureArchive(path, 10000, 100))
            return 2;
        for (int i = 0; i < std::max(5, reps / 2); ++i) {
            const double ms = bench::historyShownMs(
                [&] {
                    return std::make_unique<DownloadArchive>(std::make_unique<SqliteStore>(path),
                                                             prompts.seams());
                },
                10000, prompts.seams());
            if (ms < 0)
                return 2;
            result("archive.history_shown_ms", ms);
        }
        // "Verificar histórico..." over the same file: every row's digest made afresh, the chain walked
        for (int i = 0; i < std::max(3, reps / 4); ++i) {
            const double ms = bench::historyCheckMs([&] { return std::make_unique<SqliteStore>(path); });
            if (ms < 0)
                return 2;
            result("archive.chain_walk_ms", ms);
        }
    }

    // 3. the spreadsheet export of 100,000 records (1000 downloads of 100)
    {
        const QString path = folder + QStringLiteral("/csv-1000.sqlite");
        if (!ensureArchive(path, 1000, 100))
            return 2;
        SqliteStore store(path);
        QList<DownloadKey> ids;
        for (qint64 id = 1000; id >= 1; --id)
            ids << DownloadKey{DownloadKey::Origin::Local, id};
        const QString out = folder + QStringLiteral("/export.csv");
        for (int i = 0; i < std::max(5, reps / 2); ++i) {
            QElapsedTimer t;
            t.start();
            QString error;
            if (!SaveCsv(store, ids, out, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 2;
            }
            result("archive.csv100000_ms", double(t.nsecsElapsed()) / 1e6);
        }
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        qint64 lines = 0;
        while (!f.atEnd())
            lines += f.readLine().endsWith("\r\n") ? 1 : 0;
        if (lines != 100001) {
            std::fprintf(stderr, "csv: %lld lines\n", lines);
            return 2;
        }
    }
    return 0;
}
