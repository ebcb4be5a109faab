// The serial port component over a device that fails on demand: the reports of failures no
// pseudo-terminal can cause, each once, through the real component and its worker.

#include "reports.h"
#include "scripteddevice.h"

#include "serial/serialport.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <functional>

using namespace zora;
using namespace zora::test;

using Script = std::function<void(DeviceScript&)>;
// Lets a script function be a QTest data column, so each row carries its own change to the device.
Q_DECLARE_METATYPE(Script)

class TestSerialFailures : public QObject {
    Q_OBJECT

    std::shared_ptr<DeviceScript> script;
    // Rebuilt for every test by init and torn down by cleanup, so no script or report carries over
    // between rows.
    std::unique_ptr<TSerialPort> port;
    std::unique_ptr<ReportLog> log;

    // Opens the port on the scripted device; the script is set before the worker's first pass.
    void open(const Script& set, bool readRequest) {
        script->Set(set);
        port->SetReadRequest(readRequest);
        port->SetActive(true);
        QVERIFY(port->Active());
        log->all.clear(); // the opening's own messages
    }
    // Waits for n passes counted from now. QTRY_VERIFY keeps the event loop turning while it
    // polls, up to its default timeout.
    void waitPasses(int n) {
        const auto target = port->WorkerPasses() + std::uint64_t(n);
        QTRY_VERIFY(port->WorkerPasses() >= target);
    }

private slots:
    void init() {
        script = std::make_shared<DeviceScript>();
        port = std::make_unique<TSerialPort>();
        port->SetDeviceFactory(ScriptedDevice::Factory(script));
        port->SetRTOExtraDelayTime(60000); // only a read request closes a cluster
        log = std::make_unique<ReportLog>(*port);
    }
    void cleanup() {
        log.reset();
        port.reset();
        script.reset();
    }

    void reportedOnce_data() {
        QTest::addColumn<Script>("set");
        QTest::addColumn<bool>("readRequest");
        QTest::addColumn<quint32>("place");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("msg");
        // The platform's code for a cancelled operation, expected only in the aborted-read row.
        const quint32 aborted = serialdev::ErrorAborted();
        const QString overlapped = QStringLiteral("Error getting Overlappedresult");
        QTest::newRow("a wait fails") << Script([](DeviceScript& s) { s.waitFails = EIO; }) << false << 9913u
                                      << quint32(EIO) << overlapped;
        // readPends makes StartRead return Pending, so the failing wait meets an outstanding read
        // and is reported at 9911 instead of 9913.
        QTest::newRow("a wait fails with a read pending") << Script([](DeviceScript& s) {
            s.incoming = "abc";
            s.readPends = true;
            s.waitFails = EIO;
        }) << true << 9911u << quint32(EIO) << overlapped;
        QTest::newRow("a read fails") << Script([](DeviceScript& s) {
            s.incoming = "abc";
            s.readFails = EIO;
        }) << true << 9804u << quint32(EIO)
                                      << QStringLiteral("Error reading Data");
        QTest::newRow("the line state cannot be read")
            << Script([](DeviceScript& s) { s.lineStatusFails = EIO; }) << false << 9803u << quint32(EIO)
            << QStringLiteral("Error ClearCommError");
        QTest::newRow("the modem lines cannot be read")
            << Script([](DeviceScript& s) { s.modemStatusFails = EIO; }) << false << 9905u << quint32(EIO)
            << QStringLiteral("Error getting ModemStatus");
        QTest::newRow("an event wait cannot start")
            << Script([](DeviceScript& s) { s.eventWaitFails = EIO; }) << false << 9907u << quint32(EIO)
            << QStringLiteral("Error calling WaitCommEvent");
        // The read stays pending and then ends as a failure with the abort code. It is reported at
        // 9907, the same place as a failed event-wait start, but with its own message.
        QTest::newRow("a pending read is aborted") << Script([](DeviceScript& s) {
            s.incoming = "abc";
            s.readPends = true;
            s.pendingReadEnd = serialdev::Io::Failed;
            s.pendingReadError = serialdev::ErrorAborted();
        }) << true << 9907u << aborted << QStringLiteral("Error read aborted");
        QTest::newRow("a pending read fails") << Script([](DeviceScript& s) {
            s.incoming = "abc";
            s.readPends = true;
            s.pendingReadEnd = serialdev::Io::Failed;
            s.pendingReadError = EIO;
        }) << true << 9908u << quint32(EIO) << overlapped;
    }
    void reportedOnce() {
        QFETCH(Script, set);
        QFETCH(bool, readRequest);
        QFETCH(quint32, place);
        QFETCH(quint32, code);
        QFETCH(QString, msg);
        open(set, readRequest);
        // QTRY, because the report reaches the log through the event loop after the worker emits
        // it.
        QTRY_VERIFY(log->Find(place));
        QCOMPARE(log->Find(place)->code, code);
        QCOMPARE(log->Find(place)->msg, msg);
        QCOMPARE(log->Find(place)->noise, quint8(0));
        // the worker goes on: no repeat, nothing queued from a failed read, the port still open
        waitPasses(3);
        // Delivers any report the three passes emitted before the count, so a repeat would be
        // seen.
        QCoreApplication::processEvents();
        QCOMPARE(log->all.size(), 1);
        QCOMPARE(port->FirstClusterSize(), -1);
        QVERIFY(port->Active());
    }

    // A read that ends later still delivers its bytes as one cluster.
    void pendingReadDeliversItsCluster() {
        QSignalSpy clusters(port.get(), &TSerialPort::OnRxClusterEvent);
        open(
            [](DeviceScript& s) {
                // A NUL in the middle, with an explicit length of 3, shows the bytes are passed on
                // by count and are not cut at the zero.
                s.incoming = QByteArray("a\0c", 3);
                s.readPends = true;
            },
            true);
        // The bytes left `incoming` when the read started. ReadResult later reports their count,
        // 3.
        QTRY_COMPARE(port->FirstClusterSize(), 3);
        QCOMPARE(port->TakeClusterText(), QByteArray("a\0c", 3));
        QTRY_COMPARE(clusters.count(), 1);
        QVERIFY(log->all.isEmpty());
    }

    // A write that started and then failed ends the send with a report and its event.
    void writeFailsAfterItStarted() {
        open(
            [](DeviceScript& s) {
                // StartWrite returns Pending once, and then the first WriteResult fails with EIO.
                s.writePends = true;
                s.writeResultFails = EIO;
            },
            false);
        QSignalSpy done(port.get(), &TSerialPort::OnWriteDone);
        port->SendText("E");
        // True right after SendText, while the write is still pending in the worker.
        QVERIFY(port->SendInProgress());
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(!port->SendInProgress());
        // Exactly one report, at 9702, the place for a failed write result.
        QCOMPARE(log->Places(), QList<quint32>{9702});
        QCOMPARE(log->all[0].code, quint32(EIO));
        QCOMPARE(log->all[0].msg, QStringLiteral("Error getting Overlapped Result"));
    }
};

QTEST_GUILESS_MAIN(TestSerialFailures)
#include "test_serialfailures.moc"
