#include "serial/serialport.h"

#include "serial/serialdevice.h"
#include "serial/workthread.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <chrono>

namespace zora {

using namespace serialdev;

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int kStepMs = 75;
constexpr int kCloseSteps = 15;
constexpr int kDestroySteps = 10;

Timeouts baseTimeouts() {
    Timeouts t;
    // reads return at once with what is waiting
    t.readInterval = kAllOnes;
    return t;
}

} // namespace

TSerialPort::TSerialPort(QObject* owner) : QObject(owner) {
    platformFamily_ = PlatformFamily();
    worker_ = std::make_unique<TWorkThread>(this, [this] {
        // notified under the lock: once it is released the worker touches nothing of ours
        std::lock_guard lock(idleMutex_);
        threadRunning_ = false;
        workerFinished_ = true;
        idleCv_.notify_all();
    });
    // the worker takes this lock first: everything written above is then visible to it
    { std::lock_guard lock(idleMutex_); }
    worker_->start();
}

TSerialPort::~TSerialPort() {
    destroying_ = true;
    {
        std::lock_guard lock(handMutex_);
        handoversCancelled_ = true;
        handovers_.clear();
    }
    handCv_.notify_all();
    if (device_)
        CloseDevice();
    worker_->RequestEnd();
    WaitThreadIdle(kDestroySteps);
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
    }
    // bounded in practice: no hand-over can hold the worker any more and its waits are short
    {
        std::unique_lock lock(idleMutex_);
        idleCv_.wait(lock, [this] { return workerFinished_; });
    }
    worker_.reset();
}

// ---- properties -------------------------------------------------------------------------

void TSerialPort::SetActive(bool open) {
    if (open == active_)
        return;
    ReactivatePort(open);
}

void TSerialPort::SetCommPort(const QString& name) {
    const QString stored = name.left(255);
    if (stored == commPort_)
        return;
    commPort_ = stored;
    if (device_)
        ReactivatePort(true);
}

void TSerialPort::SettingChanged() {
    if (device_)
        ApplyCommSettings();
}

void TSerialPort::SetBaudRate(std::uint32_t baud) {
    if (baud == baudRate_)
        return;
    baudRate_ = baud;
    if (xtoAuto_)
        ApplyAutoCharDelay();
    SettingChanged();
}

#define ZORA_LINE_SETTER(Name, member, Type)                                                                 \
    void TSerialPort::Set##Name(Type value) {                                                                \
        if (value == member)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        SettingChanged();                                                                                    \
    }

ZORA_LINE_SETTER(ParityType, parityType_, std::uint8_t)
ZORA_LINE_SETTER(ParityErrorChar, parityErrorChar_, char)
ZORA_LINE_SETTER(ParityErrorReplacement, parityErrorReplacement_, bool)
ZORA_LINE_SETTER(StopBits, stopBits_, std::uint8_t)
ZORA_LINE_SETTER(DataBits, dataBits_, std::uint8_t)
ZORA_LINE_SETTER(XONChar, xonChar_, char)
ZORA_LINE_SETTER(XOFFChar, xoffChar_, char)
ZORA_LINE_SETTER(FlowControl, flowControl_, std::int32_t)
ZORA_LINE_SETTER(StripNullChars, stripNullChars_, bool)
ZORA_LINE_SETTER(EventChar, eventChar_, char)
ZORA_LINE_SETTER(WTOCharDelayTime, wtoCharDelayTime_, std::uint32_t)
ZORA_LINE_SETTER(WTOExtraDelayTime, wtoExtraDelayTime_, std::uint16_t)

#undef ZORA_LINE_SETTER

void TSerialPort::SetXONLimDiv(std::uint8_t percent) {
    if (percent == xonLimDiv_)
        return;
    if (percent > 100) {
        ReportError(100, percent, QStringLiteral("Warning XOnLimDef set to 100"), 1);
        percent = 100;
    }
    xonLimDiv_ = percent;
    SettingChanged();
}

void TSerialPort::SetXOFFLimDiv(std::uint8_t percent) {
    if (percent == xoffLimDiv_)
        return;
    if (percent > 100) {
        ReportError(100, percent, QStringLiteral("Warning XOffLimDef set to 100"), 1);
        percent = 100;
    }
    xoffLimDiv_ = percent;
    SettingChanged();
}

