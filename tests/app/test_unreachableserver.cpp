// The shared archive's server out of reach while the operator works: its address a local TCP
// port that accepts and never answers. A whole communication with a 5000-record download through
// the real windows, once with no server and once with that one, with a probe on the window's
// thread noting the longest time its event loop did not turn: the server must add no stall
// (the protocol's own pauses are in both runs). Nothing of the download is lost meanwhile.

#include "archive/archivetexts.h"
#include "archive/downloadarchive.h"
#include "archive/sqlitestore.h"
#include "communication.h"
#include "dialogs/tformmensagens.h"
#include "session/texts.h"
#include "support/silentserver.h"
#include "support/stallprobe.h"

#include <QFile>
#include <QTemporaryDir>

using namespace zora;
using namespace zora::test;

namespace {

// A configuration and an archive of the test's own, in a fresh folder.
struct OwnSettings {
    QTemporaryDir dir;
    QByteArray savedArchive = qgetenv("ZORA_ARCHIVE");
    QByteArray savedConfig = qgetenv("ZORA_CONFIG");

    // No server when port is 0.
    explicit OwnSettings(quint16 port, int connectTimeoutS = 5) {
        qputenv("ZORA_ARCHIVE", archive().toLocal8Bit());
        qputenv("ZORA_CONFIG", dir.filePath(QStringLiteral("zora.ini")).toLocal8Bit());
        QFile ini(dir.filePath(QStringLiteral("zora.ini")));
        if (port != 0 && ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\ndatabase=zora_archive\nuser=zora_operator\n"
                                     "tls=disable\nconnect_timeout=%2\n")
                          .arg(port)
                          .arg(connectTimeoutS)
                          .toUtf8());
    }
    ~OwnSettings() {
        qputenv("ZORA_ARCHIVE", savedArchive);
        qputenv("ZORA_CONFIG", savedConfig);
    }
    QString archive() const { return dir.filePath(QStringLiteral("archive.sqlite")); }
};

struct Run {
    qint64 longestStallMs = -1;
    QStringList messages;
    QByteArray report;
};

// One communication: start, password, a download to the saved report, the menu left, and the
// sendings that followed ended; the longest stall of the window's thread meanwhile.
Run communicate(const sim::Simulator& instrument, const QString& reportName) {
    Run run;
    Program p(instrument);
    p.prompts.saveNames = {reportName};
    ScriptedOperator op(120000);
    scriptStart(op, p);
    scriptPassword(op);
    StallProbe probe;
    op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
        pick(menu, 0);
        if (op.await(QStringLiteral("the report saved"),
                     [&] { return p.windows().FormMensagens->Text().startsWith(texts::FileSavedAs); }, 90000))
            pick(menu, 6);
    });
    p.prompts.confirmAnswers = {true};
    probe.Reset();
    p.main().Iniciar1Click();
    // the sending after the download gives up after the connection's time-out (5 s)
    const bool sent = QTest::qWaitFor([&] { return p.app.Archive().SendsUnderWay() == 0; }, 30000);
    run.longestStallMs = probe.LongestMs();
    if (!op.unexpected.isEmpty() || !sent)
        run.longestStallMs = -1;
    run.messages = p.prompts.messages;
    QFile f(reportName);
    if (f.open(QIODevice::ReadOnly))
        run.report = f.readAll();
    return run;
}

} // namespace

class TestUnreachableServer : public QObject {
    Q_OBJECT

private slots:
    void noStallFromTheServer() {
        SilentServer silent;
        QVERIFY(silent.port() != 0);
        sim::SimulatorConfig cfg;
        cfg.recordCount = 5000;
        cfg.bytesPerSecond = 0; // the line's speed is not what is measured here
        Run runs[2];
        for (int i = 0; i < 2; ++i) {
            OwnSettings settings(i == 0 ? 0 : silent.port());
            sim::Simulator instrument(cfg);
            QVERIFY(instrument.start());
            runs[i] = communicate(instrument, settings.dir.filePath(QStringLiteral("memoria.txt")));
            QVERIFY2(runs[i].longestStallMs >= 0, "the communication did not go through");
            qInfo("longest stall of the window's thread, %s: %lld ms", i == 0 ? "no server" : "server unreachable",
                  runs[i].longestStallMs);
            // the download is safe in this PC's file, waiting to be sent when there is a server
            SqliteStore local(settings.archive());
            const auto waiting = local.WaitingDownloads();
            QVERIFY(waiting);
            QCOMPARE(waiting->size(), 1);
        }
        QCOMPARE(runs[0].messages, QStringList{});
        QCOMPARE(runs[1].messages, QStringList{NoticeMessage({ArchiveNotice::Kind::KeptOnThisPc, std::nullopt})}); // told once, when the sending gave up
        QCOMPARE(runs[1].report, runs[0].report);
        // generous: a server that held the thread would add its whole connection time-out (5 s)
        QVERIFY2(runs[1].longestStallMs - runs[0].longestStallMs < 1500,
                 qPrintable(QStringLiteral("%1 ms against %2 ms").arg(runs[1].longestStallMs).arg(runs[0].longestStallMs)));
    }
};

QTEST_MAIN(TestUnreachableServer)
#include "test_unreachableserver.moc"
