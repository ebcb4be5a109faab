// The receive poll, the time-out tick and the record-count delay, against a scripted port.

#include "session/sessioncontroller.h"
#include "session/texts.h"
#include "support/fakes.h"
#include "support/sessiondriver.h"

#include <QTest>

using namespace zora;
using namespace zora::test;

namespace {

// Members are built in declaration order. The log comes first because port, view and prompts
// record into it, and the controller comes last because it is built from the other three.
struct Rig {
    EventLog log;
    FakeSerialLink port{&log};
    FakeSessionView view{&log};
    RecordingSeams prompts{&log};
    SessionController c{port, view, prompts.seams()};

    // Marks the port active, so polls and time-outs act as they would on an open session.
    Rig() {
        c.BeginCommunication();
        port.SetActive(true);
    }

    // a wait armed by its sender, with a counter that must be reset and a limit that may stay
    void awaiting(int state, int limit = 99, int counter = 3) {
        // The defaults 99 and 3 are non-zero, so a row can tell whether a handler kept the limit
        // (99 stays) or set its own, and whether it reset the count. Clearing sent and log
        // afterwards leaves only what the step under test does.
        armWait(c, state);
        passSeconds(c, counter, limit);
        port.sent.clear();
        log.clear();
    }
};

} // namespace

class TestSessionController : public QObject {
    Q_OBJECT

private slots:
    // Each row is one waiting state and the answer it gets. It lists the modal or timed message,
    // the state and limit left behind, whether the receive poll keeps running and any command sent
    // next. Set clock (5) answers "T", moves to 6 and sends "H" to read the clock back. Record
    // total (16) drops to 2 with the poll off, since the count delay arms the transfer later.
    void pollHandlesEachState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("timedMessage");
        QTest::addColumn<int>("nextState");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("rxEnabled");
        QTest::addColumn<QByteArrayList>("sent");

