// The window's thread while the shared archive's server is out of reach: a whole communication
// with a full memory through the real windows (simulated instrument at line speed, scripted
// operator), once with no server configured and once with the server's address a local TCP port
// that accepts and never answers. A 10 ms timer on the window's thread notes the longest time
// its event loop did not turn, from the start of the communication until the sending that follows
// the download has had time to give up. The protocol's own fixed pauses are in both runs; the
// difference is what the server adds.
//
//   bench_serverstall [--records N, default 5000] [--rate BYTES_PER_S, 0 unthrottled]
//                     [--connect-timeout S, default 5]
//
// Prints RESULT lines stall.none_ms, stall.unreachable_ms and stall.added_ms. Exits 2 when a
// communication went wrong.

#include "app/communication.h"
#include "bench/driver.h"
#include "support/silentserver.h"
#include "support/stallprobe.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace zora;
using namespace zora::bench;

namespace {

struct Options {
    int records = 5000;
    std::uint32_t rate = 960;
    int connectTimeoutS = 5;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--records" && hasValue)
            o.records = std::atoi(argv[++i]);
        else if (a == "--rate" && hasValue)
            o.rate = std::uint32_t(std::atol(argv[++i]));
        else if (a == "--connect-timeout" && hasValue)
            o.connectTimeoutS = std::atoi(argv[++i]);
        else
            return false;
    }
    return o.records > 0 && o.records <= 99999 && o.connectTimeoutS > 0;
}

// One communication in a fresh folder: its archive, and zora.ini naming the server at `port`
// (none when 0). The longest stall in ms, or -1 with `error` set.
qint64 communicate(const Options& o, quint16 port, QString& error) {
    QTemporaryDir dir;
    qputenv("ZORA_ARCHIVE", dir.filePath(QStringLiteral("archive.sqlite")).toLocal8Bit());
    qputenv("ZORA_CONFIG", dir.filePath(QStringLiteral("zora.ini")).toLocal8Bit());
    if (port != 0) {
        QFile ini(dir.filePath(QStringLiteral("zora.ini")));
        if (!ini.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write zora.ini");
            return -1;
        }
        ini.write(QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\ndatabase=zora_archive\nuser=zora_operator\n"
                                 "tls=disable\nconnect_timeout=%2\n")
                      .arg(port)
                      .arg(o.connectTimeoutS)
                      .toUtf8());
    }
    sim::SimulatorConfig config;
    config.recordCount = std::size_t(o.records);
    config.bytesPerSecond = o.rate;
    config.seed = 2026;
    sim::Simulator instrument(config);
    if (!instrument.start()) {
        error = QStringLiteral("simulator: ") + QString::fromStdString(instrument.error());
        return -1;
    }
    const QString reportFile = dir.filePath(QStringLiteral("laudo.txt"));
    const int limitMs = o.rate ? int(double(o.records) * 29 * 10 / 9600 * 1500) + 120000 : 900000;

    test::Program p(instrument);
    p.prompts.saveNames = {reportFile};
    p.prompts.confirmAnswers = {true}; // end of the communication
    SaveWatch saved(p.prompts);
    test::ScriptedOperator op(limitMs);
    queueDownloadToReport(op, p, saved, limitMs);
    test::StallProbe probe;
    p.main().Iniciar1Click();
    // the sending that follows the download gives up after the connection's time-out
    runFor(o.connectTimeoutS * 1000 + 2000);
    const qint64 longest = probe.LongestMs();
    error = downloadFailure(op, p, saved);
    if (!error.isEmpty())
        return -1;
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    useProgramLog();
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_serverstall [--records N] [--rate BYTES_PER_S] [--connect-timeout S]\n");
        return 2;
    }
    test::SilentServer silent;
    if (silent.port() == 0)
        return invalidRun(QStringLiteral("no listening socket on 127.0.0.1"));
    QString error;
    const qint64 none = communicate(o, 0, error);
    if (none < 0)
        return invalidRun(QStringLiteral("no server: ") + error);
    const qint64 unreachable = communicate(o, silent.port(), error);
    if (unreachable < 0)
        return invalidRun(QStringLiteral("server unreachable: ") + error);
    result("stall.none_ms", double(none));
    result("stall.unreachable_ms", double(unreachable));
    result("stall.added_ms", double(unreachable - none));
    return 0;
}
