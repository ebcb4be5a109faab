/*
 * Unit tests of the simulator's parts without any line. They cover record generation, loading and
 * saving, the Pacer's byte schedule, and the Instrument's handling of commands and faults. The
 * Instrument runs on made-up time points: bytes go in with receive(bytes, t), time moves with
 * advance(t), and the queued output segments (bytes, pauses, cuts) are read and then cleared.
 * Because the schedule lives in pause segments and explicit time points, no test waits in real
 * time. State is read through state(t).
 */
#include "tools/simulator/instrument.h"
#include "tools/simulator/memory.h"
#include "tools/simulator/pacer.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <set>

using namespace zora::sim;
using namespace std::chrono_literals;

namespace {

// Copies with an explicit length, so zero bytes inside the string are kept.
QByteArray q(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Requires from + count to be at most s.size(). Characters are indexed without a bounds check.
bool digits(const std::string& s, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// "09" gives 9. The characters are not validated, so callers test them with digits first.
int twoDigits(const std::string& s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The bytes the instrument queued, pauses left out.
QByteArray transmitted(Instrument& inst) {
    QByteArray out;
    for (const auto& s : inst.output())
        out += q(s.bytes);
    return out;
}

// Turns a state member named in the test data into text. An unknown name returns a text that
// matches no expected value, so the comparison fails and shows the name.
QString field(const SimulatorState& s, const QString& name) {
    if (name == "unlocked")
        return s.unlocked ? "yes" : "no";
    if (name == "userPassword")
        return QString::fromStdString(s.userPassword);
    if (name == "operatorName")
        return QString::fromStdString(s.operatorName);
    if (name == "clockSet")
        return QString::fromStdString(s.clockSet);
    if (name == "clock")
        return QString::fromStdString(s.clock);
    if (name == "memorySize")
        return QString::number(s.memorySize);
    if (name == "valueDisplay")
        return s.valueDisplay ? "on" : "off";
    if (name == "wrongPasswords")
        return QString::number(s.wrongPasswords);
    if (name == "refused")
        return QString::number(s.refused);
    if (name == "ended")
        return QString::number(s.conversationsEnded);
    return "unknown field " + name;
}

// With no answer delay and no erase time, every answer is queued within the 200 ms steps of
// commands. The 500 ms total pause is checked in download.
SimulatorConfig quickConfig() {
    SimulatorConfig c;
    c.answerDelay = 0ms;
    c.eraseTime = 0ms;
    c.totalPause = 500ms;
    c.clock = "235958311225"; // 23:59 on 31/12/2025
    return c;
}

// Three fixed records, for tests where the expected stream must be known byte for byte.
const std::vector<std::string> kThree = {
    makeRecord({1, false, '0', 123, 9, 5, 7, 3, 2026}),
    makeRecord({2, true, 'P', 0, 10, 0, 7, 3, 2026}),
    makeRecord({3, false, 'R', 0, 11, 30, 8, 3, 2026}),
};

} // namespace

class TestSimulatorParts : public QObject {
    Q_OBJECT

private slots:
    void generatedRecordsFollowTheLayout() {
        const auto records = generateRecords(7, 3000);
        QCOMPARE(records.size(), std::size_t(3000));
        for (const auto& r : records) {
            QCOMPARE(r.size(), kRecordSize);
            // Byte 0 holds a five-digit number, or ';' followed by four digits.
            QVERIFY2(digits(r, 0, 5) || (r[0] == ';' && digits(r, 1, 4)), r.c_str());
            QVERIFY2(std::string("PNR012").find(r[6]) != std::string::npos, r.c_str());
            // Bytes 8 to 11 are digits, followed by hour and minute at 13 and 16. The day and
            // month at 19 and 22 are range-checked below.
            QVERIFY2(digits(r, 8, 4) && digits(r, 13, 2) && digits(r, 16, 2), r.c_str());
            QVERIFY2(r[5] == ' ' && r[7] == ' ' && r[12] == ' ' && r[15] == ':' && r[18] == ' ', r.c_str());
            QVERIFY2(twoDigits(r, 13) < 24 && twoDigits(r, 16) < 60, r.c_str());
            QVERIFY2(r[21] == '/' && r[24] == '/' && twoDigits(r, 19) >= 1 && twoDigits(r, 19) <= 31 &&
                         twoDigits(r, 22) >= 1 && twoDigits(r, 22) <= 12,
                     r.c_str());
            QCOMPARE(r.substr(27), std::string("\r\n"));
        }
        // The same seed must give the same records, and another seed different ones.
        QCOMPARE(generateRecords(7, 3000), records);
        QVERIFY(generateRecords(8, 3000) != records);
        // A request above kMaxRecords is capped at kMaxRecords.
        QCOMPARE(generateRecords(1, kMaxRecords + 5).size(), kMaxRecords);
    }

    void fewGeneratedRecordsCoverEveryCase() {
        std::set<char> kinds;
        std::set<int> hundredths;
        bool manual = false, aboveOneUnit = false;
        // Seed 42 with only 14 records must still produce every kind, a ';' record, a value of one
        // unit or more (byte 8 not '0'), and each listed hundredths value (bytes 9 and 10) among
        // kinds '0' to '2'.
        for (const auto& r : generateRecords(42, 14)) {
            kinds.insert(r[6]);
            manual |= r[0] == ';';
            if (r[6] >= '0' && r[6] <= '2') {
                hundredths.insert(twoDigits(r, 9));
                aboveOneUnit |= r[8] != '0';
            }
        }
        QCOMPARE(kinds, (std::set<char>{'0', '1', '2', 'N', 'P', 'R'}));
        QVERIFY(manual);
        QVERIFY(aboveOneUnit);
        for (int edge : {0, 1, 13, 14, 33, 34, 99})
            QVERIFY2(hundredths.count(edge), qPrintable(QString::number(edge)));
    }

    void recordFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        const QByteArray line27 = "00001 0 0123 09:05 07/03/26";
        // A 27-character line gets CR LF appended. A 29-character line is kept as written, with
        // its last two characters.
        QTest::newRow("27 characters get CR LF") << line27 + "\n" + line27 + "\n" << 2 << "";
        QTest::newRow("CR LF line ends, no last end") << line27 + "\r\n" + line27 << 2 << "";
        QTest::newRow("29 characters kept") << line27 + "XY\n" << 1 << "";
        QTest::newRow("comments and empty lines") << "# memory\n\n" + line27 + "\n" << 1 << "";
        // The error names the line, as ":2:". An empty error column means success, since every
        // text contains the empty string.
        QTest::newRow("short line") << line27 + "\n" + line27.left(20) + "\n"
                                    << 0 << ":2: a record has 27 or 29";
    }
    void recordFile() {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const std::string path = dir.filePath("memory.txt").toStdString();
        // The temporary stream is flushed and closed at the end of this statement, before
        // loadRecords reads the file.
        std::ofstream(path, std::ios::binary) << text.toStdString();
        const auto file = loadRecords(path);
        QVERIFY2(QString::fromStdString(file.error).contains(error), file.error.c_str());
        QCOMPARE(file.ok(), error.isEmpty());
        if (!file.ok())
            return;
        QCOMPARE(int(file.records.size()), count);
        for (const auto& r : file.records)
            QCOMPARE(r.size(), kRecordSize);
        // Rows with "XY" check that the 29-character line kept its own last two bytes. The other
        // rows check the CR LF that was added.
        if (text.contains("XY"))
            QCOMPARE(q(file.records[0]).right(2), QByteArray("XY"));
        else
            QCOMPARE(q(file.records[0]).right(2), QByteArray("\r\n"));
    }

    void savedMemoryLoadsBack() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("memory.txt").toStdString();
        auto records = generateRecords(3, 50);
        // A record that does not end in a line end must come back unchanged.
        records.push_back(std::string(27, 'x') + "yz"); // not ending in a line end
        // An empty string from saveRecords means success.
        QCOMPARE(saveRecords(path, records), std::string());
        const auto file = loadRecords(path);
        QVERIFY2(file.ok(), file.error.c_str());
        QCOMPARE(file.records, records);
        QVERIFY(!loadRecords(dir.filePath("missing").toStdString()).ok());
    }

    void pacerKeepsAnAbsoluteSchedule() {
        const auto t0 = Clock::time_point{} + 10s;
        Pacer p(960);
        p.begin(t0);
        // The first byte is due at begin itself.
        QCOMPARE(p.due(t0), std::size_t(1));
        p.sent(1, t0);
        // Byte k falls due at t0 + k / 960 s, and the second byte is due at about 1.04 ms.
        QCOMPARE(p.due(t0 + 1ms), std::size_t(0));
        // a wake-up half a second late may send everything that fell due meanwhile
        QCOMPARE(p.due(t0 + 500ms), std::size_t(480));
        p.sent(480, t0 + 500ms);
        QCOMPARE(p.due(t0 + 1s), std::size_t(480));
        p.sent(480, t0 + 1s);
        // 961 bytes at 1/960 s each occupy the line until t0 + 1.001041667 s.
        QCOMPARE(p.freeAt(), t0 + 1001041667ns); // 961 bytes
        // the silence runs from the moment the last byte has left the line
        p.pause(400ms, t0 + 1s);
        QCOMPARE(p.due(t0 + 1s + 400ms), std::size_t(0));
        // The line frees at 1.001041667 s, so the next byte is due at 1.401041667 s: none at 1.400
        // s, one at 1.402 s.
        QCOMPARE(p.due(t0 + 1s + 402ms), std::size_t(1));
    }

    void pacerDoesNotBurstAfterAStall() {
        const auto t0 = Clock::time_point{} + 10s;
        Pacer p(960);
        p.begin(t0);
        p.sent(10, t0 + 9ms);
        p.restart(t0 + 2s); // the reader was full for two seconds
        // restart rebases the schedule at the new time. Only one byte is due then, not everything
        // the old schedule would have let pile up over two seconds.
        QCOMPARE(p.due(t0 + 2s), std::size_t(1));
        Pacer unthrottled(0);
        unthrottled.begin(t0);
        // A rate of 0 means unthrottled, so due returns a very large count.
        QVERIFY(unthrottled.due(t0) > 1000000);
    }

    void commands_data() {
        QTest::addColumn<QByteArrayList>("writes"); // 200 ms apart, then 3 s of quiet
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        const QByteArray id = "SIMULAD SN:000001V1.00 H1.00\r\n";
        // Identification is answered even while locked.
        QTest::newRow("identify while locked") << QByteArrayList{"E"} << id << "unlocked"
                                               << "no";
        QTest::newRow("wrong password is silent")
            << QByteArrayList{"9999"} << QByteArray() << "wrongPasswords"
            << "1";
        // "D" and "A" before the password get no answer, and the memory keeps its 40 generated
        // records.
        QTest::newRow("download before the password is silent")
            << QByteArrayList{"D", "A"} << QByteArray() << "memorySize"
            << "40";
        QTest::newRow("password unlocks") << QByteArrayList{"1234"} << QByteArray("OK\r\n") << "unlocked"
                                          << "yes";
        QTest::newRow("clock in two writes")
            << QByteArrayList{"1234", "T0", "090507032026", "H"}
            << QByteArray("OK\r\nOK\r\n09:05:00 07/03/2026\r\n") << "clockSet"
            << "090507032026";
        QTest::newRow("clock not a time is refused")
            << QByteArrayList{"1234", "T0", "250507032026", "T0", "090531022026"} << QByteArray("OK\r\n")
            << "refused"
            << "2";
        QTest::newRow("user password with the letters")
            << QByteArrayList{"1234", "U04321"} << QByteArray("OK\r\nOK\r\n") << "userPassword"
            << "4321";
        QTest::newRow("operator name padded to 16") << QByteArrayList{"1234", "N0", "ANA QUEDA       "}
                                                    << QByteArray("OK\r\nOK\r\n") << "operatorName"
                                                    << "ANA QUEDA       ";
        QTest::newRow("operator name that stops short is dropped")
            << QByteArrayList{"1234", "N0", "ANA"} << QByteArray("OK\r\n") << "operatorName"
            << QString(16, ' ');
        QTest::newRow("value display toggles") << QByteArrayList{"1234", "M", "M", "M"}
                                               << QByteArray("OK\r\nM0\r\nM1\r\nM0\r\n") << "valueDisplay"
                                               << "off";
        QTest::newRow("erase empties the memory")
            << QByteArrayList{"1234", "A"} << QByteArray("OK\r\nOK\r\n") << "memorySize"
            << "0";
        QTest::newRow("Q twice in one write ends and locks")
            << QByteArrayList{"1234", "QQ", "D"} << QByteArray("OK\r\n") << "ended"
            << "2";
        QTest::newRow("password again while unlocked is answered")
            << QByteArrayList{"1234", "1234"} << QByteArray("OK\r\nOK\r\n") << "wrongPasswords"
            << "0";
    }
    void commands() {
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArray, answers);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // Each write goes in at t, time moves on 200 ms, and the output is collected and cleared.
        // The final 3 s of quiet lets any delayed or timed-out action finish.
        auto t = Clock::time_point{} + 100s;
        Instrument inst(quickConfig(), generateRecords(1, 40), t);
        QByteArray got;
        auto transmit = [&] {
            got += transmitted(inst);
            inst.output().clear();
        };
        for (const auto& w : writes) {
            inst.receive(w.toStdString(), t);
            t += 200ms;
            inst.advance(t);
            transmit();
        }
        t += 3s;
        inst.advance(t);
        transmit();
        QCOMPARE(got, answers);
        // The global qualifier is needed because the local QString `field` hides the helper
        // function.
        QCOMPARE(::field(inst.state(t), field), value);
    }

