/*
 * TSerialPort keeps its settings and state in a private part that it shares with a worker thread,
 * and applies the settings to the device while a port is open. Opening configures the device fully
 * and then publishes it to the worker under a lock, raising a generation number, and wakes the
 * worker. The worker appends received clusters to a locked queue, and the main thread peeks at
 * that queue and takes clusters from its front. The worker's reports and signals are handed over
 * to the main thread through a queued bell, and the worker blocks until each call has run or
 * hand-overs are cancelled. Closing unpublishes the device, drains the transmit queue and purges,
 * waits a bounded time for the worker to go idle, and then releases the device.
 */
#include "serial/serialport.h"

#include "serial/device/serialdevice.h"
#include "serial/serialport_p.h"
#include "serial/workthread.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zora {

using namespace serialdev;

namespace {

// All bits set. It is the handle value while closed, the read interval in baseTimeouts, and, less
// one, the cap on the write time-out.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
// Waits are counted in 75 ms steps: closing waits up to 15 × 75 = 1125 ms for the worker to go
// idle, and destruction up to 10 × 75 = 750 ms.
constexpr int kStepMs = 75;
constexpr int kCloseSteps = 15;
constexpr int kDestroySteps = 10;

// ApplyCommSettings and SendData both start from these time-outs, and SendData sets its write
// total on a copy.
Timeouts baseTimeouts() {
    Timeouts t;
    // reads return at once with what is waiting
    t.readInterval = kAllOnes;
    return t;
}

} // namespace

// The private part is built before the worker, which is given a reference to it. The platform
// family and the default factory are set before the thread starts.
TSerialPort::TSerialPort(QObject* owner) : QObject(owner), d(std::make_unique<TSerialPortPrivate>(this)) {
    d->platformFamily = PlatformFamily();
    d->factory = OpenSerialDevice;
    worker_ = std::make_unique<TWorkThread>(*d);
    // the worker takes this lock first: everything written above is then visible to it
    d->SyncWithOwner();
    worker_->start();
}

TSerialPort::~TSerialPort() {
    // Set first, so that ReportError and the worker-side reports go silent. Cancelling the
    // hand-overs releases a worker that is blocked in HandOver before the close starts waiting for
    // it.
    d->destroying = true;
    d->CancelHandovers();
    if (d->device)
        CloseDevice();
    // The worker is told to end only after the device has been unpublished, and gets up to 750 ms
    // to go idle before the queue is emptied.
    worker_->RequestEnd();
    d->WaitThreadIdle(kDestroySteps * kStepMs);
    d->ClearQueue();
    // bounded in practice: no hand-over can hold the worker any more and its waits are short
    d->WaitWorkerFinished();
    // Reset explicitly, so the worker object is gone before the private part it refers to is
    // destroyed with the members.
    worker_.reset();
}

// ---- properties -------------------------------------------------------------------------

void TSerialPort::SetActive(bool open) {
    // An equal state does nothing. Otherwise any open device is closed and, when open is true,
    // opened again with the stored settings.
    if (open == d->active)
        return;
    ReactivatePort(open);
}

void TSerialPort::SetCommPort(const QString& name) {
    // The name is cut to 255 characters before the comparison, so a longer name whose first 255
    // characters match the stored name changes nothing.
    const QString stored = name.left(255);
    if (stored == d->commPort)
        return;
    d->commPort = stored;
    // A new name while a device is open reopens on the new port. While closed, the name is only
    // stored for the next open.
    if (d->device)
        ReactivatePort(true);
}

// Settings take effect at once only while a device is open. Otherwise they wait for
// ApplyCommSettings at the next open.
void TSerialPort::SettingChanged() {
    if (d->device)
        ApplyCommSettings();
}

void TSerialPort::SetBaudRate(std::uint32_t baud) {
    if (baud == d->baudRate)
        return;
    d->baudRate = baud;
    // With XTOAuto on, a new rate recomputes both character delays before the line settings are
    // pushed.
    if (d->xtoAuto)
        ApplyAutoCharDelay();
    SettingChanged();
}

// Each setter stores a changed value and pushes the whole line setting to an open device; an equal
// value does nothing.
#define ZORA_LINE_SETTER(Name, member, Type)                                                                 \
    void TSerialPort::Set##Name(Type value) {                                                                \
        if (value == member)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        SettingChanged();                                                                                    \
    }

