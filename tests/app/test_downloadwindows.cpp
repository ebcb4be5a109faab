// Downloads from the options menu to the saved report, at line speed, against the simulator;
// the last download printed from the main window.

#include "archive/downloadarchive.h"
#include "archive/gui/downloadlistmodel.h"
#include "archive/gui/tformhistorico.h"
#include "communication.h"
#include "dialogs/tformmensagens.h"
#include "platform/workstation.h"
#include "session/texts.h"
#include "support/ownlog.h"
#include "support/pdftext.h"

#include <QAction>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace zora;
using namespace zora::test;

namespace {

// One communication: a download until `until` holds (by default, the report saved), then
// the menu left. `whileWaiting` may give the script up when what it waits for never comes.
void runDownload(Program& p, int waitMs, std::function<bool()> until = {},
                 std::function<void(ScriptedOperator&)> whileWaiting = {}) {
    ScriptedOperator op(waitMs + 30000);
    scriptStart(op, p);
    scriptPassword(op);
    if (!until)
        until = [&p] { return p.windows().FormMensagens->Text().startsWith(texts::FileSavedAs); };
    op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
        pick(menu, 0);
        if (whileWaiting)
            whileWaiting(op);
        if (op.await(QStringLiteral("the download's end"), until, waitMs))
            pick(menu, 6);
    });
    p.prompts.confirmAnswers = {true};
    p.main().Iniciar1Click();
    QCOMPARE(op.unexpected, QStringList{});
}