    void download_data() {
        QTest::addColumn<bool>("leadIn");
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<QList<int>>("pieces"); // sizes of the record stream's pieces
        // Three records and "FIM\r\n": 29 * 3 + 5 = 92 bytes.
        QTest::newRow("one stream") << false << QList<int>{} << QList<int>{29 * 3 + 5};
        QTest::newRow("lead-in") << true << QList<int>{} << QList<int>{10 + 29 * 3 + 5};
        // 7 + 40 = 47, again 7, and the last 38 of 92. Zero sizes are skipped, so {0, 50} gives 50
        // and 42.
        QTest::newRow("chunks inside records") << false << QList<int>{7, 40} << QList<int>{7, 40, 7, 38};
        QTest::newRow("zero sizes skipped") << false << QList<int>{0, 50} << QList<int>{50, 42};
    }
    void download() {
        QFETCH(bool, leadIn);
        QFETCH(QList<int>, chunks);
        QFETCH(QList<int>, pieces);
        auto config = quickConfig();
        config.leadIn = leadIn;
        for (int c : chunks)
            config.chunks.push_back(std::size_t(c));
        const auto t = Clock::time_point{} + 100s;
        Instrument inst(config, kThree, t);
        inst.receive("1234", t);
        inst.advance(t + 100ms);
        inst.output().clear();
        inst.receive("D", t + 200ms);
        // The whole answer is queued at once, with its waits as pause segments, so advancing 100
        // ms is enough to see all of it.
        inst.advance(t + 300ms);

        auto& out = inst.output();
        QVERIFY(out.size() >= 3);
        QCOMPARE(q(out[0].bytes), QByteArray("00003\r\n"));
        QCOMPARE(out[1].kind, Segment::Kind::Pause);
        // The total is followed by the total pause. After that, only chunk pauses may come between
        // the pieces of bytes.
        QCOMPARE(out[1].pause, 500ms);
        QList<int> sizes;
        QByteArray stream;
        for (std::size_t i = 2; i < out.size(); ++i) {
            if (out[i].kind == Segment::Kind::Pause) {
                QCOMPARE(out[i].pause, config.chunkPause);
                continue;
            }
            sizes << int(out[i].bytes.size());
            stream += q(out[i].bytes);
        }
        QCOMPARE(sizes, pieces);
        const QByteArray records = q(kThree[0] + kThree[1] + kThree[2]);
        QCOMPARE(stream, (leadIn ? QByteArray("01:N000001") : QByteArray()) + records + "FIM\r\n");
    }

