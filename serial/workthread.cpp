/*
 * Runs the background loop of one serial port. run() alternates active passes, made while it holds
 * the published device, with idle passes that try to take that device. An active pass copies modem
 * and line status into the shared atomics, completes a finished write, and starts a read when the
 * cluster rule allows and an event wait. It then waits at most kPassMs for either. Finished reads
 * become clusters queued on the port, and event masks become the component's events through
 * RaiseFromWorker. The device is given back only once no read, event wait or send is outstanding
 * on it.
 */
#include "serial/workthread.h"

#include "serial/clusterrule.h"
#include "serial/serialport_p.h"

#include <chrono>
#include <cstring>

namespace zora {

using namespace serialdev;

namespace {

// Outcome numbers kept as the worker's status (the Code of a write time-out report).
constexpr std::uint32_t kWaitReadEnded = 0;
constexpr std::uint32_t kWaitEventEnded = 1;
constexpr std::uint32_t kWaitTimedOut = 258;

// Reads of the line state per pass at most: a line that keeps changing must not hold the
// worker away from reading.
constexpr int kMaxLineStateReads = 8;

} // namespace

// Counts from the steady clock's own epoch, so the value is only good for differences between
// calls.
std::uint64_t TickMs() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

TWorkThread::TWorkThread(TSerialPortPrivate& port) : port_(port) {}

// run() leaves only once running_ is false, so this also waits until a device still held has been
// let go.
TWorkThread::~TWorkThread() {
    RequestEnd();
    wait();
}

// The flag is set before the wake, so a worker returning from WaitForWake already sees it.
void TWorkThread::RequestEnd() {
    endRequested_ = true;
    port_.WakeWorker();
}

// A close or re-open changes the published generation, so the device taken reads as inactive even
// while dev_ still holds it.
bool TWorkThread::IsActive() const {
    return dev_ && port_.IsCurrent(generation_);
}

// Null while the component has nothing published; generation_ is refreshed with it.
bool TWorkThread::TakeDevice() {
    dev_ = port_.TakeDevice(generation_);
    return dev_ != nullptr;
}

void TWorkThread::GiveBackDevice() {
    dev_.reset();
}

void TWorkThread::run() {
    // Comes first, so that settings written before the start are visible to every later pass.
    port_.SyncWithOwner();
    quietSince_ = port_.Now();
    readPending_ = false;
    eventWaitPending_ = false;
    running_ = TakeDevice();
    for (;;) {
        ++passes_;
        if (running_)
            ActivePass();
        else
            IdlePass();
        // An end request is honoured only between cycles: while a device is held, passes go on
        // until LetGoOfClosedDevice clears running_.
        if (endRequested_ && !running_)
            break;
    }
    // The worker's share of the device and any read buffer are dropped before WorkerFinished, the
    // last call.
    GiveBackDevice();
    readBuffer_.reset();
    port_.WorkerFinished();
}

void TWorkThread::ActivePass() {
    port_.SetThreadRunning(true);
    if (IsActive())
        PollLineState();
    CheckWriteDone();
    // A new read or event wait starts only when none is pending, so at most one of each is
    // outstanding on the device.
    if (!readPending_ && IsActive())
        TryRead();
    if (!eventWaitPending_ && IsActive())
        StartEventWait();
    const bool waited = (readPending_ || eventWaitPending_) && WaitForLine();
    // Checked after the wait, because the device may have been closed or replaced while it lasted.
    if (!IsActive())
        LetGoOfClosedDevice();
    // no wait took place (one could not start or failed, a send drains): keep the pace
    if (running_ && !waited)
        port_.WaitForWake(kPassMs);
}

bool TWorkThread::WaitForLine() {
    // The report place follows what was pending: 9911 for both, 9912 for only the read, 9913 for
    // only the event wait.
    const bool both = readPending_ && eventWaitPending_;
    const WaitResult w = dev_->Wait(readPending_, eventWaitPending_, kPassMs);
    if (IsActive())
        PollLineState();
    switch (w.end) {
    case WaitEnd::Read:
        status_ = kWaitReadEnded;
        FinishRead();
        return true;
    case WaitEnd::Event:
        status_ = kWaitEventEnded;
        FinishEventWait();
        return true;
    case WaitEnd::Timeout:
        status_ = kWaitTimedOut;
        // A time-out counts as a wait that took place, so the pass adds no WaitForWake pause.
        return true;
    case WaitEnd::Failed:
        status_ = w.error;
        Report(both           ? 9911
               : readPending_ ? 9912
                              : 9913,
               w.error, "Error getting Overlappedresult");
        // Nothing is left pending after a failed wait, so the next pass may start a fresh read and
        // event wait.
        readPending_ = false;
        eventWaitPending_ = false;
        break;
    }
    return false;
}

void TWorkThread::LetGoOfClosedDevice() {
    // Pending operations are only woken here; their completions are finished by the next passes'
    // WaitForLine, which still run while running_ stays true.
    if (readPending_)
        dev_->SignalRead();
    if (eventWaitPending_) {
        dev_->SetEventMask(0);
        dev_->SignalEventWait();
    }
    // A draining send keeps the device, so that CheckWriteDone can still complete it; after that
    // the next pass is idle.
    if (!readPending_ && !eventWaitPending_ && !port_.sendInProgress) {
        running_ = false;
        GiveBackDevice();
    }
}

void TWorkThread::IdlePass() {
    port_.SetThreadRunning(false);
    running_ = TakeDevice();
    // There is no pause once the end was requested, so run() can leave at once.
    if (!running_ && !endRequested_)
        port_.WaitForWake(kIdleMs);
}

void TWorkThread::PollLineState() {
    std::uint32_t status = 0;
    if (const std::uint32_t err = dev_->ModemStatus(status)) {
        Report(9905, err, "Error getting ModemStatus");
    } else {
        const std::uint32_t previous = port_.modemState;
        // the old consumer family reports no event when the ring ends
        const bool ringRule = port_.platformFamily == 1 && !(status & kMsRingOn) && (previous & kMsRingOn);
        // Here the ring event is made up: the mask is set to the ring bit and dispatched after the
        // line fields are updated.
        if (ringRule) {
            eventMask_ = kEvRing;
            port_.ringState = false;
        }
        // OnRIEvent fires on both edges of the ring bit, compared with the state stored by the
        // previous poll.
        const bool ringChanged = ((status ^ previous) & kMsRingOn) != 0;
        port_.modemState = status;
        port_.ctsState = (status & kMsCtsOn) != 0;
        port_.dsrState = (status & kMsDsrOn) != 0;
        port_.rlsdState = (status & kMsRlsdOn) != 0;
        port_.ringState = (status & kMsRingOn) != 0;
        if (ringChanged)
            port_.RaiseFromWorker(&TSerialPort::OnRIEvent);
        if (ringRule)
            DispatchCommEvents(eventMask_);
    }

    // The status is read again after each change, so a burst of changes is raised one OnCommStat
    // at a time. The loop stops at the first read that equals the stored state.
    for (int reads = 0; reads < kMaxLineStateReads; ++reads) {
        LineStatus ls;
        if (const std::uint32_t err = dev_->ReadLineStatus(ls)) {
            Report(9803, err, "Error ClearCommError");
            return;
        }
        // Refreshed on every read, even an unchanged one; TryRead takes inQueue as the byte count
        // to read.
        errorWord_ = ls.errors;
        lineState_ = ls;
        if (ls.errors == port_.commError && ls.holdFlags == port_.commStateFlags &&
            ls.inQueue == port_.commStateInQueue && ls.outQueue == port_.commStateOutQueue)
            return;
        port_.commError = ls.errors;
        port_.commStateFlags = ls.holdFlags;
        port_.commStateInQueue = ls.inQueue;
        port_.commStateOutQueue = ls.outQueue;
        port_.RaiseFromWorker(&TSerialPort::OnCommStat);
    }
}

void TWorkThread::DispatchCommEvents(std::uint32_t mask) {
    // Nothing is raised once destruction began.
    if (port_.destroying)
        return;
    port_.commEvent = mask;
    static constexpr struct {
        std::uint32_t bit;
        TSerialPortPrivate::Event event;
    } table[] = {
        {kEvBreak, &TSerialPort::OnBreakEvent},
        {kEvCts, &TSerialPort::OnCTSEvent},
        {kEvDsr, &TSerialPort::OnDSREvent},
        {kEvErr, &TSerialPort::OnLineErrorEvent},
        {kEvRing, &TSerialPort::OnRingEvent},
        {kEvRlsd, &TSerialPort::OnRLSDEvent},
        {kEvRxChar, &TSerialPort::OnRxCharEvent},
        {kEvRxFlag, &TSerialPort::OnRxEventCharEvent},
        {kEvTxEmpty, &TSerialPort::OnTxQueueEmptyEvent},
    };
    for (const auto& row : table) {
        if (mask & row.bit)
            port_.RaiseFromWorker(row.event);
    }
    // OnCommEvent follows the single events, once for each non-empty mask. For example, CTS and
    // DSR bits raise OnCTSEvent, OnDSREvent, then OnCommEvent.
    if (mask != 0)
        port_.RaiseFromWorker(&TSerialPort::OnCommEvent);
}

void TWorkThread::CheckWriteDone() {
    if (!port_.sendInProgress || !dev_)
        return;
    const IoResult r = dev_->WriteResult();
    switch (r.state) {
    case Io::Pending:
        return;
    case Io::Done:
        port_.writtenBytes = r.bytes;
        port_.sendInProgress = false;
        // A done write whose byte count differs from the one requested is reported with the
        // worker's last wait outcome as its code.
        if (r.bytes != port_.pendingWriteCount)
            Report(9701, status_, "Error write TimeOut");
        break;
    case Io::Failed:
        port_.sendInProgress = false;
        dev_->ResetWriteSignal();
        Report(9702, r.error, "Error getting Overlapped Result");
        break;
    }
    // Raised for both a done and a failed write, never while it is pending.
    port_.RaiseFromWorker(&TSerialPort::OnWriteDone);
}

void TWorkThread::TryRead() {
    ClusterRuleInput in;
    in.waiting = lineState_.inQueue;
    in.nowMs = port_.Now();
    in.quietSinceMs = quietSince_;
    in.charDelayUs = port_.rtoCharDelayTime;
    in.extraDelayMs = port_.rtoExtraDelayTime;
    in.clusterSize = port_.clusterSize;
    in.readRequest = port_.readRequest;
    in.lineErrors = errorWord_;
    switch (DecideCluster(in)) {
    // LineQuiet restarts the quiet time at now; Wait keeps it, so the rule keeps measuring from
    // the last quiet line or read.
    case ClusterDecision::LineQuiet:
        quietSince_ = in.nowMs;
        return;
    case ClusterDecision::Wait:
        return;
    case ClusterDecision::Read:
        break;
    }
    // Reads exactly the count of the last line-state read. The buffer must outlive a pending read,
    // because FinishRead queues from it.
    const std::uint32_t n = in.waiting;
    readBuffer_ = std::make_unique<char[]>(n);
    const IoResult r = dev_->StartRead(readBuffer_.get(), n);
    switch (r.state) {
    case Io::Done:
        port_.readRequest = false;
        QueueCluster(readBuffer_.get(), r.bytes);
        readBuffer_.reset();
        quietSince_ = port_.Now();
        break;
    case Io::Pending:
        readPending_ = true;
        break;
    case Io::Failed:
        port_.readRequest = false;
        readBuffer_.reset();
        Report(9804, r.error, "Error reading Data");
        break;
    }
}

void TWorkThread::QueueCluster(const char* bytes, std::uint32_t count) {
    if (port_.destroying)
        return;
    auto cluster = std::make_unique<TSerialCluster>();
    // A zero count still queues a cluster, with no Data, and still raises OnRxClusterEvent.
    if (count > 0) {
        cluster->Data = std::make_unique<char[]>(count);
        std::memcpy(cluster->Data.get(), bytes, count);
    }
    cluster->Count = count;
    // The errors are those of the last line-state read, not of this read.
    cluster->LineErrors = errorWord_;
    port_.Append(std::move(cluster));
    port_.RaiseFromWorker(&TSerialPort::OnRxClusterEvent);
}

void TWorkThread::StartEventWait() {
    eventMask_ = 0;
    const IoResult r = dev_->StartEventWait(eventMask_);
    switch (r.state) {
    // An event that is ready at once is dispatched now and leaves nothing pending, so the next
    // pass starts another wait.
    case Io::Done:
        PollLineState();
        DispatchCommEvents(eventMask_);
        break;
    case Io::Pending:
        eventWaitPending_ = true;
        break;
    case Io::Failed:
        Report(9907, r.error, "Error calling WaitCommEvent");
        break;
    }
}

void TWorkThread::FinishEventWait() {
    // Events of a device already closed are dropped; the pending flag clears either way.
    if (IsActive()) {
        PollLineState();
        eventMask_ = dev_->EventWaitMask();
        DispatchCommEvents(eventMask_);
    }
    eventWaitPending_ = false;
}

void TWorkThread::FinishRead() {
    const IoResult r = dev_->ReadResult();
    if (r.state == Io::Done) {
        QueueCluster(readBuffer_.get(), r.bytes);
        quietSince_ = port_.Now();
    } else if (r.error == ErrorAborted()) {
        Report(9907, r.error, "Error read aborted");
    } else {
        Report(9908, r.error, "Error getting Overlappedresult");
    }
    // The buffer is dropped and the read ends in every outcome, so the next pass may start a new
    // one.
    readBuffer_.reset();
    readPending_ = false;
}

void TWorkThread::Report(std::uint32_t place, std::uint32_t code, const char* msg) {
    port_.ReportFromWorker(place, code, msg);
}

} // namespace zora
