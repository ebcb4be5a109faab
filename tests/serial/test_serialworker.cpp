// The worker against a real pseudo-terminal whose far end the test writes: how the received
// stream is cut into clusters and queued.

#include "pty.h"

#include "serial/serialport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

using namespace zora;
using namespace zora::test;

namespace {

// Takes clusters until `total` bytes came or the time is up.
QList<QByteArray> takeClusters(TSerialPort& port, qsizetype total, int timeoutMs) {
    QList<QByteArray> clusters;
    qsizetype got = 0;
    QElapsedTimer t;
    t.start();
    while (got < total && t.elapsed() < timeoutMs) {
        QTest::qWait(10);
        while (port.FirstClusterSize() >= 0) {
            clusters.append(port.TakeClusterText());
            got += clusters.last().size();
        }
    }
    return clusters;
}

QByteArray pattern(qsizetype n, char first = 'A') {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(first + i % 26);
    return b;
}

} // namespace

class TestSerialWorker : public QObject {
    Q_OBJECT

    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<TSerialPort> port;

private slots:
    void init() {
        pty = std::make_unique<PseudoTerminal>();
        QVERIFY(pty->IsValid());
        port = std::make_unique<TSerialPort>();
        port->SetCommPort(pty->SlavePath());
        port->SetActive(true);
        QVERIFY(port->Active());
    }
    void cleanup() {
        port.reset();
        pty.reset();
    }

    // The limit for 30 bytes is 283 ms from the last pass that saw the line quiet.
    void burstIsOneCluster() {
        const QByteArray reply = pattern(30);
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        QVERIFY(pty->Write(reply));
        QTRY_VERIFY_WITH_TIMEOUT(port->FirstClusterSize() >= 0, 5000);
        QVERIFY2(sinceWrite.elapsed() >= 150, qPrintable(QString::number(sinceWrite.elapsed())));
        QCOMPARE(port->FirstClusterSize(), 30);
        QCOMPARE(port->FirstClusterError(), 0);
        QCOMPARE(port->TakeClusterText(), reply);
        QTest::qWait(400);
        QCOMPARE(port->FirstClusterSize(), -1);
    }

    void pauseBetweenBursts_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("clusters");
        QTest::newRow("100 ms pause joins") << 100 << 1;
        QTest::newRow("500 ms pause splits") << 500 << 2;
    }
    void pauseBetweenBursts() {
        QFETCH(int, pauseMs);
        QFETCH(int, clusters);
        const QByteArray first = pattern(15, 'a');
        const QByteArray second = pattern(15, 'A');
        QVERIFY(pty->Write(first));
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        QVERIFY(pty->Write(second));
        const auto pause = std::chrono::steady_clock::now() - start;
        // 15 bytes close no earlier than 191 ms after the first burst
        if (clusters == 1 && pause > std::chrono::milliseconds(180))
            QSKIP("the machine stretched the pause past the cluster limit");

        const QList<QByteArray> got = takeClusters(*port, 30, 5000);
        QCOMPARE(got.size(), clusters);
        QCOMPARE(got.join(), first + second);
    }

    // 5000 bytes at 9600 baud: read once 3072 or more wait, the rest after the pause.
    void longStreamCutAtClusterSize() {
        const QByteArray stream = pattern(5000);
        bool written = false;
        std::thread far([&] { written = pty->WritePaced(stream, 960.0); });
        const QList<QByteArray> got = takeClusters(*port, stream.size(), 30000);
        far.join();
        QVERIFY(written);
        QCOMPARE(got.size(), 2);
        QVERIFY2(got[0].size() >= 3072, qPrintable(QString::number(got[0].size())));
        QCOMPARE(got.join(), stream);
    }

    void readRequest() {
        port->SetRTOExtraDelayTime(60000); // the pause rule alone would not close a cluster now
        port->SetReadRequest(true);
        QTest::qWait(300);
        QVERIFY(port->ReadRequest()); // nothing waiting: stays set
        QCOMPARE(port->FirstClusterSize(), -1);

        QVERIFY(pty->Write("0123456789"));
        QTRY_COMPARE(port->FirstClusterSize(), 10);
        QVERIFY(!port->ReadRequest());
        port->TakeClusterText();

        QVERIFY(pty->Write("abcde"));
        QTRY_COMPARE(port->CommStateInQueue(), 5u);
        QTest::qWait(200);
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
        QVERIFY(pty->Write("12345"));
        QTRY_COMPARE_WITH_TIMEOUT(port->FirstClusterSize(), 5, 5000);
        QTRY_COMPARE(clusterEvents.count(), events);
        QTest::qWait(100);
        QCOMPARE(clusterEvents.count(), events);
        QCOMPARE(port->TakeClusterText(), QByteArray("12345"));
    }

    void clustersInArrivalOrderWithZeroBytes() {
        port->SetRTOExtraDelayTime(60000);
        const QList<QByteArray> parts = {QByteArray("A\0B", 3), QByteArray("\0\0C\0", 4),
                                         QByteArray("\0", 1)};
        for (const QByteArray& part : parts) {
            QVERIFY(pty->Write(part));
            QTRY_COMPARE(port->CommStateInQueue(), quint32(part.size()));
            port->SetReadRequest(true);
            QTRY_VERIFY(!port->ReadRequest());
        }
        for (const QByteArray& part : parts) {
            QTRY_COMPARE(port->FirstClusterSize(), int(part.size()));
            QCOMPARE(port->TakeClusterText(), part);
        }
        QCOMPARE(port->FirstClusterSize(), -1);
    }
};

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "test_serialworker.moc"