void TSerialPort::SetXTOAuto(bool on) {
    if (on == xtoAuto_)
        return;
    xtoAuto_ = on;
    if (on)
        ApplyAutoCharDelay();
}

void TSerialPort::SetRTOCharDelayTime(std::uint32_t us) {
    rtoCharDelayTime_ = us;
}
void TSerialPort::SetRTOExtraDelayTime(std::uint16_t ms) {
    rtoExtraDelayTime_ = ms;
}

void TSerialPort::SetRxQueueSize(std::uint16_t bytes) {
    if (bytes == rxQueueSize_)
        return;
    rxQueueSize_ = bytes;
    const std::uint32_t err = device_ ? device_->SetupQueues(rxQueueSize_, txQueueSize_) : ErrorNotOpen();
    if (err)
        ReportError(101, err, QStringLiteral("Error can not set Quesize"), 0);
}

void TSerialPort::SetTxQueueSize(std::uint16_t bytes) {
    if (bytes == txQueueSize_)
        return;
    txQueueSize_ = bytes;
    const std::uint32_t err = device_ ? device_->SetupQueues(rxQueueSize_, txQueueSize_) : ErrorNotOpen();
    if (err)
        ReportError(102, err, QStringLiteral("Error can not set Quesize"), 0);
}

void TSerialPort::SetRTSState(bool raised) {
    if (!device_)
        return;
    if (const std::uint32_t err = device_->SetRts(raised))
        ReportError(raised ? 501 : 502, err,
                    raised ? QStringLiteral("Error setting RTS") : QStringLiteral("Error clearing RTS"), 0);
    rtsState_ = raised;
}

void TSerialPort::SetDTRState(bool raised) {
    if (!device_)
        return;
    if (const std::uint32_t err = device_->SetDtr(raised))
        ReportError(raised ? 601 : 602, err,
                    raised ? QStringLiteral("Error setting DTR") : QStringLiteral("Error clearing DTR"), 0);
    dtrState_ = raised;
}

void TSerialPort::SetBREAKState(bool on) {
    if (!device_)
        return;
    if (const std::uint32_t err = device_->SetBreak(on))
        ReportError(on ? 701 : 702, err,
                    on ? QStringLiteral("Error setting BREAK State")
                       : QStringLiteral("Error clearing BREAK State"),
                    0);
    breakState_ = on;
}

bool TSerialPort::IsStored(const char* property) const {
    const QMetaObject* mo = metaObject();
    const int index = mo->indexOfProperty(property);
    if (index < 0 || !mo->property(index).isWritable())
        return false;
    const QString name = QString::fromLatin1(property);
    if (name == QLatin1String("CommPort"))
        return true;
    if (name == QLatin1String("ErrorNoise"))
        return errorNoise_ != 2;
    // every other streaming default is the constructor's value
    static const QVariantMap streamingDefaults = {
        {QStringLiteral("Active"), false},
        {QStringLiteral("BaudRate"), 9600u},
        {QStringLiteral("ParityType"), QVariant::fromValue<quint8>(0)},
        {QStringLiteral("ParityErrorChar"), QVariant::fromValue<char>(0)},
        {QStringLiteral("ParityErrorReplacement"), false},
        {QStringLiteral("StopBits"), QVariant::fromValue<quint8>(0)},
        {QStringLiteral("DataBits"), QVariant::fromValue<quint8>(8)},
        {QStringLiteral("XONChar"), QVariant::fromValue<char>(17)},
        {QStringLiteral("XOFFChar"), QVariant::fromValue<char>(19)},
        {QStringLiteral("XONLimDiv"), QVariant::fromValue<quint8>(33)},
        {QStringLiteral("XOFFLimDiv"), QVariant::fromValue<quint8>(33)},
        {QStringLiteral("FlowControl"), 0},
        {QStringLiteral("StripNullChars"), false},
        {QStringLiteral("EventChar"), QVariant::fromValue<char>(0)},
        {QStringLiteral("RTOCharDelayTime"), 1100u},
        {QStringLiteral("RTOExtraDelayTime"), QVariant::fromValue<quint16>(250)},
        {QStringLiteral("ClusterSize"), QVariant::fromValue<quint16>(3072)},
        {QStringLiteral("RxQueueSize"), QVariant::fromValue<quint16>(4096)},
        {QStringLiteral("TxQueueSize"), QVariant::fromValue<quint16>(4096)},
        {QStringLiteral("WTOCharDelayTime"), 1100u},
        {QStringLiteral("WTOExtraDelayTime"), QVariant::fromValue<quint16>(250)},
        {QStringLiteral("XTOAuto"), true},
        {QStringLiteral("RTSState"), true},
        {QStringLiteral("DTRState"), true},
        {QStringLiteral("BREAKState"), false},
        {QStringLiteral("ReadRequest"), false},
        {QStringLiteral("ThreadQuietMode"), false},
    };
    const auto it = streamingDefaults.constFind(name);
    return it == streamingDefaults.constEnd() || mo->property(index).read(this) != *it;
}

