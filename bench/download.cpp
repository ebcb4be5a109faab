// A full memory from the simulated instrument through the whole program (real windows, real
// serial port, scripted operator), from the "D" the instrument receives to the saved report,
// as a ratio to the line time (bytes x 10 bits / 9600). Beside it, at the same time and on a
// second simulated instrument, a plain reader copies the same stream to a file until the end
// marker: the floor any program could reach over that line.
//
//   bench_download [--records N] [--rate BYTES_PER_S, 0 unthrottled] [--no-floor] [--name KEY]
//
// Prints RESULT lines: KEY.seconds, KEY.ratio, KEY.floor_seconds, KEY.floor_ratio,
// KEY.line_seconds (paced runs only), KEY.rss_before_kb, KEY.rss_after_kb. Exits 2 when the run
// went wrong (time-out, report different from the memory, capture incomplete).

#include "app/communication.h"
#include "bench/driver.h"
#include "records/testrecord.h"
#include "records/testreport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

using namespace zora;
using namespace zora::bench;

namespace {

// Its five digits give the number of announced records, which captureStream uses to find where the
// end marker falls.
constexpr int kTotalLine = 7; // five digits, CR, LF

// Defaults used when no flag is given. 960 bytes per second is 9600 bits per second at 10 bits a
// byte, the same line the ratios are taken against.
struct Options {
    int records = 5000;
    std::uint32_t rate = 960;
    bool floor = true;
    QByteArray name = "download";
};

// The error is empty on success, and endAt is set only then.
struct Capture {
    QString error;
    Clock::time_point endAt;
};

// Owns one descriptor and closes it on destruction unless release() has handed it over.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads what is waiting; 0 when the line stayed silent for ms, -1 on a hang-up or error.
ssize_t readSome(int fd, char* buf, std::size_t size, int ms) {
    // poll returns 0 on time-out and -1 on error, and both are passed through. A read of 0 bytes
    // (hang-up) becomes -1.
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready <= 0)
        return ready;
    const ssize_t n = ::read(fd, buf, size);
    return n > 0 ? n : -1;
}

