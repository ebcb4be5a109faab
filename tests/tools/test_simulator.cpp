/*
 * End-to-end tests of the simulator over its device line. Each test starts a Simulator, opens its
 * devicePath with Client as a raw, non-blocking descriptor, writes commands, and reads answers
 * under poll-driven time limits. It then checks the bytes, their timing, and the simulator's own
 * logs (sent, received, state). Client keeps a time-stamped entry for every read, and bursts
 * groups those entries by silence to show how a stream was paced or split. The access password has
 * to go out before "D" for a download to answer at all.
 */
#include "tools/simulator/simulator.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace zora::sim;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

namespace {

// Copies with an explicit length, so zero bytes inside the string are kept.
QByteArray q(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The program's end of the line, as plainly as it can be: raw, non-blocking, read by poll().
class Client {
public:
    // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK makes
    // read return EAGAIN instead of waiting. cfmakeraw turns off echo, canonical input and CR/LF
    // translation, so bytes arrive exactly as sent. A failed open leaves fd_ at -1, which ok()
    // reports.
    explicit Client(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Setting fd_ to -1 keeps the destructor from closing a descriptor a second time after an
    // explicit close.
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void send(const QByteArray& bytes) {
        // A short or failed write fails the running test, but QCOMPARE returns only from send, so
        // the calling test carries on.
        QCOMPARE(::write(fd_, bytes.data(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    // Reads until `done` holds for all bytes read, the line hangs up, or the time is over.
    QByteArray read(std::chrono::milliseconds limit,
                    const std::function<bool(const QByteArray&)>& done = {}) {
        QByteArray all;
        const auto end = steady_clock::now() + limit;
        // done is tested before every wait, so a predicate that already holds returns at once.
        // With no predicate, the read lasts until the limit or a hang-up, and once hung up every
        // later read returns empty at once.
        while (!(done && done(all)) && !hungUp_) {
            // Rounded up so that a leftover fraction still waits: 4.2 ms left gives a 5 ms poll
            // instead of a 4 ms one, and 0.3 ms gives 1 ms instead of a zero-time busy loop.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the predicate and the
            // remaining time are checked again.
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                all.append(buf, n);
                // Stamped after read returns, so the time is when the bytes were picked up, not
                // when they reached the line.
                chunks.push_back({steady_clock::now(), int(n)});
            } else if (n == 0 || errno != EAGAIN) {
                hungUp_ = true;
            }
        }
        return all;
    }
    bool hungUp() const { return hungUp_; }
    // Bytes the line holds that were not read yet.
    int waiting() const {
        int n = 0;
        // FIONREAD gives the count of bytes queued on the descriptor. -1 means the query failed.
        return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
    }

    struct Chunk {
        steady_clock::time_point at;
        int size;
    };
    // Client never clears this itself. Tests clear it to time a single phase of a conversation.
    std::vector<Chunk> chunks; // every read, for timing

private:
    int fd_;
    bool hungUp_ = false;
};

auto endsWith(const QByteArray& tail) {
    return [tail](const QByteArray& all) { return all.endsWith(tail); };
}

auto atLeast(int n) {
    return [n](const QByteArray& all) { return all.size() >= n; };
}

// Bursts of the reads, split where the line was silent for at least `gap`.
QList<int> bursts(const std::vector<Client::Chunk>& chunks, std::chrono::milliseconds gap) {
    QList<int> sizes;
    steady_clock::time_point last{};
    for (const auto& c : chunks) {
        if (sizes.isEmpty() || c.at - last >= gap)
            sizes << 0;
        sizes.back() += c.size;
        last = c.at;
    }
    return sizes;
}

// The records the simulator holds, end to end: the download stream without its total and its
// closing "FIM\r\n".
QByteArray memory(const Simulator& sim) {
    QByteArray all;
    for (const auto& r : sim.records())
        all += q(r);
    return all;
}

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void identification_data() {
        QTest::addColumn<QStringList>("fields"); // model, serial number, software, hardware
        QTest::addColumn<bool>("lineEnds");
        // An empty list leaves SimulatorConfig's defaults in place.
        QTest::newRow("defaults") << QStringList{} << true;
        QTest::newRow("every field") << QStringList{"ABCDEFG", "123456", "abcde", "vwxyz"} << true;
        QTest::newRow("short fields padded, no line end") << QStringList{"K1", "42", "v2", "h3"} << false;
    }
    void identification() {
        QFETCH(QStringList, fields);
        QFETCH(bool, lineEnds);
        SimulatorConfig config;
        config.lineEnds = lineEnds;
        if (!fields.isEmpty()) {
            config.model = fields[0].toStdString();
            config.serialNumber = fields[1].toStdString();
            config.softwareVersion = fields[2].toStdString();
            config.hardwareVersion = fields[3].toStdString();
        }
        Simulator sim(config);
        QVERIFY2(sim.start(), sim.error().c_str());
        Client client(sim.devicePath());
        QVERIFY(client.ok());
        client.send("E");
        // The answer is 28 bytes without a line end and 30 with one, so the read stops on that
        // count rather than on a terminator.
        const QByteArray id = client.read(5s, atLeast(lineEnds ? 30 : 28));
        // nothing more comes after it
        QCOMPARE(id + client.read(300ms), id);

        QCOMPARE(id.size(), lineEnds ? 30 : 28);
        // leftJustified with truncation pads or cuts each field to its width. The fields sit at
        // offsets 0, 11, 17 and 23.
        QCOMPARE(id.mid(0, 7), QByteArray::fromStdString(config.model).leftJustified(7, ' ', true));
        QCOMPARE(id.mid(11, 6), QByteArray::fromStdString(config.serialNumber).leftJustified(6, ' ', true));
        QCOMPARE(id.mid(17, 5),
                 QByteArray::fromStdString(config.softwareVersion).leftJustified(5, ' ', true));
        QCOMPARE(id.mid(23, 5),
                 QByteArray::fromStdString(config.hardwareVersion).leftJustified(5, ' ', true));
        QCOMPARE(id.endsWith("\r\n"), lineEnds);

        // logged when its last byte went out: after the pacing of the whole answer, before any read of it
        const std::vector<Received> sent = sim.sent();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(q(sent[0].bytes), id);
        const std::vector<Received> got = sim.received();
        QVERIFY(!got.empty());
        // At 960 bytes per second each byte after the first takes about 1041.7 µs. For 30 bytes
        // that is 29 * 1000000 / 960 = 30208 µs (integer division) between receiving the request
        // and logging the answer.
        QVERIFY(sent[0].at - got.front().at >= (id.size() - 1) * 1000000us / 960);
        QVERIFY(sent[0].at <= client.chunks.back().at);
    }

    void download_data() {
        QTest::addColumn<unsigned>("rate");
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<bool>("leadIn");
        QTest::addColumn<QList<int>>("pieces"); // the record stream's bursts, as read
        // 12 records and "FIM\r\n": 353 bytes
        QTest::newRow("paced, one stream") << 960u << QList<int>{} << false << QList<int>{353};
        QTest::newRow("unthrottled, chunks inside records")
            << 0u << QList<int>{7, 100} << false << QList<int>{7, 100, 7, 100, 7, 100, 7, 25};
        // The 10-byte lead-in belongs to the chunked stream: 363 bytes give 200 and 163.
        QTest::newRow("paced, lead-in, chunks") << 960u << QList<int>{200} << true << QList<int>{200, 163};
    }
    void download() {
        QFETCH(unsigned, rate);
        QFETCH(QList<int>, chunks);
        QFETCH(bool, leadIn);
        QFETCH(QList<int>, pieces);
        SimulatorConfig config;
        config.seed = 20260307;
        config.recordCount = 12;
        config.bytesPerSecond = rate;
        config.leadIn = leadIn;
        // The 400 ms pause between pieces exceeds the 200 ms gap passed to bursts below, so each
        // piece is counted as a burst of its own.
        config.chunkPause = 400ms;
        for (int c : chunks)
            config.chunks.push_back(std::size_t(c));
        Simulator sim(config);
        QVERIFY2(sim.start(), sim.error().c_str());
        Client client(sim.devicePath());
        QVERIFY(client.ok());

        client.send("1234");
        QCOMPARE(client.read(5s, endsWith("\r\n")), QByteArray("OK\r\n"));
        // Cleared so that the last entry after the next read is the total's own arrival time.
        client.chunks.clear();
        client.send("D");
        const QByteArray total = client.read(5s, endsWith("\r\n"));
        QCOMPARE(total, QByteArray("00012\r\n"));
        const auto totalAt = client.chunks.back().at;
        client.chunks.clear();
        const QByteArray stream = client.read(10s, endsWith("FIM\r\n"));

        const QByteArray expected =
            (leadIn ? QByteArray("01:N000001") : QByteArray()) + memory(sim) + "FIM\r\n";
        QCOMPARE(stream, expected);
        QVERIFY(!client.chunks.empty());
        // the total is a reply of its own: the line stays silent well beyond a cluster's end
        QVERIFY(client.chunks.front().at - totalAt >= 300ms);
        // Paced bytes at 960 bytes per second come in reads far closer than 200 ms, so only chunk
        // pauses split them.
        QCOMPARE(bursts(client.chunks, 200ms), pieces);
        QCOMPARE(sim.state().downloads, 1);
    }

    void pacingRate() {
        SimulatorConfig config;
        // 70 * 29 + 5 = 2035 bytes, checked below.
        config.recordCount = 70; // 2035 bytes, a little over two seconds on the line
        Simulator sim(config);
        QVERIFY2(sim.start(), sim.error().c_str());
        Client client(sim.devicePath());
        QVERIFY(client.ok());
        client.send("1234");
        // The answers are drained here only, without checking their contents.
        client.read(5s, endsWith("\r\n"));
        client.send("D");
        client.read(5s, endsWith("\r\n"));
        client.chunks.clear();
        const QByteArray stream = client.read(15s, endsWith("FIM\r\n"));
        QCOMPARE(stream.size(), 70 * 29 + 5);
        const auto& c = client.chunks;
        const double seconds = std::chrono::duration<double>(c.back().at - c.front().at).count();
        // The first read's bytes left the line before the first time stamp, so they are taken out
        // of the count. The window below is 912 to 1008 bytes per second.
        const double rate = (stream.size() - c.front().size) / seconds;
        QVERIFY2(rate > 960 * 0.95 && rate < 960 * 1.05, qPrintable(QString::number(rate) + " bytes/s"));
    }

    void wrongPasswordGetsSilence() {
        Simulator sim;
        QVERIFY2(sim.start(), sim.error().c_str());
        Client client(sim.devicePath());
        QVERIFY(client.ok());
        client.send("9999");
        // A wrong password gets no answer, and neither does "D" while locked. Both count as wrong
        // passwords, which makes 2.
        QCOMPARE(client.read(1s), QByteArray());
        client.send("D");
        QCOMPARE(client.read(1s), QByteArray());
        QCOMPARE(sim.state().wrongPasswords, 2);
        QVERIFY(!sim.state().unlocked);

        client.send("1234");
        QCOMPARE(client.read(5s, endsWith("\r\n")), QByteArray("OK\r\n"));
        QVERIFY(sim.state().unlocked);
        std::vector<std::string> writes;
        // splitWrites groups the received log by silence. The one-second reads between writes keep
        // the three writes apart.
        for (const auto& w : splitWrites(sim.received()))
            writes.push_back(w.bytes);
        QCOMPARE(writes, (std::vector<std::string>{"9999", "D", "1234"}));
    }

    void cutLine() {
        SimulatorConfig config;
        config.recordCount = 20;
        // The line is dropped after the total and five records, so the read below ends on the
        // hang-up, not on its 10 s limit.
        config.faults.cutAfterRecords = 5;
        Simulator sim(config);
        QVERIFY2(sim.start(), sim.error().c_str());
        Client client(sim.devicePath());
        QVERIFY(client.ok());
        client.send("1234");
        client.read(5s, endsWith("\r\n"));
        client.send("D");
        const QByteArray got = client.read(10s);
        QVERIFY(client.hungUp());
        QCOMPARE(got, "00020\r\n" + memory(sim).left(5 * 29));
        // The state needs a moment to show the cut, so the test waits up to 5 s for it.
        QVERIFY(sim.waitFor([](const SimulatorState& s) { return s.lineCut && !s.running; }, 5s));
    }

    void closingTheLineLosesWhatWasInFlight() {
        SimulatorConfig config;
        // 100 records are 2905 bytes at 960 bytes per second.
        config.recordCount = 100; // three seconds of records
        Simulator sim(config);
        QVERIFY2(sim.start(), sim.error().c_str());
        {
            Client client(sim.devicePath());
            QVERIFY(client.ok());
            client.send("1234");
            client.read(5s, endsWith("\r\n"));
            QVERIFY(sim.state().portOpen);
            client.send("D");
            QCOMPARE(client.read(5s, endsWith("\r\n")), QByteArray("00100\r\n"));
            // records pile up unread until the port is closed
            QVERIFY(QTest::qWaitFor([&] { return client.waiting() >= 5 * 29; }, 5000));
        }
        QVERIFY(sim.waitFor([](const SimulatorState& s) { return !s.portOpen; }, 5s));
        Client again(sim.devicePath());
        QVERIFY(again.ok());
        // a port opened later must not find the rest of the old transfer waiting in it
        QCOMPARE(again.read(1s), QByteArray());
        again.send("E");
        // "SIMULAD" is the model field at the start of the default identification.
        QVERIFY(again.read(5s, endsWith("\r\n")).startsWith("SIMULAD"));
    }

    void linkAndConfigurationErrors() {
        // The process id in the link name keeps simultaneous runs from using the same path.
        const QByteArray dir = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
        SimulatorConfig config;
        config.linkPath = (dir + "/zora-sim-test-link-" + QByteArray::number(getpid())).toStdString();
        {
            Simulator sim(config);
            QVERIFY2(sim.start(), sim.error().c_str());
            // readlink does not write a terminating zero. The zeroed buffer and the size minus one
            // keep the target terminated.
            char target[256] = {};
            QVERIFY(readlink(config.linkPath.c_str(), target, sizeof target - 1) > 0);
            QCOMPARE(std::string(target), sim.devicePath());
            Client client(config.linkPath);
            QVERIFY(client.ok());
        }
        // The link must be gone once the simulator leaves scope.
        QCOMPARE(access(config.linkPath.c_str(), F_OK), -1);

        config.linkPath.clear();
        config.accessPassword = "12345";
        Simulator tooLong(config);
        // A five-digit password fails start() with an error text. The record "short" lacks the
        // 29-byte length, so it fails start() as well.
        QVERIFY(!tooLong.start());
        QVERIFY(!tooLong.error().empty());
        config.accessPassword = "1234";
        config.records = std::vector<std::string>{"short"};
        Simulator badRecord(config);
        QVERIFY(!badRecord.start());
    }
};

// Creates a QCoreApplication, which the event loop inside QTest::qWaitFor needs.
QTEST_GUILESS_MAIN(TestSimulator)
#include "test_simulator.moc"