std::uint64_t TSerialPort::WorkerPasses() const {
    return worker_->Passes();
}

// ---- operations -------------------------------------------------------------------------

void TSerialPort::ApplyAutoCharDelay() {
    std::uint32_t delay = 1100;
    for (const CharDelayRow& row : CharDelayTable) {
        if (row.baudRate <= baudRate_)
            delay = row.delayUs;
    }
    SetRTOCharDelayTime(delay);
    SetWTOCharDelayTime(delay);
}

void TSerialPort::ReactivatePort(bool open) {
    if (device_)
        CloseDevice();
    if (open)
        OpenDevice();
}

void TSerialPort::CloseDevice() {
    ReportError(100, 0, QStringLiteral("Msg start deactivating Port"), 2);
    if (const std::uint32_t err = device_->SetEventMask(0))
        ReportError(101, err, QStringLiteral("Error disabling CommEvents"), 0);
    active_ = false;
    {
        std::lock_guard lock(deviceMutex_);
        published_.reset();
    }
    WakeWorker();
    // The last command, often the instrument's "Q", must leave the machine: it gets the time
    // its write was allowed, and only what is still unsent then is discarded with the bytes
    // not yet read.
    const std::uint32_t purge = DrainTransmit()
                                    ? (kPurgeRxAbort | kPurgeRxClear)
                                    : (kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
    if (const std::uint32_t err = device_->Purge(purge))
        ReportError(102, err, QStringLiteral("Error clearing Queues"), 0);
    // at most 15 steps: the worker may be waiting for us to run one of its hand-overs
    WaitThreadIdle(kCloseSteps);
    bool running = false;
    {
        std::lock_guard lock(idleMutex_);
        running = threadRunning_;
    }
    if (running)
        ReportError(104, 0, QStringLiteral("Warning ThreadIsRunning"), 1);
    if (const std::uint32_t err = device_->SetDtr(false))
        ReportError(602, err, QStringLiteral("Error clearing DTR"), 0);
    dtrState_ = false;
    if (const std::uint32_t err = device_->SetRts(false))
        ReportError(502, err, QStringLiteral("Error clearing RTS"), 0);
    rtsState_ = false;
    ReleaseDevice();
    comHandle_ = kAllOnes;
}

bool TSerialPort::DrainTransmit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lastWriteTimeoutMs_);
    for (;;) {
        std::uint32_t pending = 0;
        if (device_->TransmitPending(pending) != 0)
            return false;
        if (pending == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TSerialPort::ReleaseDevice() {
    DevicePtr device = std::move(device_);
    // the worker may still hold it for the rest of its cycle; its reference then closes it
    if (device.use_count() == 1) {
        if (const std::uint32_t err = device->Close())
            ReportError(103, err, QStringLiteral("Error closing Port"), 0);
    }
}

void TSerialPort::OpenDevice() {
    ReportError(110, 0, QStringLiteral("Msg start reactivating Port"), 2);
    std::uint32_t err = 0;
    std::unique_ptr<SerialDevice> opened = OpenSerialDevice(commPort_.left(79).toStdString(), err);
    if (!opened) {
        // kept for the operator's message: the report below may have no listener
        lastOpenFailure_ = serialdev::ExplainOpenFailure(commPort_.left(79).toStdString(), err);
        ReportError(112, err, QStringLiteral("Error reopening Port"), 0);
        return;
    }
    lastOpenFailure_ = {};
    device_ = std::move(opened);
    comHandle_ = device_->Handle();
    active_ = true;
    if ((err = device_->SetupQueues(rxQueueSize_, txQueueSize_)))
        ReportError(111, err, QStringLiteral("Error setup Queuesize"), 0);
    ApplyCommSettings();
    if ((err = device_->SetDtr(true)))
        ReportError(601, err, QStringLiteral("Error setting DTR"), 0);
    dtrState_ = true;
    if ((err = device_->SetRts(true)))
        ReportError(501, err, QStringLiteral("Error setting RTS"), 0);
    rtsState_ = true;
    if ((err = device_->SetEventMask(kEvAll)))
        ReportError(201, err, QStringLiteral("Error activating CommEventMask"), 0);
    {
        std::lock_guard lock(deviceMutex_);
        published_ = device_;
        ++generation_;
    }
    WakeWorker();
}

void TSerialPort::ApplyCommSettings() {
    if (!device_)
        return;
    LineSettings dcb;
    if (const std::uint32_t err = device_->GetLineSettings(dcb)) {
        ReportError(801, err, QStringLiteral("Error getting DCB from CommState"), 0);
        return;
    }
    dcb.baudRate = baudRate_;
    // rebuilt from nothing: no flag of the device's previous settings survives
    std::uint32_t flags = kFlagBinary;
    if (parityType_ != 0)
        flags |= kFlagParity;
    if (parityErrorReplacement_)
        flags |= kFlagErrorChar;
    flags |= std::uint32_t(flowControl_.load());
    if (stripNullChars_)
        flags |= kFlagNull;
    dcb.flags = flags;
    dcb.parity = parityType_;
    dcb.errorChar = parityErrorChar_;
    dcb.evtChar = eventChar_;
    dcb.stopBits = stopBits_;
    dcb.byteSize = dataBits_;
    dcb.xonChar = xonChar_;
    dcb.xoffChar = xoffChar_;
    dcb.eofChar = 0;
    dcb.xonLim = std::uint16_t(std::uint32_t(rxQueueSize_) * xonLimDiv_ / 100);
    dcb.xoffLim = std::uint16_t(std::uint32_t(rxQueueSize_) * xoffLimDiv_ / 100);
    if (const std::uint32_t err = device_->SetTimeouts(baseTimeouts()))
        ReportError(802, err, QStringLiteral("Error setting CommTimeout"), 0);
    if (const std::uint32_t err = device_->SetLineSettings(dcb))
        ReportError(802, err, QStringLiteral("Error setting CommState, 87 indicate that Parms are incorrect"),
                    0);
}

void TSerialPort::SendText(const QByteArray& text) {
    if (text.size() > 0)
        SendData(text.constData(), std::uint32_t(text.size()));
}

void TSerialPort::SendData(const char* buffer, std::uint32_t count) {
    if (sendInProgress_) {
        ReportError(901, 0, QStringLiteral("Msg, dont enter SendData while SendInProgress is set"), 2);
        return;
    }
    if (!device_) {
        ReportError(903, ErrorNotOpen(), QStringLiteral("Error writing Data"), 0);
        return;
    }
    Timeouts t = baseTimeouts();
    // 64-bit: a long block at a slow rate must not wrap into a short time-out
    const std::uint64_t ms = std::uint64_t(count) * wtoCharDelayTime_ / 1000 + wtoExtraDelayTime_;
    t.writeTotalConstant = std::uint32_t(std::min<std::uint64_t>(ms, kAllOnes - 1));
    lastWriteTimeoutMs_ = std::uint32_t(std::min<std::uint64_t>(ms, 10000));
    if (const std::uint32_t err = device_->SetTimeouts(t))
        ReportError(902, err, QStringLiteral("Error setting CommTimeout"), 0);
    pendingWriteCount_ = count;
    const IoResult r = device_->StartWrite(buffer, count);
    switch (r.state) {
    case Io::Done:
        writtenBytes_ = r.bytes;
        emit OnWriteDone(this);
        break;
    case Io::Pending:
        sendInProgress_ = true;
        break;
    case Io::Failed:
        ReportError(903, r.error, QStringLiteral("Error writing Data"), 0);
        if (const std::uint32_t err = device_->ResetWriteSignal())
            ReportError(1101, err, QStringLiteral("Error resetting Overlapped Event"), 0);
        sendInProgress_ = false;
        break;
    }
}

std::int32_t TSerialPort::FirstClusterSize() {
    std::lock_guard lock(queueMutex_);
    return queue_.empty() ? -1 : std::int32_t(queue_.front()->Count);
}

std::int32_t TSerialPort::FirstClusterError() {
    std::lock_guard lock(queueMutex_);
    return queue_.empty() ? -1 : std::int32_t(queue_.front()->LineErrors);
}

QByteArray TSerialPort::TakeClusterText() {
    std::unique_ptr<TSerialCluster> cluster;
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty())
            return {};
        cluster = std::move(queue_.front());
        queue_.pop_front();
    }
    if (cluster->Count == 0)
        return {};
    return QByteArray(cluster->Data.get(), qsizetype(cluster->Count));
}

