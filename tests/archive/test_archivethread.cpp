// The archive's own thread, and the program's archive and history window over it while the
// shared archive's server is out of reach (its address a local port that accepts and never
// answers): the window's thread never waits for the server, nothing is lost, and at the end the
// thread is let go after a short bound.

#include "answers.h"
#include "archive/archivetexts.h"
#include "archive/archivethread.h"
#include "archive/downloadarchive.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/gui/tformhistorico.h"
#include "archive/history.h"
#include "archive/sharedstore.h"
#include "archive/sqlitestore.h"
#include "archive_rig.h"
#include "printing/gui/printdialogs.h"
#include "support/fakes.h"
#include "support/silentserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSemaphore>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace zora;
using namespace zora::test;

namespace {

// A store that holds nothing and notes the threads it was made and destroyed on.
class ProbeStore final : public IArchiveStore {
public:
    struct Threads {
        std::atomic<QThread*> made{nullptr}, destroyed{nullptr};
    };
    explicit ProbeStore(Threads& threads) : threads_(threads) { threads_.made = QThread::currentThread(); }
    ~ProbeStore() override { threads_.destroyed = QThread::currentThread(); }

    ArchiveStatus Open() override { return Done{}; }
    ArchiveResult<DownloadKey> AddDownload(const DownloadLog&) override { return ArchiveError::NotFound(); }
    ArchiveStatus AddReport(const DownloadKey&, const ReportWrite&) override { return ArchiveError::NotFound(); }
    ArchiveResult<QList<DownloadSummary>> Downloads(const ArchiveFilter&, const std::optional<DownloadKey>&,
                                                    int) override {
        return QList<DownloadSummary>{};
    }
    ArchiveResult<StoredDownload> Download(const DownloadKey&) override { return ArchiveError::NotFound(); }
    ArchiveResult<QByteArray> FirstReport(const DownloadKey&) override { return ArchiveError::NotFound(); }
    ArchiveResult<QList<ReportMatch>> FindReports(const QByteArray&, qint64) override {
        return QList<ReportMatch>{};
    }
    ArchiveStatus VisitTests(const QList<DownloadKey>&, const std::function<void(const ExportRow&)>&) override {
        return Done{};
    }
    ArchiveResult<ChainVerdict> VerifyChain() override { return ChainVerdict{}; }
    std::unique_ptr<IArchiveStore> Another() const override { return std::make_unique<ProbeStore>(threads_); }

private:
    Threads& threads_;
};

ArchiveThread::StoreFactory probes(ProbeStore::Threads& threads) {
    return [&threads] { return std::make_unique<ProbeStore>(threads); };
}

// This PC's file at `file` beside a server that accepts and never answers.
std::unique_ptr<DownloadArchive> besideSilentServer(const SilentServer& silent, const QString& file,
                                                    int connectTimeoutS, const Seams& seams) {
    ServerSettings server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = silent.port();
    server.database = QStringLiteral("zora_archive");
    server.user = QStringLiteral("zora_operator");
    server.tls = QStringLiteral("disable");
    server.connectTimeoutS = connectTimeoutS;
    return std::make_unique<DownloadArchive>(
        std::make_unique<SqliteStore>(file),
        [server, file] {
            return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server),
                                                 std::make_unique<SqliteStore>(file));
        },
        seams);
}

int waitingIn(const QString& file) {
    SqliteStore local(file);
    const auto waiting = local.WaitingDownloads();
    return waiting ? int(waiting->size()) : -1;
}

} // namespace

