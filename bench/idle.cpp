// CPU of the whole program while nothing happens, as a share of one core from /proc/self/stat:
// over N seconds with the main window up and no communication, then over N seconds with a
// communication open (instrument identified, options menu up, port open) and the line quiet.
// The simulated instrument runs as a process of its own so that its thread does not count; the
// scripted operator is gone before the measurement so that its polling does not count either.
//
//   bench_idle [--seconds N, default 30; at most 100, the communication's own time-out is 120 s]
//
// Prints RESULT idle.closed_pct, idle.open_pct, the open phase split between the main thread and
// the others (the serial worker) from the per-thread clocks, the hypervisor's steal over the open
// phase and idle.open_worker_passes_per_s. Exits 2 when the communication did not stay open.

#include "app/communication.h"
#include "bench/driver.h"
#include "session/texts.h"

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace zora;
using namespace zora::bench;

namespace {

struct Share {
    double percent; // /proc/self/stat
    double seconds;
    double mainPercent; // per-thread clocks
    double otherPercent;
    double stealPercent; // of all the machine's processors
};

Share measure(int seconds) {
    const double cpu = cpuSeconds();
    const ThreadsCpu threads = threadsCpu();
    const double steal = stealSeconds();
    const Clock::time_point start = Clock::now();
    runFor(seconds * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const ThreadsCpu after = threadsCpu();
    return {
        100.0 * (cpuSeconds() - cpu) / wall, wall, 100.0 * (after.mainSeconds - threads.mainSeconds) / wall,
        100.0 * (after.otherSeconds - threads.otherSeconds) / wall,
        100.0 * (stealSeconds() - steal) / (wall * double(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))))};
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    useProgramLog();
    const int seconds =
        argc > 2 && QByteArray(argv[1]) == "--seconds" ? std::clamp(std::atoi(argv[2]), 1, 100) : 30;

    test::Program p;
    runFor(2000); // the window system settles after the first show
    const Share closed = measure(seconds);

    SimulatorProcess instrument;
    if (!instrument.start({QStringLiteral("--quiet")}))
        return invalidRun(instrument.error());
    p.prompts.ports = {{instrument.devicePath(), true}};
    p.prompts.confirmAnswers = {true};

    Share open{-1, 0, 0, 0, 0};
    double passesPerSecond = 0;
    bool stayedOpen = false;
    auto op = std::make_unique<test::ScriptedOperator>(seconds * 1000 + 60000);
    queueStart(*op, p);
    op->on(QStringLiteral("TFormOpcoes"), [&](QWidget* menu) {
        op.reset();
        runFor(1000); // the identification's last poll and repaints
        const std::uint64_t passes = p.port().WorkerPasses();
        open = measure(seconds);
        passesPerSecond = double(p.port().WorkerPasses() - passes) / open.seconds;
        stayedOpen = p.port().Active();
        test::pick(menu, 6);
    });
    p.main().Iniciar1Click();
    if (!stayedOpen || p.prompts.messages.contains(texts::Timeout))
        return invalidRun(QStringLiteral("the communication did not stay open"));

    result("idle.closed_pct", closed.percent);
    result("idle.open_pct", open.percent);
    result("idle.open_main_thread_pct", open.mainPercent);
    result("idle.open_other_threads_pct", open.otherPercent);
    result("idle.open_steal_pct", open.stealPercent);
    result("idle.open_worker_passes_per_s", passesPerSecond);
    return 0;
}