void TSerialPort::ReportError(std::uint32_t place, std::uint32_t code, const QString& msg,
                              std::uint8_t noise) {
    if (destroying_ || noise > errorNoise_)
        return;
    if (!isSignalConnected(QMetaMethod::fromSignal(&TSerialPort::OnProcessError)))
        return;
    emit OnProcessError(this, place, code, msg, noise);
}

// ---- shared with the worker -------------------------------------------------------------

void TSerialPort::WaitThreadIdle(int steps) {
    std::unique_lock lock(idleMutex_);
    idleCv_.wait_for(lock, std::chrono::milliseconds(steps * kStepMs), [this] { return !threadRunning_; });
}

void TSerialPort::WakeWorker() {
    {
        std::lock_guard lock(wakeMutex_);
        wakeRequested_ = true;
    }
    wakeCv_.notify_all();
}

bool TSerialPort::WaitForWake(int ms) {
    std::unique_lock lock(wakeMutex_);
    const bool woken =
        wakeCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return wakeRequested_; });
    wakeRequested_ = false;
    return woken;
}

TSerialPort::DevicePtr TSerialPort::TakeDevice(std::uint64_t& generation) {
    std::lock_guard lock(deviceMutex_);
    generation = generation_;
    return active_ ? published_ : nullptr;
}

