#pragma once
// The private part of TSerialPort: everything the component (main thread) and its worker
// share, the locks that guard it and the rules that keep it sound. Only serialport.cpp and
// workthread.cpp include this file.
//
// Rules:
// - The main thread is the thread that created the component. It alone calls the
//   component's operations, changes the device (open, settings, close) and runs the
//   hand-overs.
// - Properties (the published settings and the line state): either thread may write one
//   while the other reads it, so each is a std::atomic. The worker writes only the line-state
//   fields, ReadRequest, SendInProgress and WrittenBytes; the main thread writes the rest.
// - deviceMutex_ guards published_ and generation_: the device the worker may take for one
//   active cycle. The device is released only when neither thread holds it any more, so the
//   worker never uses a descriptor that was closed (and perhaps reused by the next open).
// - queueMutex_ guards the cluster queue and nothing else; no call runs under it.
// - idleMutex_ guards whether the worker is in an active cycle and whether it has finished;
//   taking it once at start makes everything written before the worker started visible to it.
// - wakeMutex_ guards the wake request that cuts the worker's idle or pass wait short.
// - handMutex_ guards the hand-overs waiting for the main thread. Destruction cancels them,
//   so that its final wait for the worker cannot deadlock against one.
// - Main-thread-only fields below are marked; the worker never touches them.

#include "serial/device/serialdevice.h"
#include "serial/serialport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zora {

// The published properties' defaults, in one place: the fields below start from them and
// IsStored compares against them.
struct PropertyDefaults {
    std::uint32_t baudRate = 9600;
    std::uint8_t parityType = 0;
    char parityErrorChar = 0;
    bool parityErrorReplacement = false;
    std::uint8_t stopBits = 0;
    std::uint8_t dataBits = 8;
    char xonChar = 17;
    char xoffChar = 19;
    std::uint8_t xonLimDiv = 33;
    std::uint8_t xoffLimDiv = 33;
    std::int32_t flowControl = FlowNone;
    bool stripNullChars = false;
    char eventChar = 0;
    std::uint32_t rtoCharDelayTime = 1100;
    std::uint16_t rtoExtraDelayTime = 250;
    std::uint16_t clusterSize = 3072;
    std::uint16_t rxQueueSize = 4096;
    std::uint16_t txQueueSize = 4096;
    std::uint32_t wtoCharDelayTime = 1100;
    std::uint16_t wtoExtraDelayTime = 250;
    bool xtoAuto = true;
    bool rtsState = true;
    bool dtrState = true;
    bool breakState = false;
    bool readRequest = false;
    bool threadQuietMode = false;
    // The component starts reporting everything; a form stores it unless it is 2.
    std::uint8_t errorNoise = 255;
    std::uint8_t streamedErrorNoise = 2;
};
inline constexpr PropertyDefaults kDefaults{};

// Rung by the worker when hand-overs wait. The queued call it makes was built on the main
// thread when the component was, so the main thread reads nothing of the worker's through the
// event queue, whose locking the thread checker cannot see; the hand-overs themselves go
// through handMutex_.
class HandoverBell final : public QObject {
    Q_OBJECT
signals:
    void Rung();
};

class TSerialPortPrivate {
public:
    using DevicePtr = std::shared_ptr<serialdev::SerialDevice>;
    using Event = void (TSerialPort::*)(QObject*);

    explicit TSerialPortPrivate(TSerialPort* owner);

    TSerialPort* const q;

    // ---- properties (atomic: see the rules above) -----------------------------------
    std::atomic<bool> active{false};
    std::atomic<std::uint32_t> comHandle{0xFFFFFFFFu};
    std::atomic<std::uint32_t> baudRate{kDefaults.baudRate};
    std::atomic<std::uint8_t> parityType{kDefaults.parityType};
    std::atomic<char> parityErrorChar{kDefaults.parityErrorChar};
    std::atomic<bool> parityErrorReplacement{kDefaults.parityErrorReplacement};
    std::atomic<std::uint8_t> stopBits{kDefaults.stopBits};
    std::atomic<std::uint8_t> dataBits{kDefaults.dataBits};
    std::atomic<char> xonChar{kDefaults.xonChar};
    std::atomic<char> xoffChar{kDefaults.xoffChar};
    std::atomic<std::uint8_t> xonLimDiv{kDefaults.xonLimDiv};
    std::atomic<std::uint8_t> xoffLimDiv{kDefaults.xoffLimDiv};
    std::atomic<std::int32_t> flowControl{kDefaults.flowControl};
    std::atomic<bool> stripNullChars{kDefaults.stripNullChars};
    std::atomic<char> eventChar{kDefaults.eventChar};
    std::atomic<std::uint32_t> rtoCharDelayTime{kDefaults.rtoCharDelayTime};
    std::atomic<std::uint16_t> rtoExtraDelayTime{kDefaults.rtoExtraDelayTime};
    std::atomic<std::uint16_t> clusterSize{kDefaults.clusterSize};
    std::atomic<std::uint16_t> rxQueueSize{kDefaults.rxQueueSize};
    std::atomic<std::uint16_t> txQueueSize{kDefaults.txQueueSize};
    std::atomic<std::uint32_t> wtoCharDelayTime{kDefaults.wtoCharDelayTime};
    std::atomic<std::uint16_t> wtoExtraDelayTime{kDefaults.wtoExtraDelayTime};
    std::atomic<bool> xtoAuto{kDefaults.xtoAuto};
    std::atomic<bool> rtsState{kDefaults.rtsState};
    std::atomic<bool> dtrState{kDefaults.dtrState};
    std::atomic<bool> breakState{kDefaults.breakState};
    std::atomic<std::uint8_t> errorNoise{kDefaults.errorNoise};
    std::atomic<bool> readRequest{kDefaults.readRequest};
    std::atomic<bool> threadQuietMode{kDefaults.threadQuietMode};

