// The serial port component: properties and setter rules, opening and closing a real
// pseudo-terminal, sending, the failure reports and what happens when the far end goes away.

#include "pty.h"
#include "reports.h"

#include "serial/serialport.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/ioctl.h>

#include <cerrno>
#include <memory>
#include <thread>

using namespace zora;
using namespace zora::test;

namespace {

// Spins without running the main thread's events, so that a hand-over of the worker stays
// blocked; true once done() holds.
template <typename F> bool spinWithoutEvents(F done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // Polls every 5 ms with a plain sleep rather than QTest::qWait, which would process events;
    // returns false once more than timeoutMs has passed without done() holding.
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// Each test starts from init() with a fresh pseudo-terminal and a closed component; cleanup()
// destroys them again.
class TestSerialPort : public QObject {
    Q_OBJECT

    // the far end of the line, and the component under test (closed until open())
    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<TSerialPort> port;

    // Activates the component on the terminal's slave side. A failing QVERIFY here returns only
    // from this helper: the failure is recorded, but the calling test goes on.
    void open() {
        port->SetCommPort(pty->SlavePath());
        port->SetActive(true);
        QVERIFY(port->Active());
    }

private slots:
    void init() {
        pty = std::make_unique<PseudoTerminal>();
        QVERIFY(pty->IsValid());
        port = std::make_unique<TSerialPort>();
    }
    void cleanup() {
        // The component is reset before the terminal, so it lets go of the slave device while that
        // device still exists.
        port.reset();
        pty.reset();
    }

    void defaults_data() {
        // Each row names a property read through the meta-object, its default as a number
        // (booleans as 0 or 1), and whether IsStored reports it at that default.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<bool>("stored");
        auto row = [](const char* name, qlonglong value, bool stored) {
            QTest::newRow(name) << QByteArray(name) << value << stored;
        };
        row("Active", 0, false);
        // ComHandle's closed value is all ones in 32 bits; a failed open and a close leave the
        // same value.
        row("ComHandle", 0xFFFFFFFFll, false);
        row("BaudRate", 9600, false);
        row("ParityType", 0, false);
        row("ParityErrorChar", 0, false);
        row("ParityErrorReplacement", 0, false);
        row("StopBits", 0, false);
        row("DataBits", 8, false);
        row("XONChar", 17, false);
        row("XOFFChar", 19, false);
        row("XONLimDiv", 33, false);
        row("XOFFLimDiv", 33, false);
        row("FlowControl", 0, false);
        row("StripNullChars", 0, false);
        row("EventChar", 0, false);
        // 1100 is also the delay charDelayFollowsBaudRate expects between 9600 and 14400 baud, so
        // it agrees with the 9600 BaudRate default.
        row("RTOCharDelayTime", 1100, false);
        row("RTOExtraDelayTime", 250, false);
        row("ClusterSize", 3072, false);
        row("RxQueueSize", 4096, false);
        row("TxQueueSize", 4096, false);
        row("WTOCharDelayTime", 1100, false);
        row("WTOExtraDelayTime", 250, false);
        row("XTOAuto", 1, false);
        row("RTSState", 1, false);
        row("DTRState", 1, false);
        row("BREAKState", 0, false);
        row("CTSState", 0, false);
        row("DSRState", 0, false);
        row("RLSDState", 0, false);
        row("RingState", 0, false);
        row("ErrorNoise", 255, true); // its streaming default is 2
        row("ReadRequest", 0, false);
        row("SendInProgress", 0, false);
        row("CommError", 0, false);
        row("CommStateFlags", 0, false);
        row("CommStateInQueue", 0, false);
        row("CommStateOutQueue", 0, false);
        row("ModemState", 0, false);
        row("CommEvent", 0, false);
        row("WrittenBytes", 0, false);
        row("ThreadQuietMode", 0, false);
    }
    void defaults() {
        QFETCH(QByteArray, property);
        QFETCH(qlonglong, value);
        QFETCH(bool, stored);
        // property() gives an invalid QVariant for a name the meta-object lacks, so QVERIFY2 names
        // the missing property before any value is compared.
        const QVariant v = port->property(property.constData());
        QVERIFY2(v.isValid(), property.constData());
        QCOMPARE(v.toLongLong(), value);
        QCOMPARE(port->IsStored(property.constData()), stored);
    }

    void commPortDefaultAndAlwaysStored() {
        // CommPort counts as stored even at its default. Other properties are stored only when
        // they differ from their streaming default: ErrorNoise 2 is not stored, while BaudRate
        // 19200 is.
        QCOMPARE(port->CommPort(), QStringLiteral("COM2"));
        QVERIFY(port->IsStored("CommPort"));
        port->SetErrorNoise(2);
        QVERIFY(!port->IsStored("ErrorNoise"));
        port->SetBaudRate(19200);
        QVERIFY(port->IsStored("BaudRate"));
    }

    void emptyQueue() {
        // With nothing received, the cluster queue answers -1 for both size and error, and an
        // empty text.
        QCOMPARE(port->FirstClusterSize(), -1);
        QCOMPARE(port->FirstClusterError(), -1);
        QVERIFY(port->TakeClusterText().isEmpty());
    }

    void charDelayFollowsBaudRate_data() {
        // 9599 and 10000 sit on either side of 9600 and get different delays, so the step in the
        // table falls at 9600. Rates below 110 give 1100, and everything from 256000 up to the
        // largest uint keeps 43.
        QTest::addColumn<uint>("baud");
        QTest::addColumn<uint>("delay");
        QTest::newRow("below the table") << 100u << 1100u;
        QTest::newRow("first row") << 110u << 100000u;
        QTest::newRow("between 4800 and 9600") << 9599u << 2300u;
        QTest::newRow("between 9600 and 14400") << 10000u << 1100u;
        QTest::newRow("14400") << 14400u << 760u;
        QTest::newRow("19200") << 19200u << 570u;
        QTest::newRow("256000") << 256000u << 43u;
        QTest::newRow("above the table") << 1000000u << 43u;
        QTest::newRow("largest rate") << 0xFFFFFFFFu << 43u;
    }
    void charDelayFollowsBaudRate() {
        QFETCH(uint, baud);
        QFETCH(uint, delay);
        // XTOAuto is on by default, so a rate change recomputes both the read and the write
        // character delay.
        port->SetBaudRate(baud);
        QCOMPARE(port->RTOCharDelayTime(), delay);
        QCOMPARE(port->WTOCharDelayTime(), delay);
    }

    void charDelayWaitsForXTOAuto() {
        // With XTOAuto off, the rate change leaves the delay at 1100. Turning XTOAuto back on
        // recomputes both delays from the rate already set: 570 for 19200.
        port->SetXTOAuto(false);
        port->SetBaudRate(19200);
        QCOMPARE(port->RTOCharDelayTime(), 1100u);
        port->SetXTOAuto(true);
        QCOMPARE(port->RTOCharDelayTime(), 570u);
        QCOMPARE(port->WTOCharDelayTime(), 570u);
    }

    void limDivAbove100_data() {
        QTest::addColumn<bool>("xon");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("warning");
        // Values up to 100 are kept without a report. Above 100 the setter stores 100 and reports
        // a warning.
        QTest::newRow("XON 150") << true << 150 << 100 << "Warning XOnLimDef set to 100";
        QTest::newRow("XOFF 255") << false << 255 << 100 << "Warning XOffLimDef set to 100";
        QTest::newRow("XON 100") << true << 100 << 100 << "";
        QTest::newRow("XOFF 0") << false << 0 << 0 << "";
    }
    void limDivAbove100() {
        QFETCH(bool, xon);
        QFETCH(int, asked);
        QFETCH(int, stored);
        QFETCH(QString, warning);
        ReportLog log(*port);
        if (xon)
            port->SetXONLimDiv(std::uint8_t(asked));
        else
            port->SetXOFFLimDiv(std::uint8_t(asked));
        QCOMPARE(int(xon ? port->XONLimDiv() : port->XOFFLimDiv()), stored);
        if (warning.isEmpty()) {
            QVERIFY(log.all.isEmpty());
            return;
        }
        // The single report carries place 100, the refused value as its code, and noise 1, the
        // warning level.
        QCOMPARE(log.all.size(), 1);
        QCOMPARE(log.all[0].place, 100u);
        QCOMPARE(log.all[0].code, quint32(asked));
        QCOMPARE(log.all[0].noise, quint8(1));
        QCOMPARE(log.all[0].msg, warning);
    }

    // One warning (noise 1), one message (noise 2) and one error (noise 0) per run.
    void errorNoiseFilters_data() {
        QTest::addColumn<int>("noise");
        QTest::addColumn<QList<quint32>>("places");
        // A report passes only when its noise is at or below ErrorNoise. 0 keeps the open error at
        // 112; 1 adds the warning at 100; 2 and above add the message at 110.
        QTest::newRow("errors only") << 0 << QList<quint32>{112};
        QTest::newRow("errors and warnings") << 1 << QList<quint32>{100, 112};
        QTest::newRow("everything") << 2 << QList<quint32>{100, 110, 112};
        QTest::newRow("everything, 255") << 255 << QList<quint32>{100, 110, 112};
    }
    void errorNoiseFilters() {
        QFETCH(int, noise);
        QFETCH(QList<quint32>, places);
        ReportLog log(*port);
        port->SetErrorNoise(std::uint8_t(noise));
        // XONLimDiv 150 produces the warning. The failed activation on a missing device then
        // produces the message and the error.
        port->SetXONLimDiv(150);
        port->SetCommPort(QStringLiteral("/dev/zora-no-such-port"));
        port->SetActive(true);
        QCOMPARE(log.Places(), places);
    }

    void missingDeviceThenSend() {
        ReportLog log(*port);
        port->SetCommPort(QStringLiteral("/dev/zora-no-such-port"));
        port->SetActive(true);
        QVERIFY(!port->Active());
        // A failed open leaves the handle at its closed value.
        QCOMPARE(port->ComHandle(), 0xFFFFFFFFu);
        // Place 110 is the message and 112 the error. The error carries errno from the open:
        // ENOENT for a missing path.
        QCOMPARE(log.Places(), (QList<quint32>{110, 112}));
        QCOMPARE(log.all[1].code, quint32(ENOENT));
        QCOMPARE(log.all[1].msg, QStringLiteral("Error reopening Port"));
        log.all.clear();
        // Sending while closed reports place 903 as an error (noise 0) and counts no written
        // bytes.
        port->SendText("E");
        QCOMPARE(log.Places(), QList<quint32>{903});
        QCOMPARE(log.all[0].noise, quint8(0));
        QCOMPARE(port->WrittenBytes(), 0u);
    }

    // A path names a device only when it is a terminal.
    void plainFileIsNoPort() {
        ReportLog log(*port);
        // /dev/null exists but is not a terminal. The component refuses it with exactly one report
        // at place 112.
        port->SetCommPort(QStringLiteral("/dev/null"));
        port->SetActive(true);
        QVERIFY(!port->Active());
        QCOMPARE(log.Count(112), 1);
    }

    void secondOpenOfAnOpenDeviceFails() {
        TSerialPort first;
        first.SetCommPort(pty->SlavePath());
        first.SetActive(true);
        QVERIFY(first.Active());

        // While the first component holds the device, a second one is refused with EBUSY at place
        // 112. Once the first closes, the same second component opens it.
        TSerialPort second;
        ReportLog log(second);
        second.SetCommPort(pty->SlavePath());
        second.SetActive(true);
        QVERIFY(!second.Active());
        QVERIFY(log.Find(112));
        QCOMPARE(log.Find(112)->code, quint32(EBUSY));

        first.SetActive(false);
        second.SetActive(true);
        QVERIFY(second.Active());
    }

    void commPortCutTo79Characters() {
        QTemporaryDir dir(QStringLiteral("/tmp/zs-XXXXXX"));
        QVERIFY(dir.isValid());
        QString link = dir.path() + QLatin1Char('/');
        // Pads with 'L' so the whole path, directory and slash included, is exactly 79 characters.
        link += QString(79 - link.size(), QLatin1Char('L'));
        QCOMPARE(link.size(), 79);
        QVERIFY(QFile::link(pty->SlavePath(), link));

        // The suffix falls beyond the 79-character cut, so the name still resolves to the link and
        // from there to the terminal.
        port->SetCommPort(link + QStringLiteral("-ignored"));
        port->SetActive(true);
        QVERIFY(port->Active());
        port->SendText("ok");
        QCOMPARE(pty->ReadAvailable(2000), QByteArray("ok"));
    }

    void sendText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("writeDone");
        // writeDone is the number of OnWriteDone signals expected: none for empty text.
        QTest::newRow("empty text sends nothing") << QByteArray() << 0;
        QTest::newRow("command") << QByteArray("E") << 1;
        // The explicit length keeps the zero byte that a C string would end at, so every byte,
        // including the high ones, must pass unchanged.
        QTest::newRow("zero bytes and high bytes kept") << QByteArray("T0\0\xE7\xFF", 5) << 1;
    }
    void sendText() {
        QFETCH(QByteArray, text);
        QFETCH(int, writeDone);
        open();
        ReportLog log(*port);
        QSignalSpy done(port.get(), &TSerialPort::OnWriteDone);

        port->SendText(text);
        // Empty text waits only 200 ms, since nothing should arrive. WrittenBytes must equal
        // exactly the number of bytes handed in.
        QCOMPARE(pty->ReadAvailable(text.isEmpty() ? 200 : 2000), text);
        QCOMPARE(done.count(), writeDone);
        QCOMPARE(port->WrittenBytes(), quint32(text.size()));
        QVERIFY(log.all.isEmpty());
    }

    // What was handed over before the close still leaves the machine: the instrument's
    // end-of-communication command is sent just before the port is closed.
    void lastCommandSurvivesTheClose() {
        port->SetCommPort(pty->SlavePath());
        QByteArray expected;
        // Twenty open, send and close rounds in a row. All twenty Q bytes must arrive, so a close
        // must not drop a send made just before it.
        for (int round = 0; round < 20; ++round) {
            port->SetActive(true);
            QVERIFY(port->Active());
            port->SendText("Q");
            port->SetActive(false);
            expected += 'Q';
        }
        QCOMPARE(pty->ReadAvailable(2000), expected);
    }

    void lineSettingsWhileOpen_data() {
        QTest::addColumn<uint>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<bool>("accepted");
        // a pseudo-terminal keeps 8 bits without parity whatever it is asked
        QTest::newRow("9600 8N1") << 9600u << 8 << 0 << 0 << true;
        QTest::newRow("115200 8N2") << 115200u << 8 << 0 << 2 << true;
        // 14400 and 256000 have no standard termios speed constant, yet they are accepted without
        // any report.
        QTest::newRow("14400, no classic constant") << 14400u << 8 << 0 << 0 << true;
        QTest::newRow("256000, no classic constant") << 256000u << 8 << 0 << 0 << true;
        // Nine data bits or parity code 5 are refused with EINVAL at place 802.
        QTest::newRow("9 data bits refused") << 9600u << 9 << 0 << 0 << false;
        QTest::newRow("parity code 5 refused") << 9600u << 8 << 5 << 0 << false;
    }
    void lineSettingsWhileOpen() {
        QFETCH(uint, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(bool, accepted);
        port->SetCommPort(pty->SlavePath());
        // Opens at 1200 so the final check can tell that the new rate reached the device.
        port->SetBaudRate(1200);
        port->SetActive(true);
        QVERIFY(port->Active());
        ReportLog log(*port);
        // ErrorNoise 0 keeps only errors in the log, so an accepted row must leave it empty.
        port->SetErrorNoise(0);

        port->SetBaudRate(baud);
        port->SetDataBits(std::uint8_t(dataBits));
        port->SetParityType(std::uint8_t(parity));
        port->SetStopBits(std::uint8_t(stopBits));
        if (!accepted) {
            QVERIFY(log.Count(802) >= 1);
            QCOMPARE(log.Find(802)->code, quint32(EINVAL));
            return;
        }
        QCOMPARE(log.Places(), QList<quint32>{});
        termios t{};
        // Reads the slave's settings back: 8 data bits, CSTOPB only when stop bits are nonzero, no
        // hardware flow, non-canonical input with VMIN 1.
        QVERIFY(pty->SlaveSettings(t));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(bool(t.c_cflag & CSTOPB), stopBits != 0);
        QVERIFY(!(t.c_cflag & CRTSCTS));
        QVERIFY(!(t.c_lflag & ICANON));
        QCOMPARE(int(t.c_cc[VMIN]), 1);
        // 9600 is the only row whose exact speed constant is checked; the other rows are only
        // checked for having moved off 1200.
        if (baud == 9600)
            QCOMPARE(cfgetospeed(&t), speed_t(B9600));
        QVERIFY(cfgetospeed(&t) != speed_t(B1200)); // moved off the speed it opened with
    }

    // What a pseudo-terminal ignores (parity, stop bits, hardware flow, modem lines, break)
    // needs a real line: ZORA_SERIAL_ADAPTER names one, for example /dev/ttyUSB0.
    void realAdapter_data() {
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::addColumn<uint>("cflag"); // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
        // Parity codes as the rows use them: 0 none, 1 odd, 2 even, 3 mark. Stop bits 2 sets
        // CSTOPB.
        QTest::newRow("8N1") << 8 << 0 << 0 << int(FlowNone) << uint(CS8);
        QTest::newRow("7E1") << 7 << 2 << 0 << int(FlowNone) << uint(CS7 | PARENB);
        QTest::newRow("8O2") << 8 << 1 << 2 << int(FlowNone) << uint(CS8 | PARENB | PARODD | CSTOPB);
        QTest::newRow("8 mark 1") << 8 << 3 << 0 << int(FlowNone) << uint(CS8 | PARENB | PARODD | CMSPAR);
        QTest::newRow("8N1 RTS/CTS") << 8 << 0 << 0 << int(FlowRtsCts) << uint(CS8 | CRTSCTS);
    }
    void realAdapter() {
        const QByteArray device = qgetenv("ZORA_SERIAL_ADAPTER");
        // Without the variable every row is skipped rather than failed.
        if (device.isEmpty())
            QSKIP("no serial adapter named in ZORA_SERIAL_ADAPTER");
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        QFETCH(uint, cflag);
        // opened before the component takes the device for itself: it watches the settings
        const int watch = ::open(device.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY2(watch >= 0, device.constData());
        // The guard closes the watching descriptor on every exit, a failed QVERIFY included.
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        ReportLog log(*port);
        port->SetErrorNoise(0);
        port->SetCommPort(QString::fromLocal8Bit(device));
        port->SetDataBits(std::uint8_t(dataBits));
        port->SetParityType(std::uint8_t(parity));
        port->SetStopBits(std::uint8_t(stopBits));
        port->SetFlowControl(flow);
        port->SetActive(true);
        QVERIFY(port->Active());
        termios t{};
        QCOMPARE(::tcgetattr(watch, &t), 0);
        QCOMPARE(uint(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)), cflag);

        port->SetRTSState(false);
        port->SetDTRState(false);
        port->SetBREAKState(true);
        port->SetBREAKState(false);
        // Line and break requests are applied on the worker, so the test waits three further
        // passes before reading the modem lines through the watch descriptor.
        const auto target = port->WorkerPasses() + 3;
        QTRY_VERIFY(port->WorkerPasses() >= target);
        int lines = 0;
        QCOMPARE(::ioctl(watch, TIOCMGET, &lines), 0);
        QVERIFY(!(lines & (TIOCM_RTS | TIOCM_DTR)));
        port->SetActive(false);
        // With ErrorNoise 0, an empty log means no error during the open, the line changes or the
        // close.
        QCOMPARE(log.Places(), QList<quint32>{});
    }

    // Each line event is handed to the main thread as the component's own event.
    void lineEventsReachTheMainThread() {
        port->SetCommPort(pty->SlavePath());
        // 'X' is the event character, so receiving it raises the event-character event as well as
        // the plain receive event.
        port->SetEventChar('X');
        port->SetActive(true);
        QVERIFY(port->Active());
        QStringList raised;
        auto record = [&](auto signal, const char* name) {
            connect(port.get(), signal, this, [&raised, name] { raised << QLatin1String(name); });
        };
        record(&TSerialPort::OnRxCharEvent, "rxchar");
        record(&TSerialPort::OnRxEventCharEvent, "eventchar");
        record(&TSerialPort::OnCommEvent, "comm");
        record(&TSerialPort::OnCommStat, "stat");
        record(&TSerialPort::OnTxQueueEmptyEvent, "txempty");

        // Expected: rxchar before the first comm, a comm after eventchar, stat as well, and no
        // txempty because nothing has been sent.
        QVERIFY(pty->Write("abX"));
        QTRY_VERIFY(raised.contains(QLatin1String("eventchar")));
        QTRY_VERIFY(raised.lastIndexOf(QLatin1String("comm")) > raised.indexOf(QLatin1String("eventchar")));
        QVERIFY(raised.contains(QLatin1String("rxchar")));
        QVERIFY(raised.contains(QLatin1String("stat")));
        QVERIFY2(raised.indexOf(QLatin1String("comm")) > raised.indexOf(QLatin1String("rxchar")),
                 qPrintable(raised.join(QLatin1Char(','))));
        QVERIFY(!raised.contains(QLatin1String("txempty")));

        // Sending raises the transmit-queue-empty event. The three received bytes, abX, meanwhile
        // become one cluster of size 3.
        port->SendText("E");
        QTRY_VERIFY(raised.contains(QLatin1String("txempty")));
        QTRY_COMPARE(port->FirstClusterSize(), 3);
    }

    // The far end reads nothing, so a large block stays pending until its time-out.
    void sendWhileSendInProgress() {
        open();
        // With XTOAuto off, the write delays stay as set, so the time-out no longer follows the
        // baud rate.
        port->SetXTOAuto(false);
        port->SetWTOCharDelayTime(1);
        port->SetWTOExtraDelayTime(300);
        ReportLog log(*port);
        QSignalSpy done(port.get(), &TSerialPort::OnWriteDone);

        // One MiB is more than the terminal takes in while the far end reads nothing, so the send
        // is still in progress when the next call comes.
        const QByteArray block(1 << 20, 'x');
        port->SendText(block);
        QVERIFY(port->SendInProgress());
        // A send while another is in progress is refused at place 901 with noise 2, a message.
        port->SendText("E");
        QCOMPARE(log.Places(), QList<quint32>{901});
        QCOMPARE(log.all[0].noise, quint8(2));

        // After the time-out the send ends partly done: one OnWriteDone, some but not all bytes
        // written, and one report at 9701.
        QTRY_VERIFY_WITH_TIMEOUT(!port->SendInProgress(), 20000);
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(port->WrittenBytes() > 0);
        QVERIFY(port->WrittenBytes() < quint32(block.size()));
        QCOMPARE(log.Count(9701), 1);
    }

    void commPortChangeWhileOpenReopens() {
        PseudoTerminal b;
        QVERIFY(b.IsValid());
        open();
        ReportLog log(*port);

        // Changing CommPort while open closes the old device and opens the new one, reported at
        // places 100 and 110, and the port stays active.
        port->SetCommPort(b.SlavePath());
        QVERIFY(port->Active());
        QCOMPARE(log.Places(), (QList<quint32>{100, 110}));
        port->SendText("B");
        QCOMPARE(b.ReadAvailable(2000), QByteArray("B"));
        // The old terminal receives nothing after the switch.
        QCOMPARE(pty->ReadAvailable(100), QByteArray());

        // the first device was let go
        TSerialPort other;
        other.SetCommPort(pty->SlavePath());
        // Retries until another component can open the old device, which shows that it was
        // released.
        QTRY_VERIFY((other.SetActive(true), other.Active()));
    }

    void commPortChangeWhileClosedOnlyStores() {
        ReportLog log(*port);
        // While closed, a new name is only stored: no open attempt and no report.
        port->SetCommPort(QStringLiteral("COM1"));
        QCOMPARE(port->CommPort(), QStringLiteral("COM1"));
        QVERIFY(!port->Active());
        QVERIFY(log.all.isEmpty());
    }

    void linesFollowOpenAndClose() {
        port->SetCommPort(pty->SlavePath());
        // DTR and RTS follow the port state: true while open, false after a close. Setting them
        // while closed is ignored, and each open raises both again.
        port->SetDTRState(false); // closed: nothing happens
        QVERIFY(port->DTRState());
        port->SetActive(true);
        QVERIFY(port->Active());
        QVERIFY(port->DTRState());
        QVERIFY(port->RTSState());
        port->SetActive(false);
        QVERIFY(!port->Active());
        QVERIFY(!port->DTRState());
        QVERIFY(!port->RTSState());
        QCOMPARE(port->ComHandle(), 0xFFFFFFFFu);
        port->SetRTSState(true); // closed: nothing happens
        QVERIFY(!port->RTSState());
        port->SetActive(true);
        QVERIFY(port->DTRState());
        QVERIFY(port->RTSState());
    }

    // Lines, breaks and counters a pseudo-terminal lacks are no failures, on no pass.
    void missingLinesAreNoErrors() {
        ReportLog log(*port);
        // ErrorNoise 1 lets warnings through, so even a warning about an unsupported line would
        // show in the log.
        port->SetErrorNoise(1);
        port->SetCommPort(pty->SlavePath());
        port->SetActive(true);
        port->SetBREAKState(true);
        port->SetBREAKState(false);
        port->SetRTSState(false);
        // Three more passes give the worker time to apply the break and RTS requests before the
        // log is checked.
        const auto passes = port->WorkerPasses();
        QTRY_VERIFY(port->WorkerPasses() >= passes + 3);
        port->SetActive(false);
        QCOMPARE(log.Places(), QList<quint32>{});
    }

    void farEndClosedWhileOpen() {
        open();
        QStringList order;
        connect(port.get(), &TSerialPort::OnRxClusterEvent, this,
                [&] { order << QStringLiteral("cluster"); });
        ReportLog log(*port);
        connect(port.get(), &TSerialPort::OnProcessError, this,
                [&](QObject*, quint32 place) { order << QString::number(place); });

        // Three bytes wait unread; then the far end closes.
        QVERIFY(pty->Write("abc"));
        QTRY_COMPARE(port->CommStateInQueue(), 3u);
        pty->CloseMaster();

        // Bytes received before the far end went away still arrive as one cluster. Its event comes
        // before the single EIO report at 9803.
        QTRY_COMPARE_WITH_TIMEOUT(port->FirstClusterSize(), 3, 5000);
        QCOMPARE(port->TakeClusterText(), QByteArray("abc"));
        QTRY_COMPARE(log.Count(9803), 1);
        QCOMPARE(log.Find(9803)->code, quint32(EIO));
        QCOMPARE(order, (QStringList{QStringLiteral("cluster"), QStringLiteral("9803")}));

        // no busy loop and no report on every pass: a pass still waits its 75 ms
        QElapsedTimer paced;
        paced.start();
        // Five passes contain at least four full 75 ms waits, that is 300 ms, so a 250 ms floor
        // catches passes that spin without waiting.
        const auto target = port->WorkerPasses() + 5;
        QTRY_VERIFY_WITH_TIMEOUT(port->WorkerPasses() >= target, 10000);
        QVERIFY2(paced.elapsed() >= 250, qPrintable(QString::number(paced.elapsed())));
        QCOMPARE(log.Count(9803), 1);
        // The port stays active after the far end closes. Sends then fail at 903, and closing
        // reports 100.
        QVERIFY(port->Active());

        log.all.clear();
        port->SendText("E");
        QCOMPARE(log.Places(), QList<quint32>{903});
        log.all.clear();
        port->SetActive(false);
        QCOMPARE(log.Places(), QList<quint32>{100});
        QVERIFY(!port->Active());
    }

    // While a hand-over holds the worker, closing waits its 15 steps, warns, and the device
    // stays held until the worker lets it go.
    void closeWhileWorkerWaitsForUs() {
        open();
        int events = 0;
        connect(port.get(), &TSerialPort::OnRxClusterEvent, this, [&] { ++events; });
        ReportLog log(*port);

        QVERIFY(pty->Write("xyz"));
        // Spinning without events keeps the worker's hand-over blocked: the cluster is queued, but
        // its event is not delivered yet.
        QVERIFY(spinWithoutEvents([&] { return port->FirstClusterSize() == 3; }, 10000));
        // Closing with the hand-over pending warns once at 104 and never reports 103.
        port->SetActive(false);
        QVERIFY(!port->Active());
        QCOMPARE(log.Count(104), 1);
        QCOMPARE(log.Count(103), 0);

        TSerialPort other;
        other.SetCommPort(pty->SlavePath());
        other.SetActive(true);
        // The worker still holds the device, so another component cannot open it yet.
        QVERIFY(!other.Active());

        // Once events run, the hand-over completes and the worker lets the device go. The queued
        // text survives the close.
        QTRY_COMPARE(events, 1);
        QTRY_VERIFY((other.SetActive(true), other.Active()));
        QCOMPARE(port->TakeClusterText(), QByteArray("xyz"));
    }

    // Destruction cancels the hand-over the worker waits in instead of waiting for it.
    void destroyWhileWorkerWaitsForUs() {
        open();
        int events = 0;
        connect(port.get(), &TSerialPort::OnRxClusterEvent, this, [&] { ++events; });

        QVERIFY(pty->Write("xyz"));
        QVERIFY(spinWithoutEvents([&] { return port->FirstClusterSize() == 3; }, 10000));
        // Destroying the component with the hand-over pending must return without the main thread
        // serving it.
        port.reset();
        QCoreApplication::sendPostedEvents(); // a stale hand-over must not run
        QCOMPARE(events, 0);

        TSerialPort other;
        other.SetCommPort(pty->SlavePath());
        other.SetActive(true);
        // The device is free right after destruction, without any wait for the worker.
        QVERIFY(other.Active());
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serialport.moc"
