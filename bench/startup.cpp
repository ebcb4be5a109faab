// Start-up as the operator meets it: a new process runs the program's own start (application
// object, every window created, the main window shown maximised). Measured from just before the
// process is spawned to the end of the main window's first paint, and the resident memory then.
//
//   bench_startup           one start-up in a child process; prints its figures
//   bench_startup --child   the program itself, stopped once its main window is drawn
//
// Prints RESULT startup.ms and startup.rss_kb. Exits 2 when the child gave no figures.

#include "app/application.h"
#include "bench/driver.h"
#include "platform/gui/gui_seams.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace zora;
using namespace zora::bench;

extern char** environ;

namespace {

std::int64_t sinceBootNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Reports once, after the first paint of the main window has been handled.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window())) {
            seen_ = true;
            QTimer::singleShot(0, qApp, [] {
                const Clock::time_point drawn = Clock::now();
                std::printf("%lld %ld\n", static_cast<long long>(sinceBootNs(drawn)), residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int child(int argc, char** argv) {
    QApplication app(argc, argv);
    useProgramLog();
    FirstPaint watch;
    app.installEventFilter(&watch);
    GuiSeams seams;
    return RunZora(app, seams.seams());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    useOffscreenUnlessSet();
    int out[2];
    if (::pipe(out) != 0)
        return invalidRun(QStringLiteral("no pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char childFlag[] = "--child";
    char* childArgv[] = {argv[0], childFlag, nullptr};

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, childArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0)
        return invalidRun(QStringLiteral("cannot start the program: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(spawned))));

    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    long long drawnNs = 0;
    long rss = 0;
    if (std::sscanf(text.c_str(), "%lld %ld", &drawnNs, &rss) != 2 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return invalidRun(QStringLiteral("the program gave no start-up figures"));
    result("startup.ms", double(drawnNs - sinceBootNs(start)) / 1e6);
    result("startup.rss_kb", double(rss));
    return 0;
}
