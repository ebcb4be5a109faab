#pragma once
// The longest time this thread's event loop did not turn: a 10 ms timer notes the longest gap
// between two of its ticks. Timers keep firing in the nested loops of modal windows, so what
// it measures is the time the thread was held by one piece of work (a blocking call, a pause).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace zora::test {

class StallProbe : public QObject {
public:
    explicit StallProbe(QObject* parent = nullptr) : QObject(parent) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        Reset();
    }
    // Starts over from now.
    void Reset() {
        longestMs_ = 0;
        clock_.start();
        timer_.start();
    }
    // The longest gap so far, the one still open included, in milliseconds.
    qint64 LongestMs() const { return qMax(longestMs_, clock_.elapsed()); }

private:
    void Tick() { longestMs_ = qMax(longestMs_, clock_.restart()); }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestMs_ = 0;
};

} // namespace zora::test
