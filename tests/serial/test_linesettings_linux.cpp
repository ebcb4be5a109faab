// How line settings map onto a terminal's termios: size, parity, stop bits and flow control,
// both ways, as a table.

#include "serial/device/linesettings_linux.h"
#include "serial/seriallink.h"

#include <QTest>

using namespace zora;
using namespace zora::serialdev;

// Table tests of the Linux mapping between LineSettings and termios. Each case starts from a
// deliberately unsuitable terminal, so every bit the code must clear or set gets checked.
class TestLineSettings : public QObject {
    Q_OBJECT

    // A terminal as a driver leaves it: cooked, echoing, with flow control and hang-up on.
    static termios cooked() {
        // Each flag set here is one that ApplyLineSettings is expected to clear or replace, so a
        // field it leaves untouched makes the framing or flowControl checks fail.
        termios t{};
        t.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP;
        t.c_oflag = OPOST;
        t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
        t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
        ::cfsetospeed(&t, B1200);
        return t;
    }

private slots:
    void framing_data() {
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<uint>("cflag"); // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
        QTest::addColumn<int>("stopBitsBack");
        // Codes as the rows use them: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0
        // one, 1 one and a half, 2 two.
        QTest::newRow("8N1") << 8 << 0 << 0 << uint(CS8) << 0;
        QTest::newRow("7O1") << 7 << 1 << 0 << uint(CS7 | PARENB | PARODD) << 0;
        QTest::newRow("7E1") << 7 << 2 << 0 << uint(CS7 | PARENB) << 0;
        QTest::newRow("8 mark 1") << 8 << 3 << 0 << uint(CS8 | PARENB | CMSPAR | PARODD) << 0;
        QTest::newRow("8 space 1") << 8 << 4 << 0 << uint(CS8 | PARENB | CMSPAR) << 0;
        // termios has no one-and-a-half stop bits, so code 1 sets CSTOPB and reads back as code 2.
        QTest::newRow("5N1.5: two stop bits") << 5 << 0 << 1 << uint(CS5 | CSTOPB) << 2;
        QTest::newRow("6N2") << 6 << 0 << 2 << uint(CS6 | CSTOPB) << 2;
    }
    void framing() {
        QFETCH(int, byteSize);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(uint, cflag);
        QFETCH(int, stopBitsBack);
        LineSettings s;
        s.byteSize = std::uint8_t(byteSize);
        s.parity = std::uint8_t(parity);
        s.stopBits = std::uint8_t(stopBits);
        QVERIFY(ValidLineSettings(s));
        termios t = cooked();
        ApplyLineSettings(s, t);
        QCOMPARE(uint(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)), cflag);
        QVERIFY(!(t.c_cflag & HUPCL)); // closing must not drop the instrument's lines
        // CLOCAL makes the line ignore the modem lines for open and hang-up, and CREAD turns the
        // receiver on; without CREAD no byte would arrive.
        QVERIFY(t.c_cflag & CLOCAL && t.c_cflag & CREAD);
        // Raw mode: no line editing, echo or signals. VMIN 1 lets a read return as soon as one
        // byte is in.
        QVERIFY(!(t.c_lflag & (ICANON | ECHO | ISIG)));
        QVERIFY(!(t.c_iflag & (ICRNL | ISTRIP)));
        QVERIFY(!(t.c_oflag & OPOST));
        QCOMPARE(int(t.c_cc[VMIN]), 1);