ZORA_LINE_SETTER(ParityType, d->parityType, std::uint8_t)
ZORA_LINE_SETTER(ParityErrorChar, d->parityErrorChar, char)
ZORA_LINE_SETTER(ParityErrorReplacement, d->parityErrorReplacement, bool)
ZORA_LINE_SETTER(StopBits, d->stopBits, std::uint8_t)
ZORA_LINE_SETTER(DataBits, d->dataBits, std::uint8_t)
ZORA_LINE_SETTER(XONChar, d->xonChar, char)
ZORA_LINE_SETTER(XOFFChar, d->xoffChar, char)
ZORA_LINE_SETTER(FlowControl, d->flowControl, std::int32_t)
ZORA_LINE_SETTER(StripNullChars, d->stripNullChars, bool)
ZORA_LINE_SETTER(EventChar, d->eventChar, char)
ZORA_LINE_SETTER(WTOCharDelayTime, d->wtoCharDelayTime, std::uint32_t)
ZORA_LINE_SETTER(WTOExtraDelayTime, d->wtoExtraDelayTime, std::uint16_t)

#undef ZORA_LINE_SETTER

void TSerialPort::SetXONLimDiv(std::uint8_t percent) {
    if (percent == d->xonLimDiv)
        return;
    // Values above 100 are reported as a warning (noise 1), with the requested value as the code,
    // and then clamped. The equality check comes before the clamp, so asking for 150 again reports
    // again, since 150 never equals the stored 100.
    if (percent > 100) {
        ReportError(100, percent, QStringLiteral("Warning XOnLimDef set to 100"), 1);
        percent = 100;
    }
    d->xonLimDiv = percent;
    SettingChanged();
}

void TSerialPort::SetXOFFLimDiv(std::uint8_t percent) {
    if (percent == d->xoffLimDiv)
        return;
    if (percent > 100) {
        ReportError(100, percent, QStringLiteral("Warning XOffLimDef set to 100"), 1);
        percent = 100;
    }
    d->xoffLimDiv = percent;
    SettingChanged();
}

void TSerialPort::SetXTOAuto(bool on) {
    if (on == d->xtoAuto)
        return;
    d->xtoAuto = on;
    // Switching on applies the table delay for the current rate at once. Switching off leaves both
    // delays as they stand.
    if (on)
        ApplyAutoCharDelay();
}

// The read time-outs are only stored: there is no equality check and no device call.
void TSerialPort::SetRTOCharDelayTime(std::uint32_t us) {
    d->rtoCharDelayTime = us;
}
void TSerialPort::SetRTOExtraDelayTime(std::uint16_t ms) {
    d->rtoExtraDelayTime = ms;
}

void TSerialPort::SetRxQueueSize(std::uint16_t bytes) {
    if (bytes == d->rxQueueSize)
        return;
    // The size is stored even when the device rejects it. On a closed port the call reports the
    // not-open error at noise 0, and the stored size is used at the next open. xonLim and xoffLim
    // follow the new size only at the next ApplyCommSettings.
    d->rxQueueSize = bytes;
    const std::uint32_t err =
        d->device ? d->device->SetupQueues(d->rxQueueSize, d->txQueueSize) : ErrorNotOpen();
    if (err)
        ReportError(101, err, QStringLiteral("Error can not set Quesize"), 0);
}

void TSerialPort::SetTxQueueSize(std::uint16_t bytes) {
    if (bytes == d->txQueueSize)
        return;
    d->txQueueSize = bytes;
    const std::uint32_t err =
        d->device ? d->device->SetupQueues(d->rxQueueSize, d->txQueueSize) : ErrorNotOpen();
    if (err)
        ReportError(102, err, QStringLiteral("Error can not set Quesize"), 0);
}

void TSerialPort::SetRTSState(bool raised) {
    // While closed nothing is stored. While open, the stored state follows the request whether or
    // not the device reported an error. The DTR and BREAK setters below work the same way.
    if (!d->device)
        return;
    if (const std::uint32_t err = d->device->SetRts(raised))
        ReportError(raised ? 501 : 502, err,
                    raised ? QStringLiteral("Error setting RTS") : QStringLiteral("Error clearing RTS"), 0);
    d->rtsState = raised;
}

void TSerialPort::SetDTRState(bool raised) {
    if (!d->device)
        return;
    if (const std::uint32_t err = d->device->SetDtr(raised))
        ReportError(raised ? 601 : 602, err,
                    raised ? QStringLiteral("Error setting DTR") : QStringLiteral("Error clearing DTR"), 0);
    d->dtrState = raised;
}

