// A download whose line misbehaves, through the session controller, a scripted line and a real
// archive: whatever arrived is kept, the report is built from the announced total, and the
// operator is told what went wrong instead of a plain success.

#include "archive/downloadarchive.h"
#include "archive/history.h"
#include "archive/sqlitestore.h"
#include "archive_rig.h"
#include "records/testreport.h"
#include "session/texts.h"
#include "support/files.h"
#include "support/sessionrig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zora;
using namespace zora::test;

namespace {

struct Piece {
    QByteArray bytes;
    int lineErrors = 0;
};
using Pieces = QList<Piece>;

// Downloads kept in a fresh archive; the report saved as relatorio.txt.
struct Rig : SessionRig {
    Rig() {
        Start(std::make_unique<SqliteStore>(path("archive.sqlite")));
        prompts.saveNames = {path("relatorio.txt")};
    }
    // "D", its answer (the first piece), the record-count window's delay, then the rest, one
    // receive poll each; silence until the time-out when the end marker never came.
    void download(const Pieces& pieces) {
        startTransfer(pieces.first().bytes, pieces.first().lineErrors);
        for (qsizetype i = 1; i < pieces.size(); ++i)
            feed(pieces[i].bytes, pieces[i].lineErrors);
        timeOut();
    }
    std::optional<StoredDownload> stored() {
        const auto list = archive->Store()->Downloads(ArchiveFilter{}, std::nullopt, 10);
        if (!list || list->isEmpty())
            return std::nullopt;
        ArchiveResult<StoredDownload> d = archive->Store()->Download(list->first().key);
        return d ? std::optional(*d) : std::nullopt;
    }
    QByteArray report() { return fileBytes(path("relatorio.txt")); }
};

QList<QByteArray> records(int n) {
    QList<QByteArray> list;
    for (int i = 1; i <= n; ++i)
        list.append(wireRecord(i, "PN0123R"[i % 7], QByteArray::number(i * 7 % 500).rightJustified(4, '0')));
    return list;
}

QByteArray streamOf(const QList<QByteArray>& list) {
    QByteArray s = "\r\n:N000000";
    for (const QByteArray& r : list)
        s += r;
    return s + "FIM\r\n";
}

QByteArray total(int n) {
    return QByteArray::number(n).rightJustified(5, '0') + "\r\n";
}

// The report the program must write: the header the rig's instrument and clock give, and the
// records that reached it intact.
QByteArray expectedReport(const QList<QByteArray>& intact, int announced) {
    TestRecordTable table;
    for (int i = 0; i < intact.size(); ++i)
        table.StoreRecord(i + 1, intact.at(i));
    ReportHeader h{"SIMULAD", "000001", "V1.00", "H1.0", "12/12/2026", "09:05:07"};
    return BuildTestReport(h, table, announced);
}

QString join(const QStringList& parts) {
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

class TestTransferFaults : public QObject {
    Q_OBJECT

private slots:
    void faults_data() {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<int>("announced");
        QTest::addColumn<QList<QByteArray>>("intact");   // the records the archive and report hold
        QTest::addColumn<QList<int>>("faultLineErrors"); // one per damaged piece kept
        QTest::addColumn<bool>("reportWritten");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message"); // the one message that waits for OK, or empty

        const QList<QByteArray> fifty = records(50);
        const QByteArray stream = fifty.isEmpty() ? QByteArray() : streamOf(fifty);
        QList<QByteArray> without20 = fifty;
        without20.removeAt(19);
        const QString missing = texts::MissingRecordsKept;
        const QString damaged1 = texts::DamagedPieces.arg(1);

        QTest::newRow("announced more") << Pieces{{total(60)}, {stream}} << 60 << fifty << QList<int>{} << true
                                        << int(DownloadOutcome::FewerThanAnnounced)
                                        << join({texts::CountMismatch.arg(60).arg(50), missing});
        QTest::newRow("announced fewer") << Pieces{{total(40)}, {stream}} << 40 << fifty << QList<int>{} << true
                                         << int(DownloadOutcome::Complete)
                                         << join({texts::CountMismatch.arg(40).arg(50),
                                                  texts::ExtraRecordsKept.arg(40).arg(50)});
        QTest::newRow("announced zero") << Pieces{{total(0)}, {stream}} << 0 << fifty << QList<int>{} << true
                                        << int(DownloadOutcome::Complete)
                                        << join({texts::CountMismatch.arg(0).arg(50),
                                                 texts::ExtraRecordsKept.arg(0).arg(50)});

        // offset 583 lies inside record 20
        QByteArray dropped = stream;
        dropped.remove(583, 1);
        QByteArray inserted = stream;
        inserted.insert(583, 'x');
        QByteArray changed = stream;
        changed[10 + 20 * 29 - 2] = 'x'; // record 20's CR
        for (const auto& [name, bytes] : {std::pair{"byte dropped", dropped}, std::pair{"byte inserted", inserted},
                                          std::pair{"line end changed", changed}}) {
            // cut in clusters that do not follow the records
            const Pieces pieces{{total(50)}, {bytes.left(400)}, {bytes.mid(400, 300)}, {bytes.mid(700)}};
            QTest::newRow(name) << pieces << 50 << without20 << QList<int>{0} << true
                                << int(DownloadOutcome::FewerThanAnnounced)
                                << join({texts::CountMismatch.arg(50).arg(49), missing, damaged1});
        }

        QTest::newRow("total and stream in one cluster")
            << Pieces{{total(50) + stream}} << 50 << fifty << QList<int>{} << true << int(DownloadOutcome::Complete)
            << QString();
        QTest::newRow("total and stream begun in one cluster")
            << Pieces{{total(50) + stream.left(100)}, {stream.mid(100)}} << 50 << fifty << QList<int>{} << true
            << int(DownloadOutcome::Complete) << QString();

        const qsizetype cut = 10 + 20 * 29 + 12; // twenty records and part of the next
        QTest::newRow("cut mid-transfer")
            << Pieces{{total(50)}, {stream.left(300)}, {stream.mid(300, cut - 300)}} << 50 << fifty.mid(0, 20)
            << QList<int>{0} << false << int(DownloadOutcome::LineLost)
            << join({texts::Timeout, texts::TimeoutRecordsKept.arg(20)});
        QTest::newRow("line errors, then silence")
            << Pieces{{total(50)}, {stream.left(10 + 10 * 29)}, {stream.mid(10 + 10 * 29, 58), 2}} << 50
            << fifty.mid(0, 10) << QList<int>{2} << false << int(DownloadOutcome::LineLost)
            << join({texts::Timeout, texts::TimeoutRecordsKept.arg(10)});
        // the piece spoilt by the line repeats bytes that arrived intact before it
        QTest::newRow("line errors on bytes seen before")
            << Pieces{{total(50)}, {stream.left(10 + 10 * 29)}, {stream.mid(10, 20), 1}} << 50 << fifty.mid(0, 10)
            << QList<int>{1} << false << int(DownloadOutcome::LineLost)
            << join({texts::Timeout, texts::TimeoutRecordsKept.arg(10)});
    }

    void faults() {
        QFETCH(Pieces, pieces);
        QFETCH(int, announced);
        QFETCH(QList<QByteArray>, intact);
        QFETCH(QList<int>, faultLineErrors);
        QFETCH(bool, reportWritten);
        QFETCH(int, outcome);
        QFETCH(QString, message);

        Rig r;
        r.download(pieces);

        // the archive: every intact record, every damaged piece, the stream as it arrived
        const std::optional<StoredDownload> d = r.stored();
        QVERIFY(d);
        QCOMPARE(d->log.records, intact);
        QCOMPARE(int(d->log.outcome), outcome);
        QCOMPARE(d->log.announced, announced);
        QByteArray raw;
        for (const Piece& p : pieces)
            raw += p.bytes;
        QCOMPARE(d->log.totalAnswer + d->log.rawStream, raw);
        QCOMPARE(d->log.faults.size(), faultLineErrors.size());
        for (qsizetype i = 0; i < faultLineErrors.size(); ++i) {
            const StreamFault& f = d->log.faults.at(i);
            QCOMPARE(f.lineErrors, faultLineErrors.at(i));
            QVERIFY(!f.bytes.isEmpty());
            // kept where it stood, after the records before it, and made of bytes no intact
            // record holds
            QCOMPARE(d->log.rawStream.mid(f.streamOffset, f.bytes.size()), f.bytes);
            int before = 0;
            for (const QByteArray& rec : intact) {
                QVERIFY(!f.bytes.contains(rec));
                before += d->log.rawStream.indexOf(rec) < f.streamOffset;
            }
            QCOMPARE(f.recordsBefore, before);
        }
        // the stream as archived gives the same records again, as the report check rebuilds them
        QCOMPARE(StreamRecords(d->log), intact);

        // the report: built from the announced total over the intact records
        if (reportWritten) {
            QCOMPARE(r.report(), expectedReport(intact, announced));
            QCOMPARE(r.view.timedMessages.first(), texts::DataTransferred);
        } else {
            QVERIFY(r.prompts.saveRequests.isEmpty());
            QVERIFY(!r.port.Active());
        }
        QCOMPARE(r.prompts.messages, message.isEmpty() ? QStringList{} : QStringList{message});
    }

    // The warning comes after the closing messages, also when no report is saved.
    void warningFollowsClosingMessages() {
        Rig r;
        r.prompts.saveNames.clear();
        r.download({{total(3)}, {streamOf(records(4))}});
        QVERIFY(r.view.timedMessages.isEmpty());
        QCOMPARE(r.prompts.messages,
                 QStringList{join({texts::CountMismatch.arg(3).arg(4), texts::ExtraRecordsKept.arg(3).arg(4)})});
    }
};

QTEST_GUILESS_MAIN(TestTransferFaults)
#include "test_transferfaults.moc"