    void faults_data() {
        QTest::addColumn<QByteArray>("command");
        // The announced total disagrees with the three records sent. A cut ends the stream after
        // the records without "FIM\r\n", and a cut after nine records still sends only the three
        // held.
        QTest::addColumn<QByteArray>("answer"); // "*" for garbage: 16 bytes unlike any answer
        QTest::addColumn<bool>("cut");
        const QByteArray records = q(kThree[0] + kThree[1] + kThree[2]);
        QTest::newRow("silent at M") << QByteArray("M") << QByteArray() << false;
        QTest::newRow("garbage at H") << QByteArray("H") << QByteArray("*") << false;
        QTest::newRow("announced total differs") << QByteArray("D") << "00007\r\n" + records + "FIM\r\n"
                                                 << false;
        QTest::newRow("total not digits") << QByteArray("D") << "0A0B3\r\n" + records + "FIM\r\n" << false;
        QTest::newRow("cut after two records")
            << QByteArray("D") << "00003\r\n" + q(kThree[0] + kThree[1]) << true;
        QTest::newRow("cut after more records than held") << QByteArray("D") << "00003\r\n" + records << true;
        QTest::newRow("extra bytes after the answer") << QByteArray("A") << QByteArray("OK\r\nxx") << false;
        // The extra bytes follow only the chosen command (Erase), so "M" is answered normally.
        QTest::newRow("extra bytes only after the chosen command")
            << QByteArray("M") << QByteArray("M0\r\n") << false;
    }
    void faults() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(bool, cut);
        auto config = quickConfig();
        // Faults are chosen by the row's name, so the rows in faults_data must keep these prefixes
        // and names.
        const QString row = QTest::currentDataTag();
        if (row.startsWith("silent"))
            config.faults.silentAt = Command::ToggleValueDisplay;
        if (row.startsWith("garbage"))
            config.faults.garbageAt = Command::ReadClock;
        if (row.startsWith("announced"))
            config.faults.announcedTotal = 7;
        if (row.startsWith("total not"))
            config.faults.totalText = "0A0B3";
        if (row == "cut after two records")
            config.faults.cutAfterRecords = 2;
        if (row == "cut after more records than held")
            config.faults.cutAfterRecords = 9;
        if (row.startsWith("extra")) {
            config.faults.extraBytes = "xx";
            config.faults.extraAfter = Command::Erase;
        }
        const auto t = Clock::time_point{} + 100s;
        Instrument inst(config, kThree, t);
        inst.receive("1234", t);
        inst.advance(t + 100ms);
        inst.output().clear();
        inst.receive(command.toStdString(), t + 200ms);
        inst.advance(t + 300ms);
        const QByteArray got = transmitted(inst);
        if (answer == "*") {
            QCOMPARE(got.size(), 16);
            QVERIFY(!got.endsWith("\r\n"));
        } else {
            QCOMPARE(got, answer);
        }
        // A cut shows up as a final Cut segment in the output.
        const bool endsInCut = !inst.output().empty() && inst.output().back().kind == Segment::Kind::Cut;
        QCOMPARE(endsInCut, cut);
        if (row.startsWith("silent"))
            QCOMPARE(inst.state(t).valueDisplay, true);
    }

    void writesAreSplitByTheSilenceBetweenThem() {
        const auto t = SteadyTime{} + 50s;
        const std::vector<Received> log = {
            {t, "T"},         {t + 2ms, "0"},  {t + 200ms, "0905"}, {t + 205ms, "07032026"},
            {t + 900ms, "Q"}, {t + 901ms, "Q"}};
        // Pieces join into one write until a silence of the split gap comes. Here 2 ms and 5 ms
        // join, while 198 ms and 695 ms split, so the default gap must lie above 5 ms and at most
        // 198 ms.
        const auto writes = splitWrites(log);
        QCOMPARE(writes.size(), std::size_t(3));
        QCOMPARE(writes[0].bytes, std::string("T0"));
        QCOMPARE(writes[1].bytes, std::string("090507032026"));
        // A joined write takes the time of its first piece.
        QCOMPARE(writes[1].at, t + 200ms);
        QCOMPARE(writes[2].bytes, std::string("QQ"));
        // With a 1 ms gap every piece stands alone, since the 1 ms between the Q's already counts
        // as a split.
        QCOMPARE(splitWrites(log, 1ms).size(), log.size());
    }
};

QTEST_GUILESS_MAIN(TestSimulatorParts)
#include "test_simulator_parts.moc"
