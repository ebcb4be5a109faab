// A download through the receive poll: record count, record transfer, report file.

#include "session/texts.h"
#include "support/files.h"
#include "support/sessiondriver.h"
#include "support/sessionrig.h"

#include <QDir>
#include <QTest>

using namespace zora;
using namespace zora::test;

namespace {

// The controller identified and ready for a download; nothing kept in an archive.
struct Rig : SessionRig {
    Rig() { Start(); }
};

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void downloadWritesTheReport() {
        Rig r;
        r.prompts.saveNames = {r.path("relatorio.txt")};
        QByteArray stream;
        stream += "\r\n:N000000"; // the 10-character lead-in before the first record
        stream += wireRecord(1, 'P', "0000") + wireRecord(2, '1', "0123") + wireRecord(3, 'R', "0000");
        stream += "FIM\r\n";
        r.startTransfer("00003\r\n");
        QCOMPARE(stateOf(r.c), 17);
        // clusters that end inside records and inside the lead-in
        r.feed(stream.left(3));
        r.feed(stream.mid(3, 40));
        r.feed(stream.mid(43, 31));
        r.feed(stream.mid(74));

        QCOMPARE(r.c.values().recordsReceived, 3);
        QVERIFY(!r.port.readRequest); // later answers are clustered by their pauses again
        QCOMPARE(r.prompts.saveRequests.size(), 1);
        QCOMPARE(r.prompts.saveRequests.first().title, QStringLiteral("Salvar arquivo"));
        QCOMPARE(r.prompts.saveRequests.first().defaultExtension, QStringLiteral(".TXT"));
        const QByteArray written = fileBytes(r.path("relatorio.txt"));
        QCOMPARE(written, r.expectedReport(3));
        QVERIFY(written.contains("Equip. Mod.: SIMULAD     Num. Serie: 000001    \r\n"));
        QCOMPARE(r.view.timedMessages,
                 (QStringList{texts::DataTransferred, texts::FileSavedAs + r.path("relatorio.txt")}));
        QCOMPARE(r.view.progressSteps, (QList<int>{0, 10, 30, 60, 60, 60, 60, 100}));
        QVERIFY(!r.view.progressOpen);
        QVERIFY(!r.c.TimerRX().isActive());
        QCOMPARE(r.c.values().tickLimit, 40);
        QCOMPARE(r.c.values().tickCounter, 0);
        QVERIFY(r.prompts.messages.isEmpty());
    }

    // Each piece of the stream resets the count: the time-out measures silence, not length.
    void longTransferDoesNotTimeOut() {
        Rig r;
        r.prompts.saveNames = {r.path("longo.txt")};
        r.startTransfer("00020");
        for (int i = 1; i <= 20; ++i) {
            QVERIFY(r.port.readRequest); // what arrives is read at every pass of the worker
            r.feed(wireRecord(i, 'N', "0000"));
            for (int t = 0; t < 3; ++t)
                r.c.TimertoutTimer();
        }
        r.feed("FIM\r\n");
        QVERIFY(r.prompts.messages.isEmpty());
        QCOMPARE(r.c.values().recordsReceived, 20);
        QVERIFY(QFile::exists(r.path("longo.txt")));
    }

    // An empty memory ends at the end piece and is reported, not taken for silence.
    void emptyMemoryIsReported() {
        Rig r;
        r.prompts.saveNames = {r.path("vazio.txt")};
        r.startTransfer("00000\r\n");
        r.feed("FIM\r\n");
        QVERIFY(r.prompts.messages.isEmpty());
        const QByteArray written = fileBytes(r.path("vazio.txt"));
        QVERIFY(written.contains("total de testes: 0\r\n"));
        QCOMPARE(written, r.expectedReport(0));
    }

    void pieceWithLineErrorsStaysQueued() {
        Rig r;
        r.startTransfer("00001");
        r.port.queueAnswer(wireRecord(1, 'N', "0000"), 4);
        r.c.TimerRXTimer();
        QCOMPARE(r.port.FirstClusterSize(), 29);
        for (int t = 0; t < 4; ++t)
            r.c.TimertoutTimer();
        QCOMPARE(r.prompts.messages, QStringList{texts::Timeout});
        QVERIFY(!r.port.Active());
    }

    // A report that cannot be written is not announced as saved; the operator picks again.
    void unwritableReportIsSaidAndAskedAgain() {
        Rig r;
        r.prompts.saveNames = {r.path("missing/folder/rel.txt"), r.path("rel.txt")};
        r.startTransfer("00001");
        r.feed(wireRecord(1, '2', "0340") + "FIM\r\n");
        QCOMPARE(r.prompts.messages.size(), 1);
        QVERIFY(r.prompts.messages.first().startsWith(QStringLiteral(" O arquivo de leitura NÃO foi salvo")));
        QCOMPARE(r.prompts.saveRequests.size(), 2);
        QCOMPARE(r.view.timedMessages.last(), texts::FileSavedAs + r.path("rel.txt"));
        QCOMPARE(fileBytes(r.path("rel.txt")), r.expectedReport(1));
    }

    void cancelledSaveWritesNothing() {
        Rig r;
        r.startTransfer("00001");
        r.feed(wireRecord(1, '2', "0340") + "FIM\r\n");
        QCOMPARE(r.prompts.saveRequests.size(), 1);
        QVERIFY(r.prompts.messages.isEmpty());
        QVERIFY(r.view.timedMessages.isEmpty());
        QVERIFY(r.view.progressOpen);
        QCOMPARE(r.c.values().tickLimit, 600);
        QVERIFY(QDir(r.dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
