#pragma once
// TWorkThread: the background thread of one TSerialPort, from the component's construction
// to its destruction. While the device is open it watches the modem lines and the line
// state, completes writes, cuts the received bytes into clusters and queues them, and turns
// line events into the component's events; while the device is closed it idles.
//
// Threads:
// - run() and every private member below run on the worker thread only; the fields of this
//   class are touched by no other thread.
// - The constructor, RequestEnd() and the destructor run on the main thread.
// - It reaches the component only through its private part (TSerialPortPrivate, whose rules
//   are written beside it): the atomic properties, the cluster queue and the device, which it
//   takes for one active cycle and gives back when the cycle ends.
// - Every event and report is handed to the main thread and the worker waits until it ran.
//   A hand-over returns at once, undelivered, once the component started its destruction.
// - endRequested_ and passes_ are atomic; telling the component it finished is the last
//   thing run() does.

#include "serial/device/serialdevice.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zora {

class TSerialPortPrivate;

class TWorkThread final : public QThread {
public:
    // A bounded wait for the line lasts at most this long, so passes are at most this far apart.
    static constexpr int kPassMs = 75;
    // The pause between idle passes while the device is closed.
    static constexpr int kIdleMs = 200;

    explicit TWorkThread(TSerialPortPrivate& port);
    ~TWorkThread() override; // waits for the thread to end

    void RequestEnd();
    std::uint64_t Passes() const { return passes_; }

protected:
    void run() override;

private:
    bool IsActive() const;
    bool TakeDevice();
    void GiveBackDevice();

    // One pass while the worker holds the device: the line state, a finished write, a read or
    // an event wait started, then at most one bounded wait for them.
    void ActivePass();
    // One pass while it holds none: it takes the device once the component opened it.
    void IdlePass();
    // Waits at most one pass for the pending read or event wait and finishes what ended;
    // false when the wait itself failed (reported, nothing left pending).
    bool WaitForLine();
    // The component closed or replaced the device: wakes what is pending on it, and gives it
    // back once nothing is (a send still draining keeps it).
    void LetGoOfClosedDevice();

    void PollLineState();
    void DispatchCommEvents(std::uint32_t mask);
    void CheckWriteDone();
    void TryRead();
    void QueueCluster(const char* bytes, std::uint32_t count);
    void StartEventWait();
    void FinishEventWait();
    void FinishRead();
    void Report(std::uint32_t place, std::uint32_t code, const char* msg);

    TSerialPortPrivate& port_;
    std::atomic<bool> endRequested_{false};
    std::atomic<std::uint64_t> passes_{0};

    std::shared_ptr<serialdev::SerialDevice> dev_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool readPending_ = false;
    bool eventWaitPending_ = false;
    std::uint64_t quietSince_ = 0;
    std::uint32_t eventMask_ = 0;
    std::uint32_t errorWord_ = 0;
    serialdev::LineStatus lineState_;
    std::unique_ptr<char[]> readBuffer_;
    std::uint32_t status_ = 0;
};

// Milliseconds of a steady clock.
std::uint64_t TickMs();

} // namespace zora