// The archive of this test alone, in a fresh folder.
struct OwnArchive {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("ZORA_ARCHIVE");
    OwnArchive() { qputenv("ZORA_ARCHIVE", dir.filePath(QStringLiteral("archive.sqlite")).toLocal8Bit()); }
    ~OwnArchive() { qputenv("ZORA_ARCHIVE", saved); }
    QString path() const { return dir.filePath(QStringLiteral("archive.sqlite")); }
};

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
        QTest::newRow("empty memory, lead-in") << 0 << true << std::vector<std::size_t>{};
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
        Program p(instrument);
        const QString name = dir.filePath(QStringLiteral("memoria.txt"));
        p.prompts.saveNames = {name};
        runDownload(p, 60000);
        QVERIFY2(p.prompts.messages.isEmpty(), qPrintable(p.prompts.messages.join(QLatin1Char('|'))));
        QCOMPARE(p.session().values().recordsReceived, records);
        QCOMPARE(fileBytes(name), expectedReport(memory, records));
    }

    // The save dialog cancelled: the download is in the history, and its report is saved from
    // there as the download would have written it.
    void cancelledSaveIsInTheHistory() {
        OwnArchive archive;
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = 40;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        const std::vector<std::string> memory = instrument.records();
        Program p(instrument);
        // no name given: the save dialog is cancelled
        runDownload(p, 60000, [&] { return !p.prompts.saveRequests.isEmpty(); });
        QCOMPARE(p.prompts.saveRequests.size(), 1);
        QVERIFY(p.prompts.messages.isEmpty());

        TFormHistorico& history = p.app.HistoryWindow();
        history.show();
        QCOMPARE(history.List().rowCount(), 1);
        QCOMPARE(history.List().At(0).received, 40);
        QCOMPARE(history.List().At(0).outcome, DownloadOutcome::Complete);
        const QString name = dir.filePath(QStringLiteral("depois.txt"));
        p.prompts.saveNames = {name};
        history.SalvarRelatorioClick();
        QCOMPARE(fileBytes(name), expectedReport(memory, 40));
        history.close();
    }

    // The line cut in the middle of the transfer: the time-out ends it and nothing is saved;
    // the history keeps the download with the records that arrived, and the log tells the
    // serial component's report of the lost line and the time-out.
    void lineCutMidTransfer() {
        OwnArchive archive;
        OwnLog log;
        sim::SimulatorConfig cfg;
        cfg.recordCount = 120;
        cfg.faults.cutAfterRecords = 30;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        const std::vector<std::string> memory = instrument.records();
        Program p(instrument);
        const QString timeout = texts::Timeout + QStringLiteral("\n\n") + texts::TimeoutRecordsKept.arg(30);
        runDownload(
            p, 5000, [&] { return p.prompts.messages.contains(timeout); },
            [&](ScriptedOperator& op) {
                // every record sent before the cut taken, so no late piece restarts the count
                if (op.await(QStringLiteral("30 records"), [&] { return p.session().values().recordsReceived == 30; },
                             20000))
                    p.hurryTimeout();
            });
        QCOMPARE(p.prompts.messages, QStringList{timeout});
        QVERIFY(p.prompts.saveRequests.isEmpty());
        QVERIFY(!p.port().Active());

        IArchiveStore* store = p.app.Archive().Store();
        QVERIFY(store);
        const auto list = store->Downloads({}, std::nullopt, 10);
        QVERIFY(list && list->size() == 1);
        QCOMPARE(list->first().outcome, DownloadOutcome::LineLost);
        QCOMPARE(list->first().announced, 120);
        const ArchiveResult<StoredDownload> d = store->Download(list->first().key);
        QVERIFY(d);
        QCOMPARE(d->log.records.size(), 30);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(d->log.records.at(i), QByteArray::fromStdString(memory.at(std::size_t(i))));
        QVERIFY(d->log.rawStream.contains(d->log.records.last()));

        // the worker's report of the vanished device, then the time-out that ended the transfer
        const QStringList lines = log.lines();
        const auto find = [&lines](const QString& pattern, qsizetype from) {
            const QRegularExpression re(pattern);
            for (qsizetype i = from; i < lines.size(); ++i)
                if (re.match(lines.at(i)).hasMatch())
                    return i;
            return qsizetype(-1);
        };
        const QString port = QRegularExpression::escape(p.port().CommPort());
        const qsizetype reported =
            find(QStringLiteral(" ERROR zora\\.serial 9[7-9]\\d\\d .*port %1\\]$").arg(port), 0);
        QVERIFY2(reported >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(find(QStringLiteral(" WARN zora\\.session TOUT .* on %1, .*\\(state 17\\)").arg(port),
                      reported) > reported,
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // A byte lost in the middle of a long stream costs the record it falls in, and a total
    // that does not match what is sent hides nothing: the report, the archive and the warning.
    void faultyInstrument_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("dropAt"); // -1: none
        QTest::addColumn<int>("lostRecord"); // 0-based; -1: none
        QTest::addColumn<QString>("warning");
        QTest::newRow("byte dropped mid-stream")
            << 300 << 300 << 10 + 150 * 29 + 5 << 150
            << QStringList{texts::CountMismatch.arg(300).arg(299), texts::MissingRecordsKept,
                           texts::DamagedPieces.arg(1)}
                   .join(QStringLiteral("\n\n"));
        QTest::newRow("40 announced, 50 sent")
            << 50 << 40 << -1 << -1
            << QStringList{texts::CountMismatch.arg(40).arg(50), texts::ExtraRecordsKept.arg(40).arg(50)}.join(
                   QStringLiteral("\n\n"));
    }
    void faultyInstrument() {
        QFETCH(int, records);
        QFETCH(int, announced);
        QFETCH(int, dropAt);
        QFETCH(int, lostRecord);
        QFETCH(QString, warning);
        OwnArchive archive;
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = std::size_t(records);
        cfg.leadIn = true;
        cfg.chunks = {1000, 7, 3001};
        if (announced != records)
            cfg.faults.announcedTotal = announced;
        if (dropAt >= 0)
            cfg.faults.dropByteAt = std::size_t(dropAt);
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        std::vector<std::string> intact = instrument.records();
        if (lostRecord >= 0)
            intact.erase(intact.begin() + lostRecord);
        Program p(instrument);
        const QString name = dir.filePath(QStringLiteral("memoria.txt"));
        p.prompts.saveNames = {name};
        runDownload(p, 60000, [&] { return !p.prompts.messages.isEmpty(); });
        QCOMPARE(p.prompts.messages, QStringList{warning});
        QCOMPARE(fileBytes(name), expectedReport(intact, announced));

        IArchiveStore* store = p.app.Archive().Store();
        QVERIFY(store);
        const auto list = store->Downloads({}, std::nullopt, 10);
        QVERIFY(list && list->size() == 1);
        QCOMPARE(list->first().announced, announced);
        const ArchiveResult<StoredDownload> d = store->Download(list->first().key);
        QVERIFY(d);
        QCOMPARE(d->log.records.size(), qsizetype(intact.size()));
        for (std::size_t i = 0; i < intact.size(); ++i)
            QCOMPARE(d->log.records.at(qsizetype(i)), QByteArray::fromStdString(intact.at(i)));
        if (lostRecord >= 0) {
            QCOMPARE(d->log.faults.size(), 1);
            QByteArray lost = QByteArray::fromStdString(instrument.records().at(std::size_t(lostRecord)));
            lost.remove(dropAt - 10 - lostRecord * 29, 1);
            QCOMPARE(d->log.faults.first().bytes, lost);
        } else {
            QVERIFY(d->log.faults.isEmpty());
        }
    }

    // The File menu prints the download that ended last in this run: as the archive keeps it,
    // with the SHA-256 of the report saved and its place there, or, when the archive could not
    // keep it, saying so. Printed, printed from the preview and saved as PDF alike.
    void lastDownloadPrinted_data() {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept") << true;
        QTest::newRow("archive unavailable") << false;
    }
    void lastDownloadPrinted() {
        QFETCH(bool, kept);
        OwnArchive archive;
        if (!kept) // a folder where the file should be: the archive cannot be used
            qputenv("ZORA_ARCHIVE", archive.dir.path().toLocal8Bit());
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = 40;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        Program p(instrument);
        QList<QAction*> items;
        for (const char* name : {"Imprimir1", "Visualizar1", "SalvarPdf1"})
            items << p.main().findChild<QAction*>(QLatin1String(name));
        QVERIFY(!items.contains(nullptr));
        QVERIFY(!items.first()->isEnabled());
        const QString report = dir.filePath(QStringLiteral("memoria.txt"));
        p.prompts.saveNames = {report};
        runDownload(p, 60000);
        QCOMPARE(p.prompts.messages.size(), kept ? 0 : 1); // an archive that fails is told once
        for (QAction* a : items)
            QVERIFY(a->isEnabled());
        QCOMPARE(items.first()->statusTip(), QStringLiteral("Imprime o relatório da última descarga"));

        const QStringList rows = reportRows(fileBytes(report));
        QCOMPARE(rows.size(), 40);
        const QString sha = QString::fromLatin1(
            QCryptographicHash::hash(fileBytes(report), QCryptographicHash::Sha256).toHex());
        const QStringList footer =
            kept ? QStringList{QStringLiteral("SHA-256 do relatório de texto: ") + sha,
                               QStringLiteral(
                                   "Histórico de descargas: descarga nº 1 do histórico deste computador")}
                 : QStringList{
                       QStringLiteral("Relatório de texto: sem registro, pois a descarga não foi guardada."),
                       QStringLiteral("Histórico de descargas: esta descarga não foi guardada.")};
        const QString computer = ComputerName().isEmpty() ? QStringLiteral("(desconhecido)") : ComputerName();
        const int told = int(p.prompts.messages.size());
        p.printer.printFromPreview = true;
        for (QAction* a : items) {
            const QString file = dir.filePath(a->objectName() + QStringLiteral(".pdf"));
            p.printer.file = file;
            p.prompts.saveNames = {file};
            a->trigger();
            QVERIFY2(QFile::exists(file), qPrintable(a->objectName()));
            const QStringList text = pdfText(file);
            QCOMPARE(rowsShown(text, rows), rows);
            const QString all = text.join(QLatin1Char(' ')).simplified();
            for (const QString& line : footer)
                QVERIFY2(all.contains(line), qPrintable(line + QStringLiteral("\n---\n") + all));
            QVERIFY2(all.contains(QStringLiteral("Computador: ") + computer), qPrintable(all));
        }
        QCOMPARE(p.prompts.messages.mid(told),
                 QStringList{QStringLiteral("O PDF foi salvo com o nome de : ") +
                             QDir::toNativeSeparators(dir.filePath(QStringLiteral("SalvarPdf1.pdf")))});
    }

    void unwritablePlaceIsSaid() {
        QTemporaryDir dir;
        sim::SimulatorConfig cfg;
        cfg.recordCount = 5;
        sim::Simulator instrument(cfg);
        QVERIFY(instrument.start());
        const std::vector<std::string> memory = instrument.records();
        Program p(instrument);
        const QString good = dir.filePath(QStringLiteral("ok.txt"));
        p.prompts.saveNames = {dir.filePath(QStringLiteral("nao/existe/x.txt")), good};
        runDownload(p, 30000);
        QCOMPARE(p.prompts.messages.size(), 1);
        QVERIFY(p.prompts.messages.first().contains(QStringLiteral("NÃO foi salvo")));
        QCOMPARE(fileBytes(good), expectedReport(memory, 5));
    }
};

QTEST_MAIN(TestDownloadWindows)
#include "test_downloadwindows.moc"
