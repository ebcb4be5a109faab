/*
 * Support for the whole-program benchmarks: it prints figures as RESULT lines, reads this
 * process's memory, descriptors and CPU from Linux's /proc, and runs nested Qt event loops until a
 * condition holds or time runs out. PaintLog records a label's paints through an event filter.
 * SaveWatch hooks the recording seams, so that queueDownloadToReport's menu handler and
 * downloadFailure can read its savedAt. The queue functions register handlers on the scripted
 * operator by window class name, and those handlers wait inside waitFor so the program's timers
 * keep running. SimulatorProcess runs the simulator as a child process and reads the device path
 * it prints.
 */
#include "bench/driver.h"

#include "app/communication.h"
#include "platform/logfile.h"
#include "session/texts.h"

#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zora::bench {

double toMs(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void result(const QByteArray& key, double value) {
    // %.6g keeps six significant digits. The flush makes each line reach a reading pipe at once,
    // where stdout would otherwise be fully buffered.
    std::printf("RESULT %s %.6g\n", key.constData(), value);
    std::fflush(stdout);
}

int invalidRun(const QString& why) {
    std::fprintf(stderr, "bench: %s\n", qPrintable(why));
    return 2;
}

void useOffscreenUnlessSet() {
    // A platform the caller already set is left as it is.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void useProgramLog() {
    LogFileOptions options;
    options.toTerminal = false;
    // Static, so the log lives for the rest of the run after this call returns.
    static LogFile log(LogPath(), options);
    log.Install();
}

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        // For "VmRSS:   12345 kB", mid(6) and trimmed give "12345 kB", and the first blank-split
        // part gives 12345. toLong yields 0 if that part is not a number.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int openDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    // The descriptor opendir holds for this listing appears in it, so it is left out. The
    // leading-dot check drops "." and "..".
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != own)
            ++count;
    }
    ::closedir(dir);
    return count;
}

double cpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // the fields after the command name, which is in parentheses and may hold blanks
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Splitting starts at the state field (field 3 of the line), so indexes 11 and 12 are fields
    // 14 and 15, utime and stime. A shorter line gives -1.
    if (f.size() <= 12)
        return -1;
    // Ticks become seconds: 250 + 50 ticks at 100 ticks per second give 3.0.
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

ThreadsCpu threadsCpu() {
    ThreadsCpu t;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return t;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(dir)) {
        const pid_t tid = std::atoi(e->d_name);
        // "." and ".." give 0 from atoi and are skipped.
        if (tid <= 0)
            continue;
        // the clock of another thread of this process, as the kernel numbers it
        const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6u);
        timespec ts{};
        // A thread whose clock cannot be read, such as one that has ended since the listing, adds
        // nothing.
        if (::clock_gettime(clock, &ts) != 0)
            continue;
        (tid == self ? t.mainSeconds : t.otherSeconds) += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    ::closedir(dir);
    return t;
}

double stealSeconds() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // "cpu  user nice system idle iowait irq softirq steal ..."
    const QList<QByteArray> f = stat.readLine().simplified().split(' ');
    return f.size() > 8 ? double(f[8].toLongLong()) / double(::sysconf(_SC_CLK_TCK)) : -1;
}

bool waitFor(const std::function<bool()>& pred, int ms) {
    // When pred already holds, no loop is started.
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check;
    // pred is checked every 5 ms, so the loop quits within about 5 ms of it holding.
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    // Other events, the scripted operator's handlers among them, are handled inside this nested
    // loop.
    loop.exec();
    // pred is checked again, so the result is false after the deadline unless pred holds by then.
    return pred();
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

PaintLog::PaintLog(QLabel* label) : label_(label) {
    label_->installEventFilter(this);
}

bool PaintLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Paint)
        paints_.push_back({Clock::now(), label_->text()});
    // The base returns false, so the paint goes on as usual.
    return QObject::eventFilter(watched, event);
}