void TSerialPort::SetBREAKState(bool on) {
    if (!d->device)
        return;
    if (const std::uint32_t err = d->device->SetBreak(on))
        ReportError(on ? 701 : 702, err,
                    on ? QStringLiteral("Error setting BREAK State")
                       : QStringLiteral("Error clearing BREAK State"),
                    0);
    d->breakState = on;
}

// Decides whether a property is saved. Unknown and read-only properties never are. CommPort always
// is, and ErrorNoise is when it differs from its streamed default. A listed property is saved only
// when its current value differs from the table, and a writable property missing from the table is
// always saved.
bool TSerialPort::IsStored(const char* property) const {
    const QMetaObject* mo = metaObject();
    const int index = mo->indexOfProperty(property);
    if (index < 0 || !mo->property(index).isWritable())
        return false;
    const QString name = QString::fromLatin1(property);
    if (name == QLatin1String("CommPort"))
        return true;
    if (name == QLatin1String("ErrorNoise"))
        return d->errorNoise != kDefaults.streamedErrorNoise;
    // every other streaming default is the value the component starts with
    constexpr PropertyDefaults k = kDefaults;
    // Built once. Each default is wrapped in the property's own type, for example BaudRate as
    // quint32.
    static const QVariantMap streamingDefaults = {
        {QStringLiteral("Active"), false},
        {QStringLiteral("BaudRate"), QVariant::fromValue<quint32>(k.baudRate)},
        {QStringLiteral("ParityType"), QVariant::fromValue<quint8>(k.parityType)},
        {QStringLiteral("ParityErrorChar"), QVariant::fromValue<char>(k.parityErrorChar)},
        {QStringLiteral("ParityErrorReplacement"), k.parityErrorReplacement},
        {QStringLiteral("StopBits"), QVariant::fromValue<quint8>(k.stopBits)},
        {QStringLiteral("DataBits"), QVariant::fromValue<quint8>(k.dataBits)},
        {QStringLiteral("XONChar"), QVariant::fromValue<char>(k.xonChar)},
        {QStringLiteral("XOFFChar"), QVariant::fromValue<char>(k.xoffChar)},
        {QStringLiteral("XONLimDiv"), QVariant::fromValue<quint8>(k.xonLimDiv)},
        {QStringLiteral("XOFFLimDiv"), QVariant::fromValue<quint8>(k.xoffLimDiv)},
        {QStringLiteral("FlowControl"), QVariant::fromValue<qint32>(k.flowControl)},
        {QStringLiteral("StripNullChars"), k.stripNullChars},
        {QStringLiteral("EventChar"), QVariant::fromValue<char>(k.eventChar)},
        {QStringLiteral("RTOCharDelayTime"), QVariant::fromValue<quint32>(k.rtoCharDelayTime)},
        {QStringLiteral("RTOExtraDelayTime"), QVariant::fromValue<quint16>(k.rtoExtraDelayTime)},
        {QStringLiteral("ClusterSize"), QVariant::fromValue<quint16>(k.clusterSize)},
        {QStringLiteral("RxQueueSize"), QVariant::fromValue<quint16>(k.rxQueueSize)},
        {QStringLiteral("TxQueueSize"), QVariant::fromValue<quint16>(k.txQueueSize)},
        {QStringLiteral("WTOCharDelayTime"), QVariant::fromValue<quint32>(k.wtoCharDelayTime)},
        {QStringLiteral("WTOExtraDelayTime"), QVariant::fromValue<quint16>(k.wtoExtraDelayTime)},
        {QStringLiteral("XTOAuto"), k.xtoAuto},
        {QStringLiteral("RTSState"), k.rtsState},
        {QStringLiteral("DTRState"), k.dtrState},
        {QStringLiteral("BREAKState"), k.breakState},
        {QStringLiteral("ReadRequest"), k.readRequest},
        {QStringLiteral("ThreadQuietMode"), k.threadQuietMode},
    };
    const auto it = streamingDefaults.constFind(name);
    return it == streamingDefaults.constEnd() || mo->property(index).read(this) != *it;
}

std::uint64_t TSerialPort::WorkerPasses() const {
    return worker_->Passes();
}

// ---- operations -------------------------------------------------------------------------

void TSerialPort::ApplyAutoCharDelay() {
    // Takes the delay of the last row, in table order, whose rate is at or below the current rate.
    // When no row matches, the delay is 1100 µs.
    std::uint32_t delay = 1100;
    for (const CharDelayRow& row : CharDelayTable) {
        if (row.baudRate <= d->baudRate)
            delay = row.delayUs;
    }
    // The read delay is only stored. The write delay goes through its setter, which pushes the
    // line settings to an open device when the value changes.
    SetRTOCharDelayTime(delay);
    SetWTOCharDelayTime(delay);
}

