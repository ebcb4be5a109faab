// The pure rules of the serial link: when a cluster is read, and which device a port name opens.

#include "serial/clusterrule.h"
#include "serial/device/serialdevice.h"

#include <QTest>

using namespace zora;

// Lets ClusterDecision go into a QVariant so it can serve as a data column.
Q_DECLARE_METATYPE(zora::ClusterDecision)

class TestSerialRules : public QObject {
    Q_OBJECT

private slots:
    void clusterRule_data() {
        QTest::addColumn<uint>("waiting");
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<uint>("charDelayUs");
        QTest::addColumn<int>("extraMs");
        QTest::addColumn<int>("clusterSize");
        QTest::addColumn<bool>("readRequest");
        QTest::addColumn<uint>("errors");
        QTest::addColumn<ClusterDecision>("expected");

        const auto Q = ClusterDecision::LineQuiet;
        const auto W = ClusterDecision::Wait;
        const auto R = ClusterDecision::Read;
        // With nothing waiting the decision is LineQuiet, whatever the time, the read request or
        // the error bits.
        QTest::newRow("quiet line") << 0u << 5000 << 1100u << 250 << 3072 << false << 0u << Q;
        QTest::newRow("quiet line, read asked") << 0u << 0 << 1100u << 250 << 3072 << true << 0x1Fu << Q;
        QTest::newRow("limit not reached") << 30u << 200 << 1100u << 250 << 3072 << false << 0u << W;
        // 30 x 1.1 + 250 = 283: the quiet time must pass it, not reach it
        QTest::newRow("limit reached exactly") << 30u << 283 << 1100u << 250 << 3072 << false << 0u << W;
        QTest::newRow("limit passed") << 30u << 284 << 1100u << 250 << 3072 << false << 0u << R;
        // 5 bytes: 5 × 1.1 + 250 = 255.5 ms, so 255 waits and 256 reads.
        QTest::newRow("fractional limit not passed") << 5u << 255 << 1100u << 250 << 3072 << false << 0u << W;
        QTest::newRow("fractional limit passed") << 5u << 256 << 1100u << 250 << 3072 << false << 0u << R;
        // 100 × 0.57 + 100 = 157 ms: reaching it exactly waits, 158 reads.
        QTest::newRow("other delays, not passed") << 100u << 157 << 570u << 100 << 3072 << false << 0u << W;
        QTest::newRow("other delays, passed") << 100u << 158 << 570u << 100 << 3072 << false << 0u << R;
        // Reaching clusterSize reads at once, even with no quiet time.
        QTest::newRow("one below cluster size") << 3071u << 0 << 1100u << 250 << 3072 << false << 0u << W;
        QTest::newRow("cluster size reached") << 3072u << 0 << 1100u << 250 << 3072 << false << 0u << R;
        QTest::newRow("beyond cluster size") << 4000u << 0 << 1100u << 250 << 3072 << false << 0u << R;
        // A read request reads as soon as at least one byte waits.
        QTest::newRow("read request") << 1u << 0 << 1100u << 250 << 3072 << true << 0u << R;
        // Any bit within 0x1F reads at once. 0x120 contains none of them and keeps waiting.
        QTest::newRow("receive overflow") << 7u << 0 << 1100u << 250 << 3072 << false << 0x01u << R;
        QTest::newRow("break") << 7u << 0 << 1100u << 250 << 3072 << false << 0x10u << R;
        QTest::newRow("all closing errors") << 7u << 0 << 1100u << 250 << 3072 << false << 0x1Fu << R;
        QTest::newRow("other error bits keep waiting")
            << 7u << 0 << 1100u << 250 << 3072 << false << 0x120u << W;
        // A clock behind the quiet mark must count as no quiet time. An unsigned difference that
        // wrapped to a huge value would read instead.
        QTest::newRow("clock behind quiet mark") << 7u << -50 << 1100u << 250 << 3072 << false << 0u << W;
    }
    void clusterRule() {
        QFETCH(uint, waiting);
        QFETCH(int, quietMs);
        QFETCH(uint, charDelayUs);
        QFETCH(int, extraMs);
        QFETCH(int, clusterSize);
        QFETCH(bool, readRequest);
        QFETCH(uint, errors);
        QFETCH(ClusterDecision, expected);

        ClusterRuleInput in;
        in.waiting = waiting;
        in.quietSinceMs = 1'000'000;
        // quietMs may be negative, so the sum is taken in signed 64 bits to put nowMs just before
        // quietSinceMs.
        in.nowMs = std::uint64_t(std::int64_t(in.quietSinceMs) + quietMs);
        in.charDelayUs = charDelayUs;
        in.extraDelayMs = std::uint16_t(extraMs);
        in.clusterSize = std::uint16_t(clusterSize);
        in.readRequest = readRequest;
        in.lineErrors = errors;
        QCOMPARE(DecideCluster(in), expected);
    }

    void devicePath_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        const QString long79 = QStringLiteral("/tmp/") + QString(74, QLatin1Char('p'));
        // COMn opens /dev/ttyS with n minus 1, in either letter case. COM0, a missing or
        // non-numeric number, an empty name and a bare device name give an empty path. An absolute
        // path passes through, cut to 79 characters.
        QTest::newRow("COM1") << "COM1"
                              << "/dev/ttyS0";
        QTest::newRow("COM2") << "COM2"
                              << "/dev/ttyS1";
        QTest::newRow("COM10") << "COM10"
                               << "/dev/ttyS9";
        QTest::newRow("lower case") << "com3"
                                    << "/dev/ttyS2";
        QTest::newRow("COM0") << "COM0"
                              << "";
        QTest::newRow("no number") << "COM"
                                   << "";
        QTest::newRow("letters after COM") << "COMX"
                                           << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bare device name") << "ttyUSB0"
                                          << "";
        QTest::newRow("adapter path") << "/dev/ttyUSB0"
                                      << "/dev/ttyUSB0";
        QTest::newRow("79 characters kept") << long79 << long79;
        QTest::newRow("80th character cut") << long79 + QStringLiteral("X") << long79;
        // The cut counts characters, not bytes: each U+00E7 takes two bytes in UTF-8, yet only the
        // 80th character, Z, is dropped.
        QTest::newRow("cut counts characters")
            << QStringLiteral("/") + QString(78, QChar(0x00E7)) + QStringLiteral("Z")
            << QStringLiteral("/") + QString(78, QChar(0x00E7));
    }
    void devicePath() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        // The name goes in and comes back as UTF-8 through std::string.
        QCOMPARE(QString::fromStdString(serialdev::DevicePathFor(name.toStdString())), path);
    }
};

QTEST_GUILESS_MAIN(TestSerialRules)
#include "test_serialrules.moc"
