/*
 * Checks the platform layer through its pure functions. The Windows-1252 codec must give every
 * byte back unchanged and name the first character it cannot encode. The viewer command must pass
 * a file name as a single argument. Serial ports must be listed with ttyS ports under COM names,
 * and non-adapters before adapters. A built-in port counts as fitted unless its type file reads 0,
 * which is the only check that writes files, into a temporary directory built for it.
 */
#include "platform/cp1252.h"
#include "platform/system_seams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zora;

// Registered so the port lists can be test data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(QList<zora::SerialPortFacts>)
Q_DECLARE_METATYPE(QList<zora::SerialPortEntry>)

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    // Decoding all 256 byte values and encoding the result must give back the same bytes with no
    // failure, so each byte maps to a character that maps back to it.
    void everyByteRoundTrips() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const auto e = cp1252::encode(cp1252::decode(all));
        QVERIFY(e.ok());
        QCOMPARE(e.bytes, all);
    }

    void encode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("badIndex");
        QTest::newRow("ascii") << QStringLiteral("E") << QByteArray("E") << -1;
        QTest::newRow("accents") << QStringLiteral("Memória") << QByteArray("Mem\xF3ria") << -1;
        QTest::newRow("no-break space") << QStringLiteral("\u00A0") << QByteArray("\xA0") << -1;
        QTest::newRow("euro in high block") << QStringLiteral("€") << QByteArray("\x80") << -1;
        QTest::newRow("cyrillic refused") << QStringLiteral("Jo\u0436o") << QByteArray() << 2;
        QTest::newRow("emoji refused") << QStringLiteral("ab\U0001F600") << QByteArray() << 2;
    }
    void encode() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(int, badIndex);
        const auto e = cp1252::encode(text);
        QCOMPARE(int(e.badIndex), badIndex);
        QCOMPARE(e.bytes, bytes);
        // The error message must contain the character found at the refused position.
        if (badIndex >= 0)
            QVERIFY(cp1252::unencodableMessage(text, e.badIndex).contains(text.mid(badIndex, 1)));
    }

    // The viewer gets the file name as one argument: blanks, quotes and semicolons are data.
    void viewerCommandKeepsNameWhole() {
        const QString name = QStringLiteral("/tmp/a b/\"x\"; rm -rf ~.txt");
        const ViewerCommand cmd = BuildViewerCommand(name);
        QCOMPARE(cmd.arguments, QStringList{name});
        // The program part carries no blank, so the name was not pasted into it as part of a
        // command line.
        QVERIFY(!cmd.program.contains(QLatin1Char(' ')));
    }

    void portListArranged_data() {
        QTest::addColumn<QList<SerialPortFacts>>("facts");
        QTest::addColumn<QStringList>("unfitted");
        QTest::addColumn<QList<SerialPortEntry>>("expected");
        QTest::newRow("nothing") << QList<SerialPortFacts>{} << QStringList{} << QList<SerialPortEntry>{};
        // ttyS numbers are counted from one and sorted as numbers: ttyS0 becomes COM1 and ttyS10
        // becomes COM11. ttyS1, reported unfitted, is left out.
        QTest::newRow("built-in ports as COM names, by number, unfitted left out")
            << QList<SerialPortFacts>{{"ttyS10", "/dev/ttyS10", false},
                                      {"ttyS1", "/dev/ttyS1", false},
                                      {"ttyS0", "/dev/ttyS0", false}}
            << QStringList{"ttyS1"} << QList<SerialPortEntry>{{"COM1", false}, {"COM11", false}};
        // Adapters keep their device path and sort by the letters of the name, then by its number,
        // so ttyUSB2 comes before ttyUSB10.
        QTest::newRow("adapters after the built-in ports, in name then number order")
            << QList<SerialPortFacts>{{"ttyUSB10", "/dev/ttyUSB10", true},
                                      {"ttyUSB2", "/dev/ttyUSB2", true},
                                      {"ttyS0", "/dev/ttyS0", false},
                                      {"ttyACM0", "/dev/ttyACM0", true}}
            << QStringList{}
            << QList<SerialPortEntry>{
                   {"COM1", false}, {"/dev/ttyACM0", true}, {"/dev/ttyUSB2", true}, {"/dev/ttyUSB10", true}};
        // the ids tell an adapter, not the name: a board's own UART is no adapter, and an
        // adapter whose driver names it otherwise still is one
        QTest::newRow("ids, not names, tell an adapter")
            << QList<SerialPortFacts>{{"ttyAMA0", "/dev/ttyAMA0", false},
                                      {"ttyXRUSB0", "/dev/ttyXRUSB0", true},
                                      {"ttyUSB0", "/dev/ttyUSB0", false}}
            << QStringList{}
            << QList<SerialPortEntry>{
                   {"/dev/ttyAMA0", false}, {"/dev/ttyUSB0", false}, {"/dev/ttyXRUSB0", true}};
    }
    void portListArranged() {
        QFETCH(QList<SerialPortFacts>, facts);
        QFETCH(QStringList, unfitted);
        QFETCH(QList<SerialPortEntry>, expected);
        // A port counts as fitted unless the row lists it as unfitted.
        const auto ports =
            ArrangeSerialPorts(facts, [&](const QString& name) { return !unfitted.contains(name); });
        QCOMPARE(ports, expected);
    }

    // A built-in port whose type reads 0 is registered by the kernel but not fitted.
    void builtinPortFitted() {
        QTemporaryDir sys;
        QVERIFY(sys.isValid());
        // Creates the folder name with a file named type in it, holding the given text.
        auto node = [&](const QString& name, const QByteArray& type) {
            QVERIFY(QDir(sys.path()).mkpath(name));
            QFile f(sys.path() + QLatin1Char('/') + name + QStringLiteral("/type"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(type);
        };
        node(QStringLiteral("ttyS0"), "4\n");
        node(QStringLiteral("ttyS1"), "0\n");
        QVERIFY(BuiltinPortFitted(sys.path(), QStringLiteral("ttyS0")));
        QVERIFY(!BuiltinPortFitted(sys.path(), QStringLiteral("ttyS1")));
        QVERIFY(BuiltinPortFitted(sys.path(), QStringLiteral("ttyS2"))); // nothing says it is missing
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
