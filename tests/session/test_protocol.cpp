// The bytes each sender puts on the line, how it arms its wait, and the texts it forms.

#include "commands/sessioncommands.h"
#include "records/recordframer.h"
#include "session/protocol.h"
#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "support/fakes.h"
#include "support/sessiondriver.h"
#ifdef ZORA_HAVE_SIMULATOR
#include "support/simulated_download.h"
#endif

#include <QTest>

using namespace zora;
using namespace zora::test;

// Lets a QTest column hold a callable, so each row of the sender table carries a lambda that calls
// one controller sender.
Q_DECLARE_METATYPE(std::function<void(SessionController&)>)
using Sender = std::function<void(SessionController&)>;

class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    // Each row gives four things: one sender, the state it must leave, the tick limit it must arm,
    // and the exact event log it makes. Download also shows the progress window before its "D"
    // goes out.
    void senders_data() {
        QTest::addColumn<Sender>("send");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("log");

        // A command that carries a value goes out as the command, a 200 pause, the value and
        // another 200 pause, so it logs four events instead of one.
        auto two = [&](const QString& cmd, const QString& value) {
            return QStringList{"send:" + cmd, "sleep:200", "send:" + value, "sleep:200"};
        };
        QTest::newRow("identify") << Sender([](auto& c) { c.RequestIdentification(); }) << 1 << 4
                                  << QStringList{"send:E"};
        QTest::newRow("password of one character")
            << Sender([](auto& c) { c.SendPassword("7"); }) << 2 << 4 << QStringList{"send:7"};
        QTest::newRow("erase") << Sender([](auto& c) { c.SendEraseMemory(); }) << 4 << 400
                               << QStringList{"send:A"};
        QTest::newRow("read clock") << Sender([](auto& c) { c.SendReadClock(); }) << 6 << 40
                                    << QStringList{"send:H"};
        QTest::newRow("toggle display")
            << Sender([](auto& c) { c.SendToggleDisplay(); }) << 31 << 4 << QStringList{"send:M"};
        // The value has the hhmmddMMyyyy layout that the clockText rows check.
        QTest::newRow("set clock") << Sender([](auto& c) { c.SendSetClock(); }) << 5 << 40
                                   << two("T0", "090503032031");
        QTest::newRow("new password")
            << Sender([](auto& c) { c.SendNewPassword("1234"); }) << 7 << 40 << two("U0", "1234");
        QTest::newRow("operator name") << Sender([](auto& c) { c.SendOperatorName("Ana             "); })
                                       << 27 << 120 << two("N0", "Ana             ");
        QTest::newRow("download") << Sender([](auto& c) { c.RequestDownload(); }) << 16 << 4
                                  << QStringList{"progress:show", "send:D"};
    }
    // A sender must start a clean wait whatever came before. It clears the reply, resets the
    // counter to 0, sets its own limit, starts both timers and leaves no cluster in the port's
    // queue.
    void senders() {
        QFETCH(Sender, send);
        QFETCH(int, state);
        QFETCH(int, limit);
        QFETCH(QStringList, log);

        EventLog events;
        FakeSerialLink port(&events);
        FakeSessionView view(&events);
        RecordingSeams prompts(&events);
        SessionController c(port, view, prompts.seams());
        port.SetActive(true);
        // an earlier answer in the reply buffer and a count that has run
        c.SendEraseMemory();
        port.queueAnswer("left over");
        c.TimerRXTimer();
        // Sets the counter to 7 under a limit of 60, so the zero checked below proves the sender
        // resets the count.
        passSeconds(c, 7, 60);
        QCOMPARE(c.values().reply, QByteArray("left over"));
        // Clearing here keeps the set-up's sends out of the log compared below.
        events.clear();
        // a late piece of an earlier answer must not pass for the answer to this command
        port.queueAnswer("\r\n");

        send(c);

        QCOMPARE(events, log);
        QCOMPARE(stateOf(c), state);
        QCOMPARE(c.values().tickLimit, limit);
        QCOMPARE(c.values().tickCounter, 0);
        QVERIFY(c.values().reply.isEmpty());
        // The "\r\n" queued before the send is gone, so the sender drops pending input rather than
        // leaving it for the next poll.
        QCOMPARE(port.FirstClusterSize(), -1);
        QVERIFY(c.TimerRX().isActive());
        QVERIFY(c.Timertout().isActive());
    }

    // The text is hour, minute, day, month and four-digit year, each zero-padded, with a 24-hour
    // clock. Seconds are dropped: the 59 in the morning row does not appear.
    void clockText_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("morning") << QDateTime(QDate(2031, 3, 3), QTime(9, 5, 59))
                                 << QByteArray("090503032031");
        QTest::newRow("afternoon, 24-hour")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59)) << QByteArray("235931122026");
        QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << QByteArray("000001012027");
    }
    void clockText() {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, text);
        QCOMPARE(BuildClockText(now), text);
    }

    // Names are padded with blanks to exactly 16 characters, and longer ones are cut at 16.
    // Leading and inner blanks stay. For example "Joaquim Jose da Silva" keeps its first 16
    // characters, "Joaquim Jose da ".
    void operatorName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("padded");
        QTest::newRow("three letters") << "Ana"
                                       << "Ana             ";
        QTest::newRow("empty") << ""
                               << "                ";
        QTest::newRow("sixteen") << "Maria da Conceic"
                                 << "Maria da Conceic";
        QTest::newRow("inner blanks kept") << " A  B"
                                           << " A  B           ";
        QTest::newRow("longer is cut") << "Joaquim Jose da Silva"
                                       << "Joaquim Jose da ";
    }
    void operatorName() {
        QFETCH(QString, typed);
        QFETCH(QString, padded);
        QCOMPARE(PadOperatorName(typed), padded);
    }

    // Fields come from fixed positions: model 0–6, serial 11–16, software 17–21 and hardware from
    // 23. The shown hardware label takes the rest ("vwxyz"), while the kept value holds at most
    // four characters ("vwxy"). A short or empty reply gives short or empty fields, not a failure.
    void identification_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QByteArrayList>("kept");
        QTest::newRow("28 characters") << QByteArray("ABCDEFG....123456abcde.vwxyz")
                                       << QStringList{"ABCDEFG", "123456", "abcde", "vwxyz"}
                                       << QByteArrayList{"ABCDEFG", "123456", "abcde", "vwxy"};
        QTest::newRow("20 characters")
            << QByteArray("ABCDEFG....123456abc") << QStringList{"ABCDEFG", "123456", "abc", ""}
            << QByteArrayList{"ABCDEFG", "123456", "abc", ""};
        QTest::newRow("nothing yet") << QByteArray() << QStringList{"", "", "", ""}
                                     << QByteArrayList{"", "", "", ""};
    }
    void identification() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, labels);
        QFETCH(QByteArrayList, kept);
        const IdentificationView v = CutIdentification(reply);
        QCOMPARE(v.model, "Modelo ......................: " + labels[0]);
        QCOMPARE(v.serial, "Numero de Série ...........: " + labels[1]);
        QCOMPARE(v.software, "Software versão ...........: " + labels[2]);
        QCOMPARE(v.hardware, "Hardware versão ..........: " + labels[3]);
        QCOMPARE((QByteArrayList{v.kept.model, v.kept.serial, v.kept.software, v.kept.hardware}), kept);
    }

    // Only the first five characters count, and all five must be digits; anything after them, such
    // as "\r\n" or "F", is ignored. A non-digit or fewer than five characters gives no value,
    // which value_or turns into -1.
    void recordTotal_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("total"); // -1: not a total
        QTest::newRow("42") << QByteArray("00042\r\n") << 42;
        QTest::newRow("zero") << QByteArray("00000") << 0;
        QTest::newRow("five digits") << QByteArray("99999F") << 99999;
        QTest::newRow("letters") << QByteArray("ABCDE") << -1;
        QTest::newRow("blank inside") << QByteArray("00 42") << -1;
        QTest::newRow("short") << QByteArray("0042") << -1;
    }
    void recordTotal() {
        QFETCH(QByteArray, reply);
        QFETCH(int, total);
        QCOMPARE(ParseRecordTotal(reply).value_or(-1), total);
    }

    // The stream is what follows the first CR at or after the five total characters, so the LF
    // after it is kept. In "0\r002\rX" the CR at index 1 is skipped and the one at index 5 ends
    // the total, leaving "X". Without a CR the stream is empty.
    void streamAfterTotal_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("total alone") << QByteArray("00042\r\n") << QByteArray("\n");
        QTest::newRow("records after CR LF") << QByteArray("00002\r\n00001 1") << QByteArray("\n00001 1");
        QTest::newRow("text before the CR is the total's")
            << QByteArray("00002 TESTES\r\n0") << QByteArray("\n0");
        QTest::newRow("a CR among the digits is not the line end")
            << QByteArray("0\r002\rX") << QByteArray("X");
        QTest::newRow("no line end") << QByteArray("00002") << QByteArray();
    }
    void streamAfterTotal() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, stream);
        QCOMPARE(RecordStreamAfterTotal(reply), stream);
    }

