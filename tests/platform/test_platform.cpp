#include "platform/cp1252.h"
#include "platform/system_seams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zora;

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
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
        if (badIndex >= 0)
            QVERIFY(cp1252::unencodableMessage(text, e.badIndex).contains(text.mid(badIndex, 1)));
    }

    // The viewer gets the file name as one argument: blanks, quotes and semicolons are data.
    void viewerCommandKeepsNameWhole() {
        const QString name = QStringLiteral("/tmp/a b/\"x\"; rm -rf ~.txt");
        const ViewerCommand cmd = BuildViewerCommand(name);
        QCOMPARE(cmd.arguments, QStringList{name});
        QVERIFY(!cmd.program.contains(QLatin1Char(' ')));
    }

    void portListFromSysfs() {
        QTemporaryDir sys;
        QVERIFY(sys.isValid());
        auto node = [&](const QString& name, bool device, const QByteArray& type = {}) {
            QDir(sys.path()).mkpath(name);
            if (device)
                QDir(sys.path()).mkpath(name + QStringLiteral("/device"));
            if (!type.isEmpty()) {
                QFile f(sys.path() + QLatin1Char('/') + name + QStringLiteral("/type"));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(type);
            }
        };
        node(QStringLiteral("tty0"), false);
        node(QStringLiteral("ttyS0"), true, "4\n");
        node(QStringLiteral("ttyS1"), true, "0\n"); // not fitted
        node(QStringLiteral("ttyS10"), true, "4\n");
        node(QStringLiteral("ttyUSB1"), true);
        node(QStringLiteral("ttyUSB0"), true);
        node(QStringLiteral("ttyACM0"), true);
        node(QStringLiteral("ttyUSB9"), false); // gone, no device link
        const QList<SerialPortEntry> ports = ListSerialPorts(sys.path(), QStringLiteral("/dev"));
        const QList<SerialPortEntry> expected{{"COM1", false},
                                              {"COM11", false},
                                              {"/dev/ttyACM0", true},
                                              {"/dev/ttyUSB0", true},
                                              {"/dev/ttyUSB1", true}};
        QCOMPARE(ports, expected);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
