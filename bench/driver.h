#pragma once
// What the whole-program benchmarks share: the figures they print for scripts/bench.sh,
// readings of this process from /proc, an event-loop wait, a record of a label's paints, a
// watch on the saved report, the start of a communication for the scripted operator, and the
// simulator command run as a process of its own.
//
// Main thread only, like the program they drive.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace zora::test {
class RecordingSeams;
class ScriptedOperator;
struct Program;
} // namespace zora::test

namespace zora::bench {

using Clock = std::chrono::steady_clock;

double toMs(Clock::duration d);

// One figure for the summary: a line "RESULT <key> <value>" on stdout.
void result(const QByteArray& key, double value);
// Says why a run cannot give its figures; returns the exit code for that (2).
int invalidRun(const QString& why);

// The program runs headless unless the caller chose a platform.
void useOffscreenUnlessSet();
// The program's log, as the program keeps it (ZORA_LOG names the file), for the rest of the run:
// its lines go to the file and not onto the terminal, whatever that is.
void useProgramLog();

// Readings of this process from /proc.
long residentKb();     // VmRSS of /proc/self/status
int openDescriptors(); // entries of /proc/self/fd
double cpuSeconds();   // utime + stime of /proc/self/stat

// CPU time of the main thread and of all the others together, from the kernel's per-thread
// clocks of the threads listed in /proc/self/task (nanosecond counts, not ticks).
struct ThreadsCpu {
    double mainSeconds = 0;
    double otherSeconds = 0;
};
ThreadsCpu threadsCpu();

// Time the hypervisor took the machine's processors away, summed over them, from /proc/stat:
// a thread that runs while its processor is taken is charged for it, so idle figures taken
// under much steal are not the program's own.
double stealSeconds();

// Runs the event loop, sleeping in the dispatcher between events (a polling wait would delay
// the program's own timers), until pred holds or ms pass. Whether pred held.
bool waitFor(const std::function<bool()>& pred, int ms);
// Runs the event loop for ms.
void runFor(int ms);

// When a label was painted, and with what text.
class PaintLog : public QObject {
public:
    struct Paint {
        Clock::time_point at;
        QString text;
    };

    explicit PaintLog(QLabel* label);
    // The first paint at or after t showing a non-empty text.
    std::optional<Paint> firstShownAfter(Clock::time_point t) const;
    void clear() { paints_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
    std::vector<Paint> paints_;
};

// Watches the program's save dialog and pauses to note when the report is saved: the first
// pause after the save dialog is the "data transferred" message, shown once the file is written.
class SaveWatch {
public:
    // Takes the recorded seams' save-dialog and pause hooks for as long as it lives.
    explicit SaveWatch(test::RecordingSeams& prompts);
    ~SaveWatch();
    SaveWatch(const SaveWatch&) = delete;
    SaveWatch& operator=(const SaveWatch&) = delete;

    std::optional<Clock::time_point> savedAt;
    void reset() {
        asked_ = false;
        savedAt.reset();
    }

private:
    test::RecordingSeams& prompts_;
    bool asked_ = false;
};

// Queues the start of a communication (USB port, date, start, identification) as the window
// tests do, with waits that leave the program's timers on time.
void queueStart(test::ScriptedOperator& op, test::Program& p);
// The whole communication of a download: the start, the password, the download picked from the
// menu and, once the report is saved (or the port closed), the communication ended.
void queueDownloadToReport(test::ScriptedOperator& op, test::Program& p, const SaveWatch& saved, int limitMs);
// Why a communication queued so did not end in a saved report; empty when it did.
QString downloadFailure(const test::ScriptedOperator& op, const test::Program& p, const SaveWatch& saved);

// The simulator command in a process of its own, so that its memory, descriptors and CPU stay
// out of the program's figures.
class SimulatorProcess {
public:
    ~SimulatorProcess();
    // Starts it and waits for the device it prints; false with error() set when it does not come.
    bool start(const QStringList& arguments);
    QString devicePath() const { return device_; }
    QString error() const { return error_; }

private:
    QProcess process_;
    QString device_;
    QString error_;
};

} // namespace zora::bench
