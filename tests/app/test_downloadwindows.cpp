// Downloads from the options menu to the saved report, at line speed, against the simulator.

#include "communication.h"
#include "dialogs/tformmensagens.h"
#include "session/texts.h"

#include <QTemporaryDir>

using namespace zora;
using namespace zora::test;

namespace {

// One communication: download, then leave the menu.
void runDownload(Program& p, int waitMs, std::function<void()> whileWaiting = {}) {
    ScriptedOperator op(waitMs + 30000);
    scriptStart(op, p);
    scriptPassword(op);
    op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
        pick(menu, 0);
        if (whileWaiting)
            whileWaiting();
        waitUntil([] { return forms().FormMensagens->Text().startsWith(texts::FileSavedAs); }, waitMs);
        pick(menu, 6);
    });
    p.prompts.confirmAnswers = {true};
    p.main().Iniciar1Click();
    QCOMPARE(op.unexpected, QStringList{});
}

} // namespace

class TestDownloadWindows : public QObject {
    Q_OBJECT

private slots:
    void download_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("leadIn");
        QTest::addColumn<std::vector<std::size_t>>("chunks");
        QTest::newRow("300 tests, pieces cut inside records")
            << 300 << true << std::vector<std::size_t>{1000, 7, 3001};
        QTest::newRow("empty memory") << 0 << false << std::vector<std::size_t>{};
    }
    void download() {
        QFETCH(int, records);
        QFETCH(bool, leadIn);
        QFETCH(std::vector<std::size_t>, chunks);
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = std::size_t(records);
        cfg.leadIn = leadIn;
        cfg.chunks = chunks;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        const std::vector<std::string> memory = instrument.records();
        Program p;
        p.listPort(instrument);
        const QString name = dir.filePath(QStringLiteral("memoria.txt"));
        p.prompts.saveNames = {name};
        runDownload(p, 60000);
        QVERIFY2(p.prompts.messages.isEmpty(), qPrintable(p.prompts.messages.join(QLatin1Char('|'))));
        QCOMPARE(p.session().values().recordsReceived, records);
        QCOMPARE(readAll(name), expectedReport(memory, records));
    }

    // The line cut in the middle of the transfer: the time-out ends it and nothing is saved.
    void lineCutMidTransfer() {
        sim::SimulatorConfig cfg;
        cfg.recordCount = 120;
        cfg.faults.cutAfterRecords = 30;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        Program p;
        p.listPort(instrument);
        runDownload(p, 3000, [&] {
            // every record sent before the cut taken, so no late piece restarts the count
            waitUntil([&] { return p.session().values().recordsReceived == 30; }, 20000);
            p.hurryTimeout();
            waitUntil([&] { return p.prompts.messages.contains(texts::Timeout); }, 5000);
        });
        QCOMPARE(p.prompts.messages, QStringList{texts::Timeout});
        QVERIFY(p.prompts.saveRequests.isEmpty());
        QVERIFY(!p.port().Active());
    }

    void unwritablePlaceIsSaid() {
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = 5;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        const std::vector<std::string> memory = instrument.records();
        Program p;
        p.listPort(instrument);
        const QString good = dir.filePath(QStringLiteral("ok.txt"));
        p.prompts.saveNames = {dir.filePath(QStringLiteral("nao/existe/x.txt")), good};
        runDownload(p, 30000);
        QCOMPARE(p.prompts.messages.size(), 1);
        QVERIFY(p.prompts.messages.first().contains(QStringLiteral("NÃO foi salvo")));
        QCOMPARE(readAll(good), expectedReport(memory, 5));
    }
};

QTEST_MAIN(TestDownloadWindows)
#include "test_downloadwindows.moc"