void TSerialPort::ReactivatePort(bool open) {
    // Always closes first, so opening a port that is already open reopens it with the stored
    // settings.
    if (d->device)
        CloseDevice();
    if (open)
        OpenDevice();
}

void TSerialPort::CloseDevice() {
    // Callers call this only with a device present.
    ReportError(100, 0, QStringLiteral("Msg start deactivating Port"), 2);
    if (const std::uint32_t err = d->device->SetEventMask(0))
        ReportError(101, err, QStringLiteral("Error disabling CommEvents"), 0);
    // The worker loses the device before the drain: active goes false and the published slot is
    // cleared. The worker is then woken so that it leaves any wait.
    d->active = false;
    d->Publish(nullptr);
    d->WakeWorker();
    // The last command, often the instrument's "Q", must leave the machine: it gets the time
    // its write was allowed, and only what is still unsent then is discarded with the bytes
    // not yet read.
    const std::uint32_t purge = DrainTransmit()
                                    ? (kPurgeRxAbort | kPurgeRxClear)
                                    : (kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
    if (const std::uint32_t err = d->device->Purge(purge))
        ReportError(102, err, QStringLiteral("Error clearing Queues"), 0);
    // at most 15 steps: the worker may be waiting for us to run one of its hand-overs
    d->WaitThreadIdle(kCloseSteps * kStepMs);
    // A worker still running after 1125 ms is reported as a warning, and the close goes on
    // regardless.
    if (d->ThreadRunning())
        ReportError(104, 0, QStringLiteral("Warning ThreadIsRunning"), 1);
    // The modem lines are dropped and recorded as low even when the device reports an error.
    if (const std::uint32_t err = d->device->SetDtr(false))
        ReportError(602, err, QStringLiteral("Error clearing DTR"), 0);
    d->dtrState = false;
    if (const std::uint32_t err = d->device->SetRts(false))
        ReportError(502, err, QStringLiteral("Error clearing RTS"), 0);
    d->rtsState = false;
    ReleaseDevice();
    d->comHandle = kAllOnes;
}

// Polls the transmit count every 2 ms. Returns true when the count reaches zero, and false when
// the query fails or the last write's allowance runs out. The deadline is counted from this call,
// and the allowance is capped at 10000 ms in SendData. An allowance of 40 ms gives about 20 polls.
bool TSerialPort::DrainTransmit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d->lastWriteTimeoutMs);
    for (;;) {
        std::uint32_t pending = 0;
        if (d->device->TransmitPending(pending) != 0)
            return false;
        if (pending == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TSerialPort::ReleaseDevice() {
    // Moving the pointer out leaves d->device empty from here on, even when another holder keeps
    // the device alive.
    TSerialPortPrivate::DevicePtr device = std::move(d->device);
    // the worker may still hold it for the rest of its cycle; its reference then closes it
    if (device.use_count() == 1) {
        if (const std::uint32_t err = device->Close())
            ReportError(103, err, QStringLiteral("Error closing Port"), 0);
    }
}

// ReactivatePort closes any previous device first. The factory receives the port name cut to 79
// characters.
void TSerialPort::OpenDevice() {
    ReportError(110, 0, QStringLiteral("Msg start reactivating Port"), 2);
    std::uint32_t err = 0;
    std::unique_ptr<SerialDevice> opened = d->factory(d->commPort.left(79).toStdString(), err);
    if (!opened) {
        // kept for the operator's message: the report below may have no listener
        d->lastOpenFailure = serialdev::ExplainOpenFailure(d->commPort.left(79).toStdString(), err);
        ReportError(112, err, QStringLiteral("Error reopening Port"), 0);
        return;
    }
    // Cleared as soon as the open succeeds, so later setup errors never appear as open failures.
    d->lastOpenFailure = {};
    d->device = std::move(opened);
    d->comHandle = d->device->Handle();
    d->active = true;
    // Setup errors are reported, but the port stays open and active.
    if ((err = d->device->SetupQueues(d->rxQueueSize, d->txQueueSize)))
        ReportError(111, err, QStringLiteral("Error setup Queuesize"), 0);
    ApplyCommSettings();
    if ((err = d->device->SetDtr(true)))
        ReportError(601, err, QStringLiteral("Error setting DTR"), 0);
    d->dtrState = true;
    if ((err = d->device->SetRts(true)))
        ReportError(501, err, QStringLiteral("Error setting RTS"), 0);
    d->rtsState = true;
    if ((err = d->device->SetEventMask(kEvAll)))
        ReportError(201, err, QStringLiteral("Error activating CommEventMask"), 0);
    // Published last, with the generation raised, so the worker sees the device only after the
    // queues, line settings, modem lines and event mask are in place.
    d->Publish(d->device);
    d->WakeWorker();
}

// Starts from the device's current settings, so fields not set here keep their values. If those
// settings cannot be read, nothing is changed.
void TSerialPort::ApplyCommSettings() {
    if (!d->device)
        return;
    LineSettings dcb;
    if (const std::uint32_t err = d->device->GetLineSettings(dcb)) {
        ReportError(801, err, QStringLiteral("Error getting DCB from CommState"), 0);
        return;
    }
    dcb.baudRate = d->baudRate;
    // rebuilt from nothing: no flag of the device's previous settings survives
    std::uint32_t flags = kFlagBinary;
    if (d->parityType != 0)
        flags |= kFlagParity;
    if (d->parityErrorReplacement)
        flags |= kFlagErrorChar;
    flags |= std::uint32_t(d->flowControl.load());
    if (d->stripNullChars)
        flags |= kFlagNull;
    dcb.flags = flags;
    dcb.parity = d->parityType;
    dcb.errorChar = d->parityErrorChar;
    dcb.evtChar = d->eventChar;
    dcb.stopBits = d->stopBits;
    dcb.byteSize = d->dataBits;
    dcb.xonChar = d->xonChar;
    dcb.xoffChar = d->xoffChar;
    dcb.eofChar = 0;
    // The limits are percentages of the receive queue size: 4096 bytes at 50 gives 2048. Since
    // both percentages are clamped to 100, the result never exceeds 65535 and fits the 16-bit
    // field.
    dcb.xonLim = std::uint16_t(std::uint32_t(d->rxQueueSize) * d->xonLimDiv / 100);
    dcb.xoffLim = std::uint16_t(std::uint32_t(d->rxQueueSize) * d->xoffLimDiv / 100);
    // The time-outs are set before the line settings. A time-out failure does not stop the line
    // settings from being applied.
    if (const std::uint32_t err = d->device->SetTimeouts(baseTimeouts()))
        ReportError(802, err, QStringLiteral("Error setting CommTimeout"), 0);
    if (const std::uint32_t err = d->device->SetLineSettings(dcb))
        ReportError(802, err, QStringLiteral("Error setting CommState, 87 indicate that Parms are incorrect"),
                    0);
}

void TSerialPort::SendText(const QByteArray& text) {
    if (text.size() > 0)
        SendData(text.constData(), std::uint32_t(text.size()));
}

void TSerialPort::SendData(const char* buffer, std::uint32_t count) {
    // Only one write may be outstanding. While sendInProgress is set, the call is refused with a
    // noise-2 message and the data is dropped, not queued.
    if (d->sendInProgress) {
        ReportError(901, 0, QStringLiteral("Msg, dont enter SendData while SendInProgress is set"), 2);
        return;
    }
    if (!d->device) {
        ReportError(903, ErrorNotOpen(), QStringLiteral("Error writing Data"), 0);
        return;
    }
    Timeouts t = baseTimeouts();
    // 64-bit: a long block at a slow rate must not wrap into a short time-out
    const std::uint64_t ms = std::uint64_t(count) * d->wtoCharDelayTime / 1000 + d->wtoExtraDelayTime;
    // For 100 bytes at 1100 µs per character plus 50 ms extra, ms is 100 × 1100 / 1000 + 50 = 160.
    // The device time-out is capped just below all ones. The drain allowance used when closing is
    // capped at 10000 ms.
    t.writeTotalConstant = std::uint32_t(std::min<std::uint64_t>(ms, kAllOnes - 1));
    d->lastWriteTimeoutMs = std::uint32_t(std::min<std::uint64_t>(ms, 10000));
    if (const std::uint32_t err = d->device->SetTimeouts(t))
        ReportError(902, err, QStringLiteral("Error setting CommTimeout"), 0);
    d->pendingWriteCount = count;
    const IoResult r = d->device->StartWrite(buffer, count);
    // Done fires OnWriteDone synchronously, inside this call. Pending leaves sendInProgress set,
    // which refuses further SendData calls until it is cleared. Failed reports the error and
    // resets the write signal.
    switch (r.state) {
    case Io::Done:
        d->writtenBytes = r.bytes;
        emit OnWriteDone(this);
        break;
    case Io::Pending:
        d->sendInProgress = true;
        break;
    case Io::Failed:
        ReportError(903, r.error, QStringLiteral("Error writing Data"), 0);
        if (const std::uint32_t err = d->device->ResetWriteSignal())
            ReportError(1101, err, QStringLiteral("Error resetting Overlapped Event"), 0);
        d->sendInProgress = false;
        break;
    }
}

// Peeks without removing anything: PeekFirst copies both values under the queue lock.
std::int32_t TSerialPort::FirstClusterSize() {
    std::uint32_t count = 0, errors = 0;
    return d->PeekFirst(count, errors) ? std::int32_t(count) : -1;
}

std::int32_t TSerialPort::FirstClusterError() {
    std::uint32_t count = 0, errors = 0;
    return d->PeekFirst(count, errors) ? std::int32_t(errors) : -1;
}

QByteArray TSerialPort::TakeClusterText() {
    const std::unique_ptr<TSerialCluster> cluster = d->TakeFirst();
    // A cluster with a count of zero is still removed, but it yields the same empty array as an
    // empty queue.
    if (!cluster || cluster->Count == 0)
        return {};
    // The length comes from Count, not from a terminator, so zero bytes are kept in the copy.
    return QByteArray(cluster->Data.get(), qsizetype(cluster->Count));
}

void TSerialPort::ReportError(std::uint32_t place, std::uint32_t code, const QString& msg,
                              std::uint8_t noise) {
    // A report is dropped while the component is being destroyed, when its noise is above
    // ErrorNoise, or when nothing is connected. With ErrorNoise 1, the noise-2 start messages of
    // close and open are not emitted.
    if (d->destroying || noise > d->errorNoise)
        return;
    if (!isSignalConnected(QMetaMethod::fromSignal(&TSerialPort::OnProcessError)))
        return;
    emit OnProcessError(this, place, code, msg, noise);
}

// ---- plain accessors -----------------------------------------------------------------

#define ZORA_GETTER(Type, Name, field)                                                                       \
    Type TSerialPort::Name() const {                                                                         \
        return d->field;                                                                                     \
    }
// These setters only store the value; there is no equality check and no device call.
#define ZORA_SETTER(Type, Name, field)                                                                       \
    void TSerialPort::Name(Type value) {                                                                     \
        d->field = value;                                                                                    \
    }

// The getters read the private part directly and never query the device.
ZORA_GETTER(bool, Active, active)
ZORA_GETTER(QString, CommPort, commPort)
ZORA_GETTER(serialdev::OpenFailure, LastOpenFailure, lastOpenFailure)
ZORA_GETTER(std::uint32_t, ComHandle, comHandle)
ZORA_GETTER(std::uint32_t, BaudRate, baudRate)
ZORA_GETTER(std::uint8_t, ParityType, parityType)
ZORA_GETTER(char, ParityErrorChar, parityErrorChar)
ZORA_GETTER(bool, ParityErrorReplacement, parityErrorReplacement)
ZORA_GETTER(std::uint8_t, StopBits, stopBits)
ZORA_GETTER(std::uint8_t, DataBits, dataBits)
ZORA_GETTER(char, XONChar, xonChar)
ZORA_GETTER(char, XOFFChar, xoffChar)
ZORA_GETTER(std::uint8_t, XONLimDiv, xonLimDiv)
ZORA_GETTER(std::uint8_t, XOFFLimDiv, xoffLimDiv)
ZORA_GETTER(std::int32_t, FlowControl, flowControl)
ZORA_GETTER(bool, StripNullChars, stripNullChars)
ZORA_GETTER(char, EventChar, eventChar)
ZORA_GETTER(std::uint32_t, RTOCharDelayTime, rtoCharDelayTime)
ZORA_GETTER(std::uint16_t, RTOExtraDelayTime, rtoExtraDelayTime)
ZORA_GETTER(std::uint16_t, ClusterSize, clusterSize)
ZORA_GETTER(std::uint16_t, RxQueueSize, rxQueueSize)
ZORA_GETTER(std::uint16_t, TxQueueSize, txQueueSize)
ZORA_GETTER(std::uint32_t, WTOCharDelayTime, wtoCharDelayTime)
ZORA_GETTER(std::uint16_t, WTOExtraDelayTime, wtoExtraDelayTime)
ZORA_GETTER(bool, XTOAuto, xtoAuto)
ZORA_GETTER(bool, RTSState, rtsState)
ZORA_GETTER(bool, DTRState, dtrState)
ZORA_GETTER(bool, BREAKState, breakState)
ZORA_GETTER(bool, CTSState, ctsState)
ZORA_GETTER(bool, DSRState, dsrState)
ZORA_GETTER(bool, RLSDState, rlsdState)
ZORA_GETTER(bool, RingState, ringState)
ZORA_GETTER(std::uint8_t, ErrorNoise, errorNoise)
ZORA_GETTER(bool, ReadRequest, readRequest)
ZORA_GETTER(bool, SendInProgress, sendInProgress)
ZORA_GETTER(std::uint32_t, CommError, commError)
ZORA_GETTER(TComStateFlags, CommStateFlags, commStateFlags)
ZORA_GETTER(std::uint32_t, CommStateInQueue, commStateInQueue)
ZORA_GETTER(std::uint32_t, CommStateOutQueue, commStateOutQueue)
ZORA_GETTER(std::uint32_t, ModemState, modemState)
ZORA_GETTER(std::uint32_t, CommEvent, commEvent)
ZORA_GETTER(std::uint32_t, WrittenBytes, writtenBytes)
ZORA_GETTER(bool, ThreadQuietMode, threadQuietMode)

ZORA_SETTER(std::uint16_t, SetClusterSize, clusterSize)
ZORA_SETTER(std::uint8_t, SetErrorNoise, errorNoise)
ZORA_SETTER(bool, SetReadRequest, readRequest)
ZORA_SETTER(bool, SetThreadQuietMode, threadQuietMode)

#undef ZORA_GETTER
#undef ZORA_SETTER

void TSerialPort::SetDeviceFactory(DeviceFactory factory) {
    // An empty factory restores OpenSerialDevice, so d->factory is never empty.
    d->factory = factory ? std::move(factory) : DeviceFactory(OpenSerialDevice);
}

void TSerialPort::SetTickSource(const ITickSource* source) {
    // Stored as given; a null source makes Now() fall back to TickMs().
    d->ticks = source;
}

// ---- the private part --------------------------------------------------------------------

TSerialPortPrivate::DevicePtr TSerialPortPrivate::TakeDevice(std::uint64_t& generation) {
    // Gives the worker a shared reference under the device lock, together with the current
    // generation. The generation rises on each non-null Publish, so calls made before and after a
    // reopen return different numbers. The reference is null while the port is inactive.
    std::lock_guard lock(deviceMutex_);
    generation = generation_;
    return active ? published_ : nullptr;
}

void TSerialPortPrivate::Publish(DevicePtr device) {
    std::lock_guard lock(deviceMutex_);
    // Only publishing a device raises the generation; clearing the slot leaves it unchanged.
    if (device)
        ++generation_;
    published_ = std::move(device);
}

void TSerialPortPrivate::Append(std::unique_ptr<TSerialCluster> cluster) {
    // The queue is first in, first out under queueMutex_: the worker appends at the back, and the
    // main thread peeks at and takes from the front.
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(cluster));
}

std::unique_ptr<TSerialCluster> TSerialPortPrivate::TakeFirst() {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty())
        return nullptr;
    std::unique_ptr<TSerialCluster> cluster = std::move(queue_.front());
    queue_.pop_front();
    return cluster;
}