    // line state, written by the worker
    std::atomic<bool> ctsState{false};
    std::atomic<bool> dsrState{false};
    std::atomic<bool> rlsdState{false};
    std::atomic<bool> ringState{false};
    std::atomic<std::uint32_t> commError{0};
    std::atomic<TComStateFlags> commStateFlags{0};
    std::atomic<std::uint32_t> commStateInQueue{0};
    std::atomic<std::uint32_t> commStateOutQueue{0};
    std::atomic<std::uint32_t> modemState{0};
    std::atomic<std::uint32_t> commEvent{0};

    // the write in progress: started by the main thread, completed by the worker
    std::atomic<bool> sendInProgress{false};
    std::atomic<std::uint32_t> writtenBytes{0};
    std::atomic<std::uint32_t> pendingWriteCount{0};

    std::atomic<bool> destroying{false};
    // Set before the worker starts, read-only afterwards.
    std::uint32_t platformFamily = 0;
    // The cluster rule's clock; null: the steady clock.
    std::atomic<const ITickSource*> ticks{nullptr};

    // ---- main thread only -----------------------------------------------------------
    QString commPort = QStringLiteral("COM2");
    serialdev::OpenFailure lastOpenFailure; // why the last open failed
    std::uint32_t lastWriteTimeoutMs = 0; // the time-out of the last send
    DevicePtr device;                     // null while closed
    TSerialPort::DeviceFactory factory;

    // ---- the device the worker may take (deviceMutex) ---------------------------------
    DevicePtr TakeDevice(std::uint64_t& generation);
    bool IsCurrent(std::uint64_t generation) const { return active && generation_ == generation; }
    void Publish(DevicePtr device); // null: withdrawn

    // ---- the cluster queue (queueMutex) -----------------------------------------------
    void Append(std::unique_ptr<TSerialCluster> cluster);
    std::unique_ptr<TSerialCluster> TakeFirst();
    // Count and line errors of the oldest cluster; false when the queue is empty.
    bool PeekFirst(std::uint32_t& count, std::uint32_t& errors) const;
    void ClearQueue();

    // ---- the worker's cycle (idleMutex) -----------------------------------------------
    void SyncWithOwner();
    void SetThreadRunning(bool running);
    bool ThreadRunning();
    void WorkerFinished();
    void WaitThreadIdle(int ms);
    void WaitWorkerFinished();

    // ---- waking the worker (wakeMutex) ------------------------------------------------
    void WakeWorker();
    bool WaitForWake(int ms); // true when woken before the time was up

    // ---- hand-overs to the main thread (handMutex) ------------------------------------
    // Runs call on the main thread and waits until it ran; false when it was cancelled.
    bool HandOver(std::function<void()> call);
    void RunHandovers(); // main thread
    void CancelHandovers();

    // ---- what the worker raises --------------------------------------------------------
    bool WouldReport(std::uint8_t noise) const;
    void RaiseFromWorker(Event event);
    void ReportFromWorker(std::uint32_t place, std::uint32_t code, const char* msg);
    std::uint64_t Now() const;

private:
    struct Handover {
        std::function<void()> call;
        bool done = false;
    };

    mutable std::mutex deviceMutex_;
    DevicePtr published_;
    std::atomic<std::uint64_t> generation_{0};

    mutable std::mutex queueMutex_;
    std::deque<std::unique_ptr<TSerialCluster>> queue_;

    std::mutex idleMutex_;
    std::condition_variable idleCv_;
    bool threadRunning_ = false;
    bool workerFinished_ = false;

    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool wakeRequested_ = false;

    std::mutex handMutex_;
    std::condition_variable handCv_;
    std::deque<std::shared_ptr<Handover>> handovers_;
    bool handoversCancelled_ = false;
    HandoverBell handoverBell_; // made and connected on the main thread
};

} // namespace zora