// The plain reader: unlocks the instrument, asks for the memory and copies what comes to a file
// as it comes, until the "F" that follows the last announced record.
Capture captureStream(const std::string& device, const QString& file) {
    Capture c;
    // O_NOCTTY keeps the serial device from becoming this process's controlling terminal.
    Fd line(::open(device.c_str(), O_RDWR | O_NOCTTY));
    termios t{};
    if (line.get() < 0 || ::tcgetattr(line.get(), &t) != 0) {
        c.error = QStringLiteral("capture: cannot open %1").arg(QString::fromStdString(device));
        return c;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(line.get(), TCSANOW, &t);

    char buf[4096];
    QByteArray answer;
    if (::write(line.get(), "1234", 4) != 4) {
        c.error = QStringLiteral("capture: cannot write the password");
        return c;
    }
    // The answer may arrive in pieces; each wait may last up to 5 s.
    while (!answer.endsWith("\r\n")) {
        const ssize_t n = readSome(line.get(), buf, sizeof buf, 5000);
        if (n <= 0) {
            c.error = QStringLiteral("capture: no answer to the password");
            return c;
        }
        answer.append(buf, n);
    }

    // O_TRUNC drops whatever an earlier run left in the file.
    Fd out(::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0 || ::write(line.get(), "D", 1) != 1) {
        c.error = QStringLiteral("capture: cannot start");
        return c;
    }
    QByteArray head; // the total line
    // endAt is the stream offset where the 'F' must sit, and it stays -1 until the whole total
    // line is in.
    qint64 got = 0, endAt = -1;
    for (;;) {
        const ssize_t n = readSome(line.get(), buf, sizeof buf, 10000);
        if (n <= 0) {
            c.error = QStringLiteral("capture: the stream stopped after %1 bytes").arg(got);
            return c;
        }
        if (::write(out.get(), buf, std::size_t(n)) != n) {
            c.error = QStringLiteral("capture: cannot write the file");
            return c;
        }
        if (head.size() < kTotalLine) {
            // The total line may be split over reads, so only the bytes still missing are taken.
            // For example, with "00003\r\n", endAt = 7 + 3 * kRecordLength.
            head.append(buf, qsizetype(std::min<ssize_t>(n, kTotalLine - head.size())));
            if (head.size() == kTotalLine)
                endAt = kTotalLine + head.left(5).toLongLong() * kRecordLength;
        }
        const qint64 from = got;
        got += n;
        // This buffer covers the stream offsets from `from` up to `got`. For example, with
        // from=4096, got=8192 and endAt=5000, the marker is checked at buf[904].
        if (endAt >= 0 && endAt >= from && endAt < got) {
            if (buf[endAt - from] != 'F') {
                c.error = QStringLiteral("capture: no end marker after the records");
                return c;
            }
            break;
        }
    }
    // Closing through release() lets a failing close be reported, and Fd will not close the
    // descriptor a second time.
    if (::close(out.release()) != 0) {
        c.error = QStringLiteral("capture: cannot close the file");
        return c;
    }
    // The time is taken after the file is closed, so the floor includes writing the copy.
    c.endAt = Clock::now();
    return c;
}

// The time at which the first write equal to `write` reached the simulator.
std::optional<Clock::time_point> receivedAt(const sim::Simulator& instrument, const std::string& write) {
    for (const sim::Received& w : sim::splitWrites(instrument.received())) {
        if (w.bytes == write)
            return w.at;
    }
    return std::nullopt;
}

// Only the records, with no total line or end piece, so it matches the slice compared after the
// capture.
QByteArray memoryStream(const std::vector<std::string>& records) {
    QByteArray all;
    for (const std::string& r : records)
        all += QByteArray::fromStdString(r);
    return all;
}

// Rebuilds the report the program should have saved: the same records numbered from 1, the
// session's identification, the date given literally and the time from the scripted prompts' clock
// as hh:mm:ss.
QByteArray expectedReport(test::Program& p, const std::vector<std::string>& records) {
    TestRecordTable table;
    int n = 0;
    for (const std::string& r : records)
        table.StoreRecord(++n, QByteArray::fromStdString(r));
    const Identification& id = p.session().identification();
    const ReportHeader h{id.model,
                         id.serial,
                         id.software,
                         id.hardware,
                         QByteArrayLiteral("12/12/2026"),
                         p.prompts.now.time().toString(QStringLiteral("hh:mm:ss")).toLatin1()};
    return BuildTestReport(h, table, n);
}

// A flag that needs a value is taken only when one follows, and any other argument fails. A
// non-numeric record count parses as 0 and is then refused.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--records" && hasValue)
            o.records = std::atoi(argv[++i]);
        else if (a == "--rate" && hasValue)
            o.rate = std::uint32_t(std::atol(argv[++i]));
        else if (a == "--name" && hasValue)
            o.name = argv[++i];
        else if (a == "--no-floor")
            o.floor = false;
        else
            return false;
    }
    // The total line holds five digits, hence at most 99999 records.
    return o.records > 0 && o.records <= 99999;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    useProgramLog();
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: bench_download [--records N] [--rate BYTES_PER_S] [--no-floor] [--name KEY]\n");
        return 2;
    }

    sim::SimulatorConfig config;
    config.recordCount = std::size_t(o.records);
    config.bytesPerSecond = o.rate;
    config.seed = 2026;
    // Two simulators from one configuration: one feeds the program and the other feeds the plain
    // reader.
    sim::Simulator instrument(config);
    sim::Simulator floorInstrument(config);
    if (!instrument.start() || (o.floor && !floorInstrument.start()))
        return invalidRun(QStringLiteral("simulator: ") + QString::fromStdString(instrument.error()));

    const qint64 streamBytes =
        kTotalLine + qint64(o.records) * kRecordLength + qint64(config.endPiece.size());
    // For example, 960 bytes take 960 * 10 / 9600 = 1 s.
    const double lineSeconds = double(streamBytes) * 10.0 / 9600.0;
    // A paced run gets 1.5 times the line time plus 2 minutes; for example, 100 s of line time
    // gives 270000 ms. An unthrottled run gets 15 minutes.
    const int limitMs = o.rate ? int(lineSeconds * 1500) + 120000 : 900000;

    QTemporaryDir dir;
    const QString reportFile = dir.filePath(QStringLiteral("laudo.txt"));
    const QString captureFile = dir.filePath(QStringLiteral("captura.bin"));
    test::Program p(instrument);
    p.prompts.saveNames = {reportFile};
    p.prompts.confirmAnswers = {true}; // end of the communication
    SaveWatch saved(p.prompts);
    const long rssBefore = residentKb();

    Capture capture;
    std::thread floorThread;
    if (o.floor) {
        // The capture writes `capture` on its own thread while the program downloads, and it is
        // read only after the join.
        floorThread =
            std::thread([&] { capture = captureStream(floorInstrument.devicePath(), captureFile); });
    }

    test::ScriptedOperator op(limitMs);
    queueDownloadToReport(op, p, saved, limitMs);
    p.main().Iniciar1Click();
    // Taken right after the download call returns, before the floor thread is joined.
    const long rssAfter = residentKb();
    if (floorThread.joinable())
        floorThread.join();

    // The program's time runs from the "D" reaching the instrument to the report being saved.
    const std::optional<Clock::time_point> asked = receivedAt(instrument, "D");
    if (const QString failure = downloadFailure(op, p, saved); !failure.isEmpty())
        return invalidRun(failure);
    if (!asked)
        return invalidRun(QStringLiteral("the instrument was not asked for its memory"));
    QFile report(reportFile);
    // The saved file must equal the expected report byte for byte.
    if (!report.open(QIODevice::ReadOnly) || report.readAll() != expectedReport(p, instrument.records()))
        return invalidRun(QStringLiteral("the saved report differs from the instrument's memory"));

    const double seconds = std::chrono::duration<double>(*saved.savedAt - *asked).count();
    result(o.name + ".seconds", seconds);
    if (o.rate) {
        result(o.name + ".line_seconds", lineSeconds);
        result(o.name + ".ratio", seconds / lineSeconds);
    }
    if (o.floor) {
        if (!capture.error.isEmpty())
            return invalidRun(capture.error);
        const std::optional<Clock::time_point> floorAsked = receivedAt(floorInstrument, "D");
        QFile copy(captureFile);
        // Only the records are compared; the total line is skipped and the end piece is ignored.
        if (!floorAsked || !copy.open(QIODevice::ReadOnly) ||
            copy.readAll().mid(kTotalLine, qsizetype(o.records) * kRecordLength) !=
                memoryStream(floorInstrument.records()))
            return invalidRun(QStringLiteral("capture: the copy differs from the instrument's memory"));
        // The floor's time runs from its own "D" to the moment its copy was closed.
        const double floorSeconds = std::chrono::duration<double>(capture.endAt - *floorAsked).count();
        result(o.name + ".floor_seconds", floorSeconds);
        if (o.rate)
            result(o.name + ".floor_ratio", floorSeconds / lineSeconds);
    }
    result(o.name + ".rss_before_kb", double(rssBefore));
    result(o.name + ".rss_after_kb", double(rssAfter));
    return 0;
}