bool TSerialPortPrivate::PeekFirst(std::uint32_t& count, std::uint32_t& errors) const {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty())
        return false;
    count = queue_.front()->Count;
    errors = queue_.front()->LineErrors;
    return true;
}

void TSerialPortPrivate::ClearQueue() {
    std::lock_guard lock(queueMutex_);
    queue_.clear();
}

void TSerialPortPrivate::SyncWithOwner() {
    // The body is empty on purpose: acquiring and releasing the lock is its whole effect.
    std::lock_guard lock(idleMutex_);
}

void TSerialPortPrivate::SetThreadRunning(bool running) {
    {
        std::lock_guard lock(idleMutex_);
        // Notifies only on an actual change, and only after the lock has been released.
        if (threadRunning_ == running)
            return;
        threadRunning_ = running;
    }
    idleCv_.notify_all();
}

bool TSerialPortPrivate::ThreadRunning() {
    std::lock_guard lock(idleMutex_);
    return threadRunning_;
}

void TSerialPortPrivate::WorkerFinished() {
    // notified under the lock: once it is released the worker touches nothing of ours
    std::lock_guard lock(idleMutex_);
    threadRunning_ = false;
    workerFinished_ = true;
    idleCv_.notify_all();
}

// Returns after at most ms milliseconds, whether or not the worker went idle. CloseDevice checks
// ThreadRunning afterwards.
void TSerialPortPrivate::WaitThreadIdle(int ms) {
    std::unique_lock lock(idleMutex_);
    idleCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !threadRunning_; });
}