        const QString none;
        QTest::newRow("identify") << 1 << QByteArray("ABCDEFG    123456abcde vwxyz\r\n") << none << none << 2
                                  << 120 << false << QByteArrayList{};
        QTest::newRow("password") << 2 << QByteArray("\r") << none << none << 2 << 99 << true
                                  << QByteArrayList{};
        QTest::newRow("erase") << 4 << QByteArray("A") << none << texts::MemoryErased << 4 << 60 << false
                               << QByteArrayList{};
        QTest::newRow("set clock") << 5 << QByteArray("T") << texts::ClockSet << none << 6 << 40 << true
                                   << QByteArrayList{"H"};
        QTest::newRow("read clock") << 6 << QByteArray("09:05 03/03/31") << none << none << 6 << 60 << false
                                    << QByteArrayList{};
        QTest::newRow("new password")
            << 7 << QByteArray("U") << texts::PasswordChanged << none << 7 << 40 << false << QByteArrayList{};
        QTest::newRow("record total")
            << 16 << QByteArray("00042\r\n") << none << none << 2 << 99 << false << QByteArrayList{};
        QTest::newRow("operator name") << 27 << QByteArray("N") << texts::OperatorNameWritten << none << 27
                                       << 100 << false << QByteArrayList{};
        QTest::newRow("toggle display") << 31 << QByteArray("M") << texts::ValueDisplayToggled << none << 31
                                        << 60 << false << QByteArrayList{};
    }
    // In every row the counter is 0 after the answer, the time-out timer keeps running and the
    // answer queue ends empty.
    void pollHandlesEachState() {
        QFETCH(int, state);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        QFETCH(QString, timedMessage);
        QFETCH(int, nextState);
        QFETCH(int, limit);
        QFETCH(bool, rxEnabled);
        QFETCH(QByteArrayList, sent);

        Rig r;
        r.awaiting(state);
        r.port.queueAnswer(answer);
        r.c.TimerRXTimer();
        // Modal messages are shown only after the poll returns, so events must be processed before
        // the messages are compared.
        QCoreApplication::processEvents();

        QCOMPARE(r.c.values().tickCounter, 0);
        QCOMPARE(stateOf(r.c), nextState);
        QCOMPARE(r.c.values().tickLimit, limit);
        QCOMPARE(r.c.TimerRX().isActive(), rxEnabled);
        QVERIFY(r.c.Timertout().isActive()); // an idle communication still times out
        QCOMPARE(r.prompts.messages, message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(r.view.timedMessages, timedMessage.isEmpty() ? QStringList{} : QStringList{timedMessage});
        QCOMPARE(r.port.sent, sent);
        QCOMPARE(r.port.FirstClusterSize(), -1);
    }

    // Answers that also update windows. The identification is labelled on the view, and its kept
    // hardware is cut to four characters. The password answer marks acceptance and closes its
    // window once. The clock answer fills both clocks. Arming state 27 fills the padded name
    // buffer, and the "N" answer empties it after telling the view.
    void pollSideEffectsOnWindows() {
        {
            Rig r;
            r.awaiting(1);
            r.port.queueAnswer("ABCDEFG    123456abcde vwxyz");
            r.c.TimerRXTimer();
            QCOMPARE(r.view.shownIdentification.model,
                     QStringLiteral("Modelo ......................: ABCDEFG"));
            QCOMPARE(r.c.identification().hardware, QByteArray("vwxy"));
        }
        {
            Rig r;
            r.awaiting(2);
            r.port.queueAnswer("\r");
            r.c.TimerRXTimer();
            QVERIFY(r.c.values().passwordAccepted);
            QCOMPARE(r.view.passwordClosed, 1);
        }
        {
            Rig r;
            r.awaiting(6);
            r.port.queueAnswer("09:05 03/03/31");
            r.c.TimerRXTimer();
            QCOMPARE(r.view.deviceClock, QStringLiteral("09:05 03/03/31"));
            QVERIFY(r.view.pcClock.startsWith(QStringLiteral("09:05   ")));
        }
        {
            Rig r;
            r.awaiting(27);
            QCOMPARE(r.c.values().operatorNameBuffer, QByteArray("Ana             "));
            r.port.queueAnswer("N");
            r.c.TimerRXTimer();
            QCOMPARE(r.view.operatorNameWritten, 1);
            QVERIFY(r.c.values().operatorNameBuffer.isEmpty());
        }
    }

    // With nothing queued the poll leaves counter, limit and timer as they were; only an answer
    // resets the count.
    void pollWithNothingQueuedChangesNothing() {
        Rig r;
        r.awaiting(6, 40, 3);
        r.c.TimerRXTimer();
        QCOMPARE(r.c.values().tickCounter, 3);
        QCOMPARE(r.c.values().tickLimit, 40);
        QVERIFY(r.c.TimerRX().isActive());
        QVERIFY(r.view.deviceClock.isEmpty());
    }

    // An empty cluster at the head used to block every later answer until the time-out.
    void emptyClusterAtHeadIsDropped() {
        // Empty clusters ahead of the answer are skipped within one poll, so "M" is handled at
        // once and the queue ends empty.
        Rig r;
        r.awaiting(31);
        r.port.queueAnswer("");
        r.port.queueAnswer("");
        r.port.queueAnswer("M");
        r.c.TimerRXTimer();
        QCOMPARE(r.prompts.messages, QStringList{texts::ValueDisplayToggled});
        QCOMPARE(r.port.FirstClusterSize(), -1);
    }

    // A row fires when the counter reaches the limit: 0 plus 4 ticks reaches 4, 398 plus 2 reaches
    // 400, and 39 ticks of 40 stay short. A count that starts past the limit (10 over 4) never
    // fires, even after 30 more ticks.
    void timeout_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("startCount");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<bool>("fires");
        QTest::addColumn<int>("identificationClosed");
        QTest::addColumn<int>("passwordClosed");

        QTest::newRow("identify at limit") << 1 << 4 << 0 << 4 << true << 1 << 0;
        QTest::newRow("password at limit") << 2 << 4 << 0 << 4 << true << 0 << 1;
        QTest::newRow("erase at limit") << 4 << 400 << 398 << 2 << true << 0 << 0;
        QTest::newRow("one tick short") << 6 << 40 << 0 << 39 << false << 0 << 0;
        QTest::newRow("limit below the count") << 2 << 4 << 10 << 30 << false << 0 << 0;
    }
    void timeout() {
        QFETCH(int, state);
        QFETCH(int, limit);
        QFETCH(int, startCount);
        QFETCH(int, ticks);
        QFETCH(bool, fires);
        QFETCH(int, identificationClosed);
        QFETCH(int, passwordClosed);

        Rig r;
        r.awaiting(state, limit, startCount);
        QVERIFY(r.c.ChainGoesOn());
        r.view.ShowProgressWindow();
        for (int i = 0; i < ticks; ++i)
            r.c.TimertoutTimer();

        QCOMPARE(r.view.identificationClosed, identificationClosed);
        QCOMPARE(r.view.passwordClosed, passwordClosed);
        // A time-out stops the start chain only while waiting for identification (1) or the
        // password (2); other waits fire without stopping it.
        QCOMPARE(r.c.ChainGoesOn(), !(fires && (state == 1 || state == 2)));
        // When the wait fires, the session is ended: the Timeout message, "Q" sent, the port
        // inactive, both timers stopped and the progress window closed.
        if (fires) {
            QCOMPARE(r.prompts.messages, QStringList{texts::Timeout});
            QCOMPARE(r.port.sent, QByteArrayList{"Q"});
            QVERIFY(!r.port.Active());
            QVERIFY(!r.c.TimerRX().isActive());
            QVERIFY(!r.c.Timertout().isActive());
            QVERIFY(!r.view.progressOpen);
        } else {
            QVERIFY(r.prompts.messages.isEmpty());
            QVERIFY(r.port.Active());
            QVERIFY(r.port.sent.isEmpty());
        }
    }

    // After the clock is set, "H" goes out and its answer is handled while the message
    // " Relógio acertado ! " is still open.
    void clockAnswerIsHandledUnderTheOpenMessage() {
        Rig r;
        r.awaiting(5, 40);
        QString clockWhileOpen;
        // Stands in for the open ClockSet message and runs a nested poll while it is shown, which
        // reads the "H" answer.
        r.prompts.onMessage = [&](const QString& text) {
            if (text != texts::ClockSet)
                return;
            r.port.queueAnswer("10:11 04/03/31");
            r.c.TimerRXTimer(); // the poll nested in the modal message
            clockWhileOpen = r.view.deviceClock;
        };
        r.port.queueAnswer("T");
        r.c.TimerRXTimer();
        QCOMPARE(r.port.sent, QByteArrayList{"H"});
        QVERIFY(r.prompts.messages.isEmpty()); // shown once the poll has returned
        // Showing the deferred ClockSet message runs the nested poll. Afterwards only the one "H"
        // has gone out and the read-clock state holds with the poll off.
        QCoreApplication::processEvents();
        QCOMPARE(clockWhileOpen, QStringLiteral("10:11 04/03/31"));
        QCOMPARE(r.port.sent, QByteArrayList{"H"});
        QCOMPARE(stateOf(r.c), 6);
        QCOMPARE(r.c.values().tickLimit, 60);
        QVERIFY(!r.c.TimerRX().isActive());
    }

    // The count delay does nothing until a record total has been taken. After the total (42 shown,
    // progress 10), the third tick arms the transfer. That moves to 17, resets the counter from 2,
    // keeps limit 4, sets progress to 30 and starts both timers. Once another wait is armed, later
    // ticks leave it alone.
    void recordCountArmsTransferOnThirdTickOnce() {
        Rig r;
        for (int i = 0; i < 5; ++i)
            r.c.TimernumeroTimer(); // never activated: nothing
        QCOMPARE(stateOf(r.c), 0);

        r.awaiting(16, 4);
        r.port.queueAnswer("00042 trailing bytes");
        r.c.TimerRXTimer();
        QCOMPARE(r.c.values().recordTotal, 42);
        QCOMPARE(r.view.recordCountText, QStringLiteral("42"));
        QCOMPARE(r.view.progress, 10);

        passSeconds(r.c, 2, r.c.values().tickLimit);
        QCOMPARE(r.c.values().tickCounter, 2);
        r.c.TimernumeroTimer();
        r.c.TimernumeroTimer();
        QCOMPARE(stateOf(r.c), 2);
        QVERIFY(!r.c.TimerRX().isActive());
        r.c.TimernumeroTimer();
        QCOMPARE(stateOf(r.c), 17);
        QCOMPARE(r.c.values().tickLimit, 4);
        QCOMPARE(r.c.values().tickCounter, 0);
        QCOMPARE(r.view.progress, 30);
        QVERIFY(r.c.TimerRX().isActive());
        QVERIFY(r.c.Timertout().isActive());

        r.c.SendPassword("1"); // another wait armed before the next ticks
        for (int i = 0; i < 10; ++i)
            r.c.TimernumeroTimer();
        QCOMPARE(stateOf(r.c), 2);
    }

    // Five non-digits cannot be a record total: the download stops and says so.
    void badRecordTotalStopsTheDownload() {
        // "0x042" has a non-digit among its five characters, so no total is taken. The message is
        // shown, progress closes, and later count ticks never arm the transfer: the state stays 2
        // with the poll off.
        Rig r;
        r.awaiting(16, 4);
        r.view.ShowProgressWindow();
        r.port.queueAnswer("0x042");
        r.c.TimerRXTimer();
        QCOMPARE(r.prompts.messages, QStringList{texts::BadRecordTotal});
        QVERIFY(!r.view.progressOpen);
        for (int i = 0; i < 5; ++i)
            r.c.TimernumeroTimer();
        QCOMPARE(stateOf(r.c), 2);
        QVERIFY(!r.c.TimerRX().isActive());
    }

    // "Q" leaves before the port closes; the rest of the session is put away without a word.
    void endSessionSendsQThenCloses() {
        Rig r;
        r.awaiting(6);
        r.view.ShowProgressWindow();
        r.log.clear();
        r.c.EndSession();
        // The log proves the order: "Q" is sent while the port is still open, then it closes.
        QCOMPARE(r.log, (QStringList{"send:Q", "close"}));
        QVERIFY(!r.c.TimerRX().isActive());
        QVERIFY(!r.c.Timertout().isActive());
        QVERIFY(!r.view.progressOpen);
        QVERIFY(r.prompts.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionController)
#include "test_sessioncontroller.moc"