        ::cfsetospeed(&t, B19200);
        // The baud rate is taken from the terminal's output speed, set to 19200 just before, which
        // shows it is read from t.
        const LineSettings back = ReadLineSettings(t, s);
        QCOMPARE(int(back.byteSize), byteSize);
        QCOMPARE(int(back.parity), parity);
        QCOMPARE(int(back.stopBits), stopBitsBack);
        QCOMPARE(back.baudRate, 19200u);
    }

    void flowControl_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("rtsCts");
        QTest::addColumn<bool>("xon");
        QTest::addColumn<bool>("xoff");
        QTest::addColumn<bool>("parityCheck");
        // cooked() starts with IXON, IXOFF, CRTSCTS and INPCK set, so this row checks that all
        // four are cleared.
        QTest::newRow("none") << int(kFlagBinary | FlowNone) << false << false << false << false;
        QTest::newRow("XON/XOFF") << int(kFlagBinary | FlowXonXoff) << false << true << true << false;
        QTest::newRow("RTS/CTS") << int(kFlagBinary | FlowRtsCts) << true << false << false << false;
        // termios has one CRTSCTS bit for both directions, so watching CTS alone or handshaking
        // RTS alone each turns on the whole RTS/CTS pair.
        QTest::newRow("CTS watched only")
            << int(kFlagBinary | kFlagOutxCtsFlow) << true << false << false << false;
        QTest::newRow("RTS handshake only")
            << int(kFlagBinary | kFlagRtsHandshake) << true << false << false << false;
        // a terminal has no DSR/DTR handshake: the line runs without flow control
        QTest::newRow("DSR/DTR") << int(kFlagBinary | FlowDsrDtr) << false << false << false << false;
        QTest::newRow("parity checked") << int(kFlagBinary | kFlagParity) << false << false << false << true;
    }
    void flowControl() {
        QFETCH(int, flags);
        QFETCH(bool, rtsCts);
        QFETCH(bool, xon);
        QFETCH(bool, xoff);
        QFETCH(bool, parityCheck);
        LineSettings s;
        s.flags = std::uint32_t(flags);
        // The usual DC1 and DC3 values. The checks below expect them in VSTART and VSTOP in every
        // row, even with XON/XOFF off.
        s.xonChar = 0x11;
        s.xoffChar = 0x13;
        termios t = cooked();
        ApplyLineSettings(s, t);
        QCOMPARE(bool(t.c_cflag & CRTSCTS), rtsCts);
        QCOMPARE(bool(t.c_iflag & IXON), xon);
        QCOMPARE(bool(t.c_iflag & IXOFF), xoff);
        QCOMPARE(bool(t.c_iflag & INPCK), parityCheck);
        QCOMPARE(int(t.c_cc[VSTART]), 0x11);
        QCOMPARE(int(t.c_cc[VSTOP]), 0x13);
    }

    void refused_data() {
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<uint>("baud");
        QTest::addColumn<bool>("valid");
        QTest::newRow("8N1 at 9600") << 8 << 0 << 0 << 9600u << true;
        QTest::newRow("4 data bits") << 4 << 0 << 0 << 9600u << false;
        QTest::newRow("9 data bits") << 9 << 0 << 0 << 9600u << false;
        QTest::newRow("parity code 5") << 8 << 5 << 0 << 9600u << false;
        QTest::newRow("stop bits code 3") << 8 << 0 << 3 << 9600u << false;
        // framing leaves baudRate at its default and still validates, so only an explicit 0 is
        // refused here.
        QTest::newRow("no speed") << 8 << 0 << 0 << 0u << false;
    }
    void refused() {
        QFETCH(int, byteSize);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(uint, baud);
        QFETCH(bool, valid);
        LineSettings s;
        s.byteSize = std::uint8_t(byteSize);
        s.parity = std::uint8_t(parity);
        s.stopBits = std::uint8_t(stopBits);
        s.baudRate = baud;
        QCOMPARE(ValidLineSettings(s), valid);
    }

    void speeds_data() {
        QTest::addColumn<uint>("baud");
        QTest::addColumn<bool>("standard");
        QTest::newRow("9600") << 9600u << true;
        QTest::newRow("115200") << 115200u << true;
        QTest::newRow("4000000") << 4000000u << true;
        // These speeds have no termios B constant, so SpeedCode reports false and the round trip
        // is skipped.
        QTest::newRow("14400: none") << 14400u << false;
        QTest::newRow("256000: none") << 256000u << false;
    }
    void speeds() {
        QFETCH(uint, baud);
        QFETCH(bool, standard);
        speed_t code = 0;
        QCOMPARE(SpeedCode(baud, code), standard);
        // SpeedBaud must invert SpeedCode exactly; for example, 115200 goes to B115200 and back.
        if (standard)
            QCOMPARE(SpeedBaud(code), baud);
    }
};

QTEST_GUILESS_MAIN(TestLineSettings)
#include "test_linesettings_linux.moc"
