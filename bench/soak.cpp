// Soak: communications in a row with one program, each as an operator does it (identification,
// password, read and set the clock, download of 100 records to a report, end). The simulated
// instrument runs as a process of its own, unthrottled to keep the time sane; the program's
// own pauses stay real. Resident memory and open descriptors of the program are read before the
// first communication, after the 10th (by then every window has been shown and every lazy
// allocation made) and after the last.
//
//   bench_soak [--communications N, default 100] [--trace FILE]
//
// Prints RESULT soak.{rss,fds}_{start,after10,end}, soak.rss_slope_kb (least-squares growth per
// communication from the 10th on) and soak.seconds. --trace writes "n rss_kb fds" per
// communication. Exits 2 when a communication went wrong.

#include "app/communication.h"
#include "bench/driver.h"
#include "dialogs/tformrelogio.h"
#include "session/texts.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

using namespace zora;
using namespace zora::bench;

namespace {

constexpr int kBaseline = 10;

struct Reading {
    long rssKb;
    int fds;
};

Reading read() {
    return {residentKb(), openDescriptors()};
}

double slope(const std::vector<Reading>& r, std::size_t from) {
    const double n = double(r.size() - from);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = from; i < r.size(); ++i) {
        const double x = double(i), y = double(r[i].rssKb);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    useProgramLog();
    int count = 100;
    QString tracePath;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArray(argv[i]) == "--communications")
            count = std::max(kBaseline + 1, std::atoi(argv[i + 1]));
        else if (QByteArray(argv[i]) == "--trace")
            tracePath = QString::fromLocal8Bit(argv[i + 1]);
    }

    SimulatorProcess instrument;
    if (!instrument.start({QStringLiteral("--quiet"), QStringLiteral("--unthrottled"),
                           QStringLiteral("--records"), QStringLiteral("100")}))
        return invalidRun(instrument.error());
    QTemporaryDir dir;
    const QString reportFile = dir.filePath(QStringLiteral("laudo.txt"));
    test::Program p;
    p.prompts.ports = {{instrument.devicePath(), true}};
    SaveWatch saved(p.prompts);
    QLabel* clockLabel = p.windows().FormRelogio->findChild<QLabel*>(QStringLiteral("Label_datahora"));
    QFile trace(tracePath);
    if (!tracePath.isEmpty() && !trace.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return invalidRun(QStringLiteral("cannot write ") + tracePath);

    std::vector<Reading> readings{read()};
    const Clock::time_point start = Clock::now();
    for (int n = 1; n <= count; ++n) {
        // the harness keeps what it saw; only this communication's share is wanted
        p.prompts.messages.clear();
        p.prompts.confirmations.clear();
        p.prompts.sleeps.clear();
        p.prompts.saveRequests.clear();
        p.prompts.saveNames = {reportFile};
        p.prompts.confirmAnswers = {true};
        saved.reset();
        {
            test::ScriptedOperator op(120000);
            queueStart(op, p);
            test::scriptPassword(op);
            op.on(QStringLiteral("TFormRelogio"), [&](QWidget* w) {
                waitFor([&] { return !clockLabel->text().isEmpty(); }, 10000);
                test::click(w, QStringLiteral("SetClockButton"));
                // the set is answered, then the clock read again under the message
                waitFor(
                    [&] {
                        return p.prompts.messages.contains(texts::ClockSet) &&
                               !p.session().TimerRX().isActive();
                    },
                    10000);
                test::click(w, QStringLiteral("BackButton"));
            });
            op.on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
                test::pick(menu, 2);
                test::pick(menu, 0);
                waitFor([&] { return saved.savedAt.has_value() || !p.port().Active(); }, 60000);
                test::pick(menu, 6);
            });
            p.main().Iniciar1Click();
            if (!op.unexpected.isEmpty() || p.prompts.messages.contains(texts::Timeout) || !saved.savedAt ||
                !p.prompts.messages.contains(texts::ClockSet))
                return invalidRun(QStringLiteral("communication %1 went wrong (windows: %2; messages: %3)")
                                      .arg(n)
                                      .arg(op.unexpected.join(QLatin1Char(',')),
                                           p.prompts.messages.join(QLatin1Char('|'))));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        readings.push_back(read());
        if (trace.isOpen())
            trace.write(QStringLiteral("%1 %2 %3\n")
                            .arg(n)
                            .arg(readings.back().rssKb)
                            .arg(readings.back().fds)
                            .toLatin1());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    result("soak.communications", count);
    result("soak.rss_start_kb", double(readings.front().rssKb));
    result("soak.rss_after10_kb", double(readings[kBaseline].rssKb));
    result("soak.rss_end_kb", double(readings.back().rssKb));
    result("soak.rss_slope_kb", slope(readings, kBaseline));
    result("soak.fds_start", readings.front().fds);
    result("soak.fds_after10", readings[kBaseline].fds);
    result("soak.fds_end", readings.back().fds);
    result("soak.seconds", seconds);
    return 0;
}