std::optional<PaintLog::Paint> PaintLog::firstShownAfter(Clock::time_point t) const {
    for (const Paint& p : paints_) {
        // paints_ is in arrival order, so the first match is the earliest. Paints of an empty
        // label do not count.
        if (p.at >= t && !p.text.isEmpty())
            return p;
    }
    return std::nullopt;
}

SaveWatch::SaveWatch(test::RecordingSeams& prompts) : prompts_(prompts) {
    // These hooks replace whatever hooks the seams held.
    prompts_.onSaveDialog = [this] { asked_ = true; };
    prompts_.onSleep = [this](int) {
        // Only the first pause after the save dialog sets savedAt. Later pauses leave it as it is.
        if (asked_ && !savedAt)
            savedAt = Clock::now();
    };
}

SaveWatch::~SaveWatch() {
    prompts_.onSaveDialog = nullptr;
    prompts_.onSleep = nullptr;
}

void queueStart(test::ScriptedOperator& op, test::Program& p) {
    using test::click;
    // Shared, because both handlers outlive this call and one sets the flag the other waits for.
    auto dateDone = std::make_shared<bool>(false);
    test::scriptUsbPort(op);
    op.on(QStringLiteral("TFormData"), [dateDone](QWidget* w) {
        test::typeInto(w, QStringLiteral("MaskEdit1"), QStringLiteral("12122026"));
        click(w, QStringLiteral("OkButton"));
        *dateDone = true;
    });
    op.on(QStringLiteral("TFormCom"), [dateDone](QWidget* w) {
        // Start is clicked once the date was typed, or after 5 s.
        waitFor([&] { return *dateDone; }, 5000);
        click(w, QStringLiteral("StartButton"));
    });
    op.on(QStringLiteral("TFormDados1"), [&p](QWidget* w) {
        waitFor([&] { return p.session().IdentificationArrived() || !p.port().Active(); }, 10000);
        runFor(100); // an operator reads the labels first: they get drawn
        click(w, QStringLiteral("AdvanceButton"));
    });
}

void queueDownloadToReport(test::ScriptedOperator& op, test::Program& p, const SaveWatch& saved, int limitMs) {
    queueStart(op, p);
    test::scriptPassword(op);
    // p and saved are captured by reference and must outlive the operator's run.
    op.on(QStringLiteral("TFormOpcoes"), [&p, &saved, limitMs](QWidget* menu) {
        test::pick(menu, 0);
        waitFor([&] { return saved.savedAt.has_value() || !p.port().Active(); }, limitMs);
        test::pick(menu, 6);
    });
}

QString downloadFailure(const test::ScriptedOperator& op, const test::Program& p, const SaveWatch& saved) {
    // Empty only with no unexpected windows, no time-out message and a save time noted.
    if (op.unexpected.isEmpty() && !p.prompts.messages.contains(texts::Timeout) && saved.savedAt)
        return {};
    return QStringLiteral("the download did not end in a saved report (windows: %1; messages: %2)")
        .arg(op.unexpected.join(QLatin1Char(',')), p.prompts.messages.join(QLatin1Char('|')));
}

SimulatorProcess::~SimulatorProcess() {
    // A process that was never started or has already ended needs nothing.
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asked to end first, then killed if it has not ended within 5 s.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool SimulatorProcess::start(const QStringList& arguments) {
    process_.setProgram(QStringLiteral(ZORA_SIM_COMMAND));
    process_.setArguments(arguments);
    // The child's stderr goes to this process's stderr, and stdout is read here.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QIODevice::ReadOnly);
    if (!process_.waitForStarted(10000)) {
        error_ = process_.program() + QStringLiteral(": ") + process_.errorString();
        return false;
    }
    // Waits until a whole line is buffered. It stops when 10 s pass with no data or the process
    // ends.
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    // The first output line is taken as the device. A blank one leaves device_ empty, and start
    // fails.
    device_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    if (device_.isEmpty())
        error_ = QStringLiteral("the simulator printed no device");
    return !device_.isEmpty();
}

} // namespace zora::bench