#ifdef ZORA_HAVE_SIMULATOR
    // An instrument that does not pause after its total: the total and the stream in one
    // cluster, the stream framed from the bytes after the total's CR.
    void totalAndStreamInOneCluster_data() {
        QTest::addColumn<bool>("leadIn");
        QTest::newRow("records") << false;
        QTest::newRow("lead-in and records") << true;
    }
    // Parsing the total works on the whole cluster, since only its first five characters count.
    // Framing the bytes after the total's CR must then give all 25 records, none damaged, and see
    // the end, with or without the lead-in.
    void totalAndStreamInOneCluster() {
        QFETCH(bool, leadIn);
        const auto d = simulatedDownload(31, 25, leadIn);
        const QByteArray cluster = d.totalAnswer + d.stream;
        QCOMPARE(ParseRecordTotal(cluster).value_or(-1), 25);
        RecordFramer framer;
        framer.Reset();
        const RecordFramer::Result r = framer.Feed(RecordStreamAfterTotal(cluster));
        QCOMPARE(r.records, d.records);
        QVERIFY(r.damaged.isEmpty());
        QVERIFY(r.endSeen);
    }
#endif

    // Opening the port sends the identify command at once, and the chain goes on without a
    // message.
    void startCommunication() {
        EventLog events;
        FakeSerialLink port(&events);
        FakeSessionView view;
        RecordingSeams prompts;
        SessionController c(port, view, prompts.seams());
        c.BeginCommunication();
        QVERIFY(c.StartCommunication(QStringLiteral("/dev/ttyUSB0")));
        // The open is logged before the send, so "E" goes out only on an opened port.
        QCOMPARE(events, (QStringList{"open:/dev/ttyUSB0", "send:E"}));
        // Line settings: 9600 baud, 8 data bits, and 0 recorded for stop bits, parity and flow.
        QCOMPARE(port.baudRate, 9600u);
        QCOMPARE(port.dataBits, 8);
        QCOMPARE(port.stopBits, 0);
        QCOMPARE(port.parity, 0);
        QCOMPARE(port.flow, 0);
        QVERIFY(c.ChainGoesOn());
        QVERIFY(prompts.messages.isEmpty());
    }

    // A port that does not open is said at once and stops the start chain.
    void portThatDoesNotOpen() {
        FakeSerialLink port;
        port.opens = false;
        FakeSessionView view;
        RecordingSeams prompts;
        SessionController c(port, view, prompts.seams());
        c.BeginCommunication();
        QVERIFY(!c.StartCommunication(QStringLiteral("COM1")));
        QCOMPARE(prompts.messages, QStringList{texts::InvalidPort});
        QVERIFY(!c.ChainGoesOn());
        QVERIFY(!c.TimerRX().isActive());
        QVERIFY(!c.Timertout().isActive());

        // A second chain on the port that did not open: PrepareDownload fails too and adds a
        // second message. Nothing is ever sent and the port stays inactive.
        c.BeginCommunication();
        QVERIFY(!c.PrepareDownload());
        QCOMPARE(prompts.messages.size(), 2);
        QVERIFY(!c.ChainGoesOn());
        QVERIFY(!port.Active());
        QVERIFY(port.sent.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