void TSerialPortPrivate::WaitWorkerFinished() {
    std::unique_lock lock(idleMutex_);
    // There is no time limit: the wait ends only when WorkerFinished is called.
    idleCv_.wait(lock, [this] { return workerFinished_; });
}

void TSerialPortPrivate::WakeWorker() {
    {
        std::lock_guard lock(wakeMutex_);
        // The flag keeps a wake that is sent before the worker waits, so the next WaitForWake
        // returns at once instead of losing it.
        wakeRequested_ = true;
    }
    wakeCv_.notify_all();
}

bool TSerialPortPrivate::WaitForWake(int ms) {
    std::unique_lock lock(wakeMutex_);
    // Returns true when woken and false on time-out. The flag is cleared either way, so each wake
    // is used once.
    const bool woken =
        wakeCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return wakeRequested_; });
    wakeRequested_ = false;
    return woken;
}

TSerialPortPrivate::TSerialPortPrivate(TSerialPort* owner) : q(owner) {
    // queued to the component: dropped unrun if it is destroyed before the main thread gets to it
    QObject::connect(&handoverBell_, &HandoverBell::Rung, q, [this] { RunHandovers(); }, Qt::QueuedConnection);
}

// Queues the call for the main thread, rings the bell outside the lock, and blocks until
// RunHandovers marks the call done or the hand-overs are cancelled. Returns false when the call
// was refused or cancelled. The hand-over is shared, so it outlives the queue entry that
// RunHandovers pops.
bool TSerialPortPrivate::HandOver(std::function<void()> call) {
    auto handover = std::make_shared<Handover>();
    handover->call = std::move(call);
    std::unique_lock lock(handMutex_);
    if (handoversCancelled_)
        return false;
    handovers_.push_back(handover);
    // The lock is released while the bell rings, so the main thread can take the queue.
    lock.unlock();
    emit handoverBell_.Rung();
    lock.lock();
    handCv_.wait(lock, [&] { return handover->done || handoversCancelled_; });
    return handover->done;
}