void TSerialPort::SyncWithOwner() {
    std::lock_guard lock(idleMutex_);
}

void TSerialPort::SetThreadRunning(bool running) {
    {
        std::lock_guard lock(idleMutex_);
        if (threadRunning_ == running)
            return;
        threadRunning_ = running;
    }
    idleCv_.notify_all();
}

void TSerialPort::Append(std::unique_ptr<TSerialCluster> cluster) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(cluster));
}

bool TSerialPort::HandOver(std::function<void()> call) {
    auto handover = std::make_shared<Handover>();
    handover->call = std::move(call);
    std::unique_lock lock(handMutex_);
    if (handoversCancelled_)
        return false;
    handovers_.push_back(handover);
    lock.unlock();
    QMetaObject::invokeMethod(this, "RunHandovers", Qt::QueuedConnection);
    lock.lock();
    handCv_.wait(lock, [&] { return handover->done || handoversCancelled_; });
    return handover->done;
}

void TSerialPort::RunHandovers() {
    QPointer<TSerialPort> self(this);
    for (;;) {
        std::shared_ptr<Handover> handover;
        {
            std::lock_guard lock(handMutex_);
            if (handovers_.empty() || handoversCancelled_)
                return;
            handover = handovers_.front();
            handovers_.pop_front();
        }
        handover->call();
        // a handler may have destroyed the component
        if (!self)
            return;
        {
            std::lock_guard lock(handMutex_);
            handover->done = true;
        }
        handCv_.notify_all();
    }
}

bool TSerialPort::WouldReport(std::uint8_t noise) const {
    return !threadQuietMode_ && !destroying_ && noise <= errorNoise_ &&
           isSignalConnected(QMetaMethod::fromSignal(&TSerialPort::OnProcessError));
}

void TSerialPort::RaiseFromWorker(Event event) {
    if (threadQuietMode_ || destroying_ || !isSignalConnected(QMetaMethod::fromSignal(event)))
        return;
    HandOver([this, event] {
        if (!destroying_ && isSignalConnected(QMetaMethod::fromSignal(event)))
            emit(this->*event)(this);
    });
}

void TSerialPort::ReportFromWorker(std::uint32_t place, std::uint32_t code, const char* msg) {
    if (!WouldReport(0))
        return;
    HandOver([this, place, code, msg] { ReportError(place, code, QString::fromLatin1(msg), 0); });
}

} // namespace zora
