// The worker against a real pseudo-terminal whose far end the test writes: how the received
// stream is cut into clusters and queued. The cluster rule's clock is moved by hand, so each
// pause is exactly what the test makes it.

#include "pty.h"

#include "serial/serialport.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace zora;
using namespace zora::test;

namespace {

class ManualTicks final : public ITickSource {
public:
    std::uint64_t NowMs() const override { return now_; }
    void Advance(std::uint64_t ms) { now_ += ms; }

private:
    std::atomic<std::uint64_t> now_{1'000'000};
};

QByteArray pattern(qsizetype n, char first = 'A') {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(first + i % 26);
    return b;
}

} // namespace

class TestSerialWorker : public QObject {
    Q_OBJECT

    ManualTicks ticks;
    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<TSerialPort> port;

    // Until the worker made a whole pass after this call: it has seen the line and the clock.
    void settle() {
        const auto target = port->WorkerPasses() + 2;
        QTRY_VERIFY(port->WorkerPasses() >= target);
        QCoreApplication::processEvents();
    }
    // Writes bytes and waits until the worker has seen `waiting` bytes in all.
    void arrive(const QByteArray& bytes, quint32 waiting) {
        QVERIFY(pty->Write(bytes));
        QTRY_COMPARE(port->CommStateInQueue(), waiting);
        settle();
    }
    QList<QByteArray> takeAll() {
        QList<QByteArray> clusters;
        while (port->FirstClusterSize() >= 0)
            clusters.append(port->TakeClusterText());
        return clusters;
    }

private slots:
    void init() {
        pty = std::make_unique<PseudoTerminal>();
        QVERIFY(pty->IsValid());
        port = std::make_unique<TSerialPort>();
        port->SetTickSource(&ticks);
        port->SetCommPort(pty->SlavePath());
        port->SetActive(true);
        QVERIFY(port->Active());
        // the worker started on the steady clock: a look at the quiet line moves it onto ours
        settle();
    }
    void cleanup() {
        port.reset();
        pty.reset();
    }

    // The limit for 30 bytes is 30 x 1.1 + 250 = 283 ms of quiet: reaching it is not enough.
    void burstIsOneCluster() {
        const QByteArray reply = pattern(30);
        arrive(reply, 30);
        ticks.Advance(283);
        settle();
        QCOMPARE(port->FirstClusterSize(), -1);
        ticks.Advance(1);
        QTRY_COMPARE(port->FirstClusterSize(), 30);
        QCOMPARE(port->FirstClusterError(), 0);
        QCOMPARE(port->TakeClusterText(), reply);
        ticks.Advance(1000);
        settle();
        QCOMPARE(port->FirstClusterSize(), -1);
    }

    // 15 bytes close after 266.5 ms of quiet.
    void pauseBetweenBursts_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("clusters");
        QTest::newRow("100 ms pause joins") << 100 << 1;
        QTest::newRow("266 ms pause joins") << 266 << 1;
        QTest::newRow("267 ms pause splits") << 267 << 2;
        QTest::newRow("500 ms pause splits") << 500 << 2;
    }
    void pauseBetweenBursts() {
        QFETCH(int, pauseMs);
        QFETCH(int, clusters);
        const QByteArray first = pattern(15, 'a');
        const QByteArray second = pattern(15, 'A');
        arrive(first, 15);
        ticks.Advance(std::uint64_t(pauseMs));
        settle();
        arrive(second, clusters == 1 ? 30 : 15);
        ticks.Advance(1000);
        QTRY_VERIFY(port->FirstClusterSize() >= 0);
        settle();
        const QList<QByteArray> got = takeAll();
        QCOMPARE(got.size(), clusters);
        QCOMPARE(got.join(), first + second);
    }

    // However quiet the clock, a cluster is read once ClusterSize bytes wait; the rest after
    // the pause.
    void longStreamCutAtClusterSize() {
        const QByteArray stream = pattern(5000);
        arrive(stream.left(3071), 3071);
        QCOMPARE(port->FirstClusterSize(), -1);
        QVERIFY(pty->Write(stream.mid(3071, 1)));
        QTRY_COMPARE(port->FirstClusterSize(), 3072);
        arrive(stream.mid(3072), quint32(5000 - 3072));
        QCOMPARE(takeAll(), QList<QByteArray>{stream.left(3072)});
        ticks.Advance(1928 * 11 / 10 + 251);
        QTRY_COMPARE(port->FirstClusterSize(), 5000 - 3072);
        QCOMPARE(port->TakeClusterText(), stream.mid(3072));
    }

    void readRequest() {
        port->SetReadRequest(true);
        settle();
        QVERIFY(port->ReadRequest()); // nothing waiting: stays set
        QCOMPARE(port->FirstClusterSize(), -1);

        QVERIFY(pty->Write("0123456789"));
        QTRY_COMPARE(port->FirstClusterSize(), 10);
        QVERIFY(!port->ReadRequest());
        port->TakeClusterText();

        arrive("abcde", 5);
        QCOMPARE(port->FirstClusterSize(), -1);
        port->SetReadRequest(true);
        QTRY_COMPARE(port->FirstClusterSize(), 5);
        QVERIFY(!port->ReadRequest());
        QCOMPARE(port->TakeClusterText(), QByteArray("abcde"));
    }

    void quietModeStillQueues_data() {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("events");
        QTest::newRow("quiet") << true << 0;
        QTest::newRow("not quiet") << false << 1;
    }
    void quietModeStillQueues() {
        QFETCH(bool, quiet);
        QFETCH(int, events);
        QSignalSpy clusterEvents(port.get(), &TSerialPort::OnRxClusterEvent);
        port->SetThreadQuietMode(quiet);
        arrive("12345", 5);
        ticks.Advance(1000);
        QTRY_COMPARE(port->FirstClusterSize(), 5);
        QTRY_COMPARE(clusterEvents.count(), events);
        settle();
        QCOMPARE(clusterEvents.count(), events);
        QCOMPARE(port->TakeClusterText(), QByteArray("12345"));
    }

    void clustersInArrivalOrderWithZeroBytes() {
        const QList<QByteArray> parts = {QByteArray("A\0B", 3), QByteArray("\0\0C\0", 4),
                                         QByteArray("\0", 1)};
        for (const QByteArray& part : parts) {
            arrive(part, quint32(part.size()));
            port->SetReadRequest(true);
            QTRY_VERIFY(!port->ReadRequest());
        }
        QCOMPARE(takeAll(), parts);
    }
};

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "test_serialworker.moc"