class TestArchiveThread : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() {
        // a thread let go must have ended before the process does
        QTRY_COMPARE_WITH_TIMEOUT(ArchiveThread::StillRunning(), 0, 30000);
    }

    // Jobs run one after another on the thread, with the store made there; their answers come
    // on the owner's thread, in order; the store is destroyed on its own thread.
    void jobsRunInOrderOnTheirThread() {
        ProbeStore::Threads store;
        QList<int> order;
        QList<QThread*> ranOn, answeredOn;
        {
            ArchiveThread thread(probes(store));
            QObject context;
            for (int i = 0; i < 5; ++i)
                thread.Ask<std::pair<int, QThread*>>(
                    &context, [i](IArchiveStore&) { return std::pair(i, QThread::currentThread()); },
                    [&](std::pair<int, QThread*> done) {
                        order << done.first;
                        ranOn << done.second;
                        answeredOn << QThread::currentThread();
                    });
            QTRY_COMPARE(order.size(), 5);
            QVERIFY(thread.Stop(30000));
        }
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
        QVERIFY(store.made != nullptr && store.made != QThread::currentThread());
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ranOn.at(i), store.made.load());
            QCOMPARE(answeredOn.at(i), QThread::currentThread());
        }
        QCOMPARE(store.destroyed.load(), store.made.load());
    }

    // An answer whose asker is gone is dropped.
    void answerDroppedWhenItsAskerIsGone() {
        ProbeStore::Threads store;
        ArchiveThread thread(probes(store));
        QSemaphore gate;
        bool answered = false, later = false;
        auto asker = std::make_unique<QObject>();
        thread.Ask<int>(
            asker.get(),
            [&gate](IArchiveStore&) {
                gate.acquire();
                return 1;
            },
            [&](int) { answered = true; });
        asker.reset();
        gate.release();
        QObject other;
        thread.Ask<int>(&other, [](IArchiveStore&) { return 2; }, [&](int) { later = true; });
        QTRY_VERIFY(later);
        QVERIFY(!answered);
    }

    // Stopping skips what is queued and waits for a job that hangs only as long as the bound:
    // the thread is let go, and ends, its store with it, once the job returns.
    void stopLetsAHangingJobGo() {
        ProbeStore::Threads store;
        QSemaphore gate;
        std::atomic<int> ran{0};
        auto thread = std::make_unique<ArchiveThread>(probes(store));
        thread->Post([&](IArchiveStore&) {
            ++ran;
            gate.acquire();
        });
        thread->Post([&](IArchiveStore&) { ++ran; });
        QTRY_COMPARE(ran.load(), 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!thread->Stop(200));
        QVERIFY2(clock.elapsed() < 5000, "the bound, not the job, ends the wait"); // generous
        QCOMPARE(ArchiveThread::StillRunning(), 1);
        thread.reset(); // stopped already: no second wait
        QVERIFY(clock.elapsed() < 5000);
        gate.release();
        QTRY_COMPARE(ArchiveThread::StillRunning(), 0);
        QCOMPARE(ran.load(), 1);
        QCOMPARE(store.destroyed.load(), store.made.load());
    }

    // A download ends while the server hangs: it is kept in this PC's file at once, and the
    // sending waits for the server on the archive's thread while this thread goes on. The
    // program ending meanwhile waits only its short bound; the download still waits here.
    void downloadKeptHereWhileTheServerHangs() {
        SilentServer silent;
        QVERIFY(silent.port() != 0);
        QTemporaryDir dir;
        RecordingSeams prompts;
        const QString file = dir.filePath(QStringLiteral("archive.sqlite"));
        std::unique_ptr<DownloadArchive> archive = besideSilentServer(silent, file, 120, prompts.seams());

        const std::optional<DownloadKey> kept = archive->DownloadEnded(makeDownload(300));
        QVERIFY(kept);
        QCOMPARE(kept->origin, DownloadKey::Origin::Local);
        QCOMPARE(waitingIn(file), 1);
        // the sending is at the server, unanswered, and this thread turns its loop meanwhile
        QTRY_VERIFY(silent.connections() >= 1);
        QCOMPARE(archive->SendsUnderWay(), 1);

        QElapsedTimer clock;
        clock.start();
        archive.reset();
        QVERIFY2(clock.elapsed() < 10000, "the shutdown's bound, not the connection's 120 s"); // generous
        QCOMPARE(ArchiveThread::StillRunning(), 1);
        QCOMPARE(prompts.messages, QStringList{}); // no answer came: nothing to tell
        silent.Hang();
        QTRY_COMPARE(ArchiveThread::StillRunning(), 0);
        QCOMPARE(waitingIn(file), 1);
    }

    // The history window while the server hangs: "Carregando..." until the page comes, then what
    // waits on this PC, marked, and a report saved again from there, waiting with its download.
    void historyWhileTheServerHangs() {
        SilentServer silent;
        QVERIFY(silent.port() != 0);
        QTemporaryDir dir;
        RecordingSeams prompts;
        const QString file = dir.filePath(QStringLiteral("archive.sqlite"));
        {
            SqliteStore local(file);
            QVERIFY(local.AddDownload(makeDownload(3, "000001")));
            QVERIFY(local.AddDownload(makeDownload(4, "000002")));
        }
        std::unique_ptr<DownloadArchive> archive = besideSilentServer(silent, file, 2, prompts.seams());
        ToolkitPrintDialogs printDialogs;
        TFormHistorico window(*archive, prompts.seams(), printDialogs);
        auto* status = window.findChild<QLabel*>(QStringLiteral("LabelSituacao"));
        window.show();
        QCOMPARE(status->text(), TFormHistorico::LoadingText());
        QCOMPARE(window.List().rowCount(), 0);
        QTRY_VERIFY(silent.connections() >= 1);
        QCOMPARE(status->text(), TFormHistorico::LoadingText());

        QTRY_COMPARE_WITH_TIMEOUT(window.List().rowCount(), 2, 20000);
        QVERIFY2(status->text().startsWith(QStringLiteral("Servidor do histórico indisponível (")),
                 qPrintable(status->text()));
        QCOMPARE(window.List().index(0, DownloadListModel::ColComputer).data().toString(),
                 ComputerText(QString(), true));
        QCOMPARE(window.SelectedDownload(), std::optional(DownloadKey{DownloadKey::Origin::Local, 2}));

        prompts.saveNames = {dir.filePath(QStringLiteral("de-novo.txt"))};
        window.SalvarRelatorioClick();
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("de-novo.txt"))));
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.messages.first().startsWith(QStringLiteral("O relatório foi salvo com o nome de : ")));
        // the report kept here waits with its download; the sending gives up at the time-out
        QTRY_COMPARE_WITH_TIMEOUT(archive->SendsUnderWay(), 0, 20000);
        QCOMPARE(waitingIn(file), 2);

        // its PDF, once the list read again has come, read through that thread too
        QTRY_COMPARE_WITH_TIMEOUT(window.SelectedDownload(), std::optional(DownloadKey{DownloadKey::Origin::Local, 2}),
                                  20000);
        prompts.saveNames = {dir.filePath(QStringLiteral("de-novo.pdf"))};
        window.SalvarPdfClick();
        QTRY_COMPARE_WITH_TIMEOUT(prompts.messages.size(), 2, 20000);
        QVERIFY2(QFileInfo(dir.filePath(QStringLiteral("de-novo.pdf"))).size() > 0, qPrintable(prompts.messages.last()));
        window.hide();
    }
};

QTEST_MAIN(TestArchiveThread)
#include "test_archivethread.moc"