// Runs the queued calls on the main thread one at a time. Each is taken out under the lock but
// called outside it, so a call may itself report or cancel. If the component is gone, done is left
// unset, and the destructor's CancelHandovers has already woken the waiting worker.
void TSerialPortPrivate::RunHandovers() {
    QPointer<TSerialPort> self(q);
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

// The cancel is permanent: HandOver refuses every later call, and workers that are waiting wake
// and return false.
void TSerialPortPrivate::CancelHandovers() {
    {
        std::lock_guard lock(handMutex_);
        handoversCancelled_ = true;
        handovers_.clear();
    }
    handCv_.notify_all();
}

// Checked on the worker before a hand-over is built, so a report that ReportError would drop costs
// no round trip. threadQuietMode silences only the worker-side reports.
bool TSerialPortPrivate::WouldReport(std::uint8_t noise) const {
    return !threadQuietMode && !destroying && noise <= errorNoise &&
           q->isSignalConnected(QMetaMethod::fromSignal(&TSerialPort::OnProcessError));
}

void TSerialPortPrivate::RaiseFromWorker(Event event) {
    if (threadQuietMode || destroying || !q->isSignalConnected(QMetaMethod::fromSignal(event)))
        return;
    // The conditions are checked again on the main thread, because destruction may begin or the
    // listener may disconnect between the worker's check and the run.
    HandOver([this, event] {
        if (!destroying && q->isSignalConnected(QMetaMethod::fromSignal(event)))
            emit(q->*event)(q);
    });
}

// Worker reports are always errors (noise 0). Only the msg pointer is captured, so the text must
// stay valid until the main thread has run the call.
void TSerialPortPrivate::ReportFromWorker(std::uint32_t place, std::uint32_t code, const char* msg) {
    if (!WouldReport(0))
        return;
    HandOver([this, place, code, msg] { q->ReportError(place, code, QString::fromLatin1(msg), 0); });
}

// A set source, such as a test clock, takes the place of the platform tick count.
std::uint64_t TSerialPortPrivate::Now() const {
    const ITickSource* source = ticks;
    return source ? source->NowMs() : TickMs();
}

} // namespace zora
