// What the serial port component and its worker cost while nothing is received: the CPU
// time of the whole process over N seconds with the port closed, then with the port open on
// a quiet pseudo-terminal, as a share of one core.
//
// Method: the main thread runs its event loop for N seconds per phase (as the program's main
// thread would between timer ticks); CPU time is read from /proc/self/stat (utime + stime,
// clock ticks) and from CLOCK_PROCESS_CPUTIME_ID (nanoseconds) before and after each phase.
// The worker's pass count gives its pace. Exits 1 when the open phase costs 0.5 % or more.
//
//   bench_serial_idle [seconds per phase, default 10]

#include "serial/serialport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace zora;

namespace {

struct CpuSample {
    double statSeconds = 0; // from /proc/self/stat
    double clockSeconds = 0;
    double wallSeconds = 0;
};

CpuSample sample() {
    CpuSample s;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // fields after the command name, which is in parentheses and may hold blanks
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            s.statSeconds = double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    s.clockSeconds = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    s.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return s;
}

struct Phase {
    double statPercent;
    double clockPercent;
    double passesPerSecond;
};

Phase run(QCoreApplication& app, TSerialPort& port, int seconds) {
    const std::uint64_t passes = port.WorkerPasses();
    const CpuSample before = sample();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const CpuSample after = sample();
    const double wall = after.wallSeconds - before.wallSeconds;
    return {100.0 * (after.statSeconds - before.statSeconds) / wall,
            100.0 * (after.clockSeconds - before.clockSeconds) / wall,
            double(port.WorkerPasses() - passes) / wall};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slave, sizeof slave) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 2;
    }

    TSerialPort port;
    port.SetCommPort(QString::fromLocal8Bit(slave));
    const Phase closed = run(app, port, seconds);

    port.SetActive(true);
    if (!port.Active()) {
        std::fprintf(stderr, "could not open %s\n", slave);
        return 2;
    }
    const Phase open = run(app, port, seconds);
    port.SetActive(false);
    ::close(master);

    std::printf("serial idle cost, %d s per phase, %% of one core\n", seconds);
    std::printf("%-22s %12s %16s %12s\n", "phase", "/proc stat", "process clock", "passes/s");
    std::printf("%-22s %11.3f%% %15.3f%% %12.1f\n", "port closed", closed.statPercent, closed.clockPercent,
                closed.passesPerSecond);
    std::printf("%-22s %11.3f%% %15.3f%% %12.1f\n", "port open, line quiet", open.statPercent,
                open.clockPercent, open.passesPerSecond);
    std::printf("RESULT serial_idle.closed_pct %.6g\nRESULT serial_idle.open_pct %.6g\n", closed.statPercent,
                open.statPercent);
    const bool ok = open.statPercent < 0.5 && open.clockPercent < 0.5;
    std::printf("bar: open and quiet under 0.5 %% of one core: %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
