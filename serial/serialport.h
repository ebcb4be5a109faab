#pragma once
// TSerialPort owns one serial device: line settings, opening and closing through Active,
// sending, and the queue of received clusters that its worker (TWorkThread) fills.
//
// No operation throws or returns a status: every failure is a report (Place, Code, Msg,
// Noise) passed to OnProcessError when a handler is connected and Noise <= ErrorNoise.
//
// Threads:
// - The main thread (the thread that created the object) calls every public operation and
//   runs every signal: the worker hands each event and report over to it and waits until it
//   has run. With ThreadQuietMode set nothing is handed over.
// - The worker reads the component's settings and writes the line-state properties. Every
//   property either thread writes while the other reads is a std::atomic.
// - queueMutex_ guards the cluster queue and nothing else; no call runs under it.
// - deviceMutex_ guards the device handed to the worker. The device is released only when
//   neither thread holds it any more, so the worker never uses a descriptor that was closed
//   (and perhaps reused by the next open) under it.
// - handMutex_ guards the hand-overs waiting for the main thread. Destruction cancels them,
//   so that its final wait for the worker cannot deadlock against one.

#include "serial/seriallink.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zora {

namespace serialdev {
class SerialDevice;
}
class TWorkThread;

// One received block of bytes, with the line-error word current when it was read.
struct TSerialCluster {
    std::unique_ptr<char[]> Data; // absent when Count is 0
    std::uint32_t Count = 0;
    std::uint32_t LineErrors = 0;
};

// Transmit hold states (CommStateFlags).
using TComStateFlags = std::uint32_t;
inline constexpr TComStateFlags fCtlHold = 0x01;
inline constexpr TComStateFlags fDsrHold = 0x02;
inline constexpr TComStateFlags fRlsHold = 0x04;
inline constexpr TComStateFlags fXoffHold = 0x08;
inline constexpr TComStateFlags fXOffSent = 0x10;
inline constexpr TComStateFlags fEof = 0x20;
inline constexpr TComStateFlags fTxim = 0x40;

struct CharDelayRow {
    std::uint32_t baudRate;
    std::uint32_t delayUs; // per character
};
// Ascending by baud rate.
inline constexpr CharDelayRow CharDelayTable[15] = {
    {110, 100000}, {300, 37000}, {600, 18000}, {1200, 9000}, {2400, 4500},
    {4800, 2300},  {9600, 1100}, {14400, 760}, {19200, 570}, {38400, 290},
    {56000, 200},  {57600, 190}, {115200, 95}, {128000, 85}, {256000, 43},
};

class TSerialPort : public QObject, public ISerialLink {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(quint32 ComHandle READ ComHandle)
    Q_PROPERTY(QString CommPort READ CommPort WRITE SetCommPort)
    Q_PROPERTY(quint32 BaudRate READ BaudRate WRITE SetBaudRate)
    Q_PROPERTY(quint8 ParityType READ ParityType WRITE SetParityType)
    Q_PROPERTY(char ParityErrorChar READ ParityErrorChar WRITE SetParityErrorChar)
    Q_PROPERTY(bool ParityErrorReplacement READ ParityErrorReplacement WRITE SetParityErrorReplacement)
    Q_PROPERTY(quint8 StopBits READ StopBits WRITE SetStopBits)
    Q_PROPERTY(quint8 DataBits READ DataBits WRITE SetDataBits)
    Q_PROPERTY(char XONChar READ XONChar WRITE SetXONChar)
    Q_PROPERTY(char XOFFChar READ XOFFChar WRITE SetXOFFChar)
    Q_PROPERTY(quint8 XONLimDiv READ XONLimDiv WRITE SetXONLimDiv)
    Q_PROPERTY(quint8 XOFFLimDiv READ XOFFLimDiv WRITE SetXOFFLimDiv)
    Q_PROPERTY(qint32 FlowControl READ FlowControl WRITE SetFlowControl)
    Q_PROPERTY(bool StripNullChars READ StripNullChars WRITE SetStripNullChars)
    Q_PROPERTY(char EventChar READ EventChar WRITE SetEventChar)
    Q_PROPERTY(quint32 RTOCharDelayTime READ RTOCharDelayTime WRITE SetRTOCharDelayTime)
    Q_PROPERTY(quint16 RTOExtraDelayTime READ RTOExtraDelayTime WRITE SetRTOExtraDelayTime)
    Q_PROPERTY(quint16 ClusterSize READ ClusterSize WRITE SetClusterSize)
    Q_PROPERTY(quint16 RxQueueSize READ RxQueueSize WRITE SetRxQueueSize)
    Q_PROPERTY(quint16 TxQueueSize READ TxQueueSize WRITE SetTxQueueSize)
    Q_PROPERTY(quint32 WTOCharDelayTime READ WTOCharDelayTime WRITE SetWTOCharDelayTime)
    Q_PROPERTY(quint16 WTOExtraDelayTime READ WTOExtraDelayTime WRITE SetWTOExtraDelayTime)
    Q_PROPERTY(bool XTOAuto READ XTOAuto WRITE SetXTOAuto)
    Q_PROPERTY(bool RTSState READ RTSState WRITE SetRTSState)
    Q_PROPERTY(bool DTRState READ DTRState WRITE SetDTRState)
    Q_PROPERTY(bool BREAKState READ BREAKState WRITE SetBREAKState)
    Q_PROPERTY(bool CTSState READ CTSState)
    Q_PROPERTY(bool DSRState READ DSRState)
    Q_PROPERTY(bool RLSDState READ RLSDState)
    Q_PROPERTY(bool RingState READ RingState)
    Q_PROPERTY(quint8 ErrorNoise READ ErrorNoise WRITE SetErrorNoise)
    Q_PROPERTY(bool ReadRequest READ ReadRequest WRITE SetReadRequest)
    Q_PROPERTY(bool SendInProgress READ SendInProgress)
    Q_PROPERTY(quint32 CommError READ CommError)
    Q_PROPERTY(quint32 CommStateFlags READ CommStateFlags)
    Q_PROPERTY(quint32 CommStateInQueue READ CommStateInQueue)
    Q_PROPERTY(quint32 CommStateOutQueue READ CommStateOutQueue)
    Q_PROPERTY(quint32 ModemState READ ModemState)
    Q_PROPERTY(quint32 CommEvent READ CommEvent)
    Q_PROPERTY(quint32 WrittenBytes READ WrittenBytes)
    Q_PROPERTY(bool ThreadQuietMode READ ThreadQuietMode WRITE SetThreadQuietMode)

public:
    explicit TSerialPort(QObject* owner = nullptr);
    ~TSerialPort() override;

    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // ISerialLink
    bool Active() const override { return active_; }
    void SetActive(bool open) override;
    QString CommPort() const override { return commPort_; }
    serialdev::OpenFailure LastOpenFailure() const override { return lastOpenFailure_; }
    void SetCommPort(const QString& name) override;
    void SetBaudRate(std::uint32_t baud) override;
    void SetDataBits(std::uint8_t bits) override;
    void SetStopBits(std::uint8_t code) override;
    void SetParityType(std::uint8_t code) override;
    void SetFlowControl(std::int32_t flags) override;
    void SendText(const QByteArray& text) override;
    std::int32_t FirstClusterSize() override;
    std::int32_t FirstClusterError() override;
    QByteArray TakeClusterText() override;

    std::uint32_t ComHandle() const { return comHandle_; }
    std::uint32_t BaudRate() const { return baudRate_; }
    std::uint8_t ParityType() const { return parityType_; }
    char ParityErrorChar() const { return parityErrorChar_; }
    void SetParityErrorChar(char c);
    bool ParityErrorReplacement() const { return parityErrorReplacement_; }
    void SetParityErrorReplacement(bool on);
    std::uint8_t StopBits() const { return stopBits_; }
    std::uint8_t DataBits() const { return dataBits_; }
    char XONChar() const { return xonChar_; }
    void SetXONChar(char c);
    char XOFFChar() const { return xoffChar_; }
    void SetXOFFChar(char c);
    std::uint8_t XONLimDiv() const { return xonLimDiv_; }
    void SetXONLimDiv(std::uint8_t percent);
    std::uint8_t XOFFLimDiv() const { return xoffLimDiv_; }
    void SetXOFFLimDiv(std::uint8_t percent);
    std::int32_t FlowControl() const { return flowControl_; }
    bool StripNullChars() const { return stripNullChars_; }
    void SetStripNullChars(bool on);
    char EventChar() const { return eventChar_; }
    void SetEventChar(char c);
    std::uint32_t RTOCharDelayTime() const { return rtoCharDelayTime_; }
    void SetRTOCharDelayTime(std::uint32_t us);
    std::uint16_t RTOExtraDelayTime() const { return rtoExtraDelayTime_; }
    void SetRTOExtraDelayTime(std::uint16_t ms);
    std::uint16_t ClusterSize() const { return clusterSize_; }
    void SetClusterSize(std::uint16_t bytes) { clusterSize_ = bytes; }
    std::uint16_t RxQueueSize() const { return rxQueueSize_; }
    void SetRxQueueSize(std::uint16_t bytes);
    std::uint16_t TxQueueSize() const { return txQueueSize_; }
    void SetTxQueueSize(std::uint16_t bytes);
    std::uint32_t WTOCharDelayTime() const { return wtoCharDelayTime_; }
    void SetWTOCharDelayTime(std::uint32_t us);
    std::uint16_t WTOExtraDelayTime() const { return wtoExtraDelayTime_; }
    void SetWTOExtraDelayTime(std::uint16_t ms);
    bool XTOAuto() const { return xtoAuto_; }
    void SetXTOAuto(bool on);
    bool RTSState() const { return rtsState_; }
    void SetRTSState(bool raised);
    bool DTRState() const { return dtrState_; }
    void SetDTRState(bool raised);
    bool BREAKState() const { return breakState_; }
    void SetBREAKState(bool on);
    bool CTSState() const { return ctsState_; }
    bool DSRState() const { return dsrState_; }
    bool RLSDState() const { return rlsdState_; }
    bool RingState() const { return ringState_; }
    std::uint8_t ErrorNoise() const { return errorNoise_; }
    void SetErrorNoise(std::uint8_t level) { errorNoise_ = level; }
    bool ReadRequest() const { return readRequest_; }
    void SetReadRequest(bool on) override { readRequest_ = on; }
    bool SendInProgress() const { return sendInProgress_; }
    std::uint32_t CommError() const { return commError_; }
    TComStateFlags CommStateFlags() const { return commStateFlags_; }
    std::uint32_t CommStateInQueue() const { return commStateInQueue_; }
    std::uint32_t CommStateOutQueue() const { return commStateOutQueue_; }
    std::uint32_t ModemState() const { return modemState_; }
    std::uint32_t CommEvent() const { return commEvent_; }
    std::uint32_t WrittenBytes() const { return writtenBytes_; }
    bool ThreadQuietMode() const { return threadQuietMode_; }
    void SetThreadQuietMode(bool on) { threadQuietMode_ = on; }

    // Starts one write of count bytes and returns without waiting for the line.
    void SendData(const char* buffer, std::uint32_t count);
    // Both char delay times from CharDelayTable for the current BaudRate.
    void ApplyAutoCharDelay();
    // Closes the device if open, then opens it when open is true.
    void ReactivatePort(bool open);
    // Writes every line setting to the open device.
    void ApplyCommSettings();
    void ReportError(std::uint32_t place, std::uint32_t code, const QString& msg, std::uint8_t noise);

    // Whether a form description stores the property: its value differs from the streaming
    // default (CommPort is always stored, read-only properties never).
    bool IsStored(const char* property) const;

    // Passes the worker has made so far (benchmarks and tests watch its pace).
    std::uint64_t WorkerPasses() const;

signals:
    void OnCommEvent(QObject* sender);
    void OnCommStat(QObject* sender);
    void OnTxQueueEmptyEvent(QObject* sender);
    void OnWriteDone(QObject* sender);
    void OnBreakEvent(QObject* sender);
    void OnCTSEvent(QObject* sender);
    void OnDSREvent(QObject* sender);
    void OnLineErrorEvent(QObject* sender);
    void OnRingEvent(QObject* sender);
    void OnRIEvent(QObject* sender);
    void OnRLSDEvent(QObject* sender);
    void OnRxClusterEvent(QObject* sender);
    void OnRxCharEvent(QObject* sender);
    void OnRxEventCharEvent(QObject* sender);
    void OnProcessError(QObject* sender, quint32 place, quint32 code, const QString& msg, quint8 noise);

private slots:
    void RunHandovers();

private:
    friend class TWorkThread;
    using DevicePtr = std::shared_ptr<serialdev::SerialDevice>;
    using Event = void (TSerialPort::*)(QObject*);

    struct Handover {
        std::function<void()> call;
        bool done = false;
    };

    void CloseDevice();
    void OpenDevice();
    bool DrainTransmit(); // true when nothing is left to transmit
    void ReleaseDevice();
    void WaitThreadIdle(int steps);
    void WakeWorker();
    void SettingChanged();

    // Worker side.
    DevicePtr TakeDevice(std::uint64_t& generation);
    bool IsCurrent(std::uint64_t generation) const { return active_ && generation_ == generation; }
    void SyncWithOwner();
    void SetThreadRunning(bool running);
    bool WaitForWake(int ms); // true when woken before the time was up
    bool HandOver(std::function<void()> call);
    bool WouldReport(std::uint8_t noise) const;
    void RaiseFromWorker(Event event);
    void ReportFromWorker(std::uint32_t place, std::uint32_t code, const char* msg);
    void Append(std::unique_ptr<TSerialCluster> cluster);

    QString commPort_ = QStringLiteral("COM2");
    serialdev::OpenFailure lastOpenFailure_; // main thread only
    std::atomic<bool> active_{false};
    std::atomic<std::uint32_t> comHandle_{0xFFFFFFFFu};
    std::atomic<std::uint32_t> baudRate_{9600};
    std::atomic<std::uint8_t> parityType_{0};
    std::atomic<char> parityErrorChar_{0};
    std::atomic<bool> parityErrorReplacement_{false};
    std::atomic<std::uint8_t> stopBits_{0};
    std::atomic<std::uint8_t> dataBits_{8};
    std::atomic<char> xonChar_{17};
    std::atomic<char> xoffChar_{19};
    std::atomic<std::uint8_t> xonLimDiv_{33};
    std::atomic<std::uint8_t> xoffLimDiv_{33};
    std::atomic<std::int32_t> flowControl_{0};
    std::atomic<bool> stripNullChars_{false};
    std::atomic<char> eventChar_{0};
    std::atomic<std::uint32_t> rtoCharDelayTime_{1100};
    std::atomic<std::uint16_t> rtoExtraDelayTime_{250};
    std::atomic<std::uint16_t> clusterSize_{3072};
    std::atomic<std::uint16_t> rxQueueSize_{4096};
    std::atomic<std::uint16_t> txQueueSize_{4096};
    std::uint32_t lastWriteTimeoutMs_ = 0; // main thread: the time-out of the last send
    std::atomic<std::uint32_t> wtoCharDelayTime_{1100};
    std::atomic<std::uint16_t> wtoExtraDelayTime_{250};
    std::atomic<bool> xtoAuto_{true};
    std::atomic<bool> rtsState_{true};
    std::atomic<bool> dtrState_{true};
    std::atomic<bool> breakState_{false};
    std::atomic<bool> ctsState_{false};
    std::atomic<bool> dsrState_{false};
    std::atomic<bool> rlsdState_{false};
    std::atomic<bool> ringState_{false};
    std::atomic<std::uint8_t> errorNoise_{255};
    std::atomic<bool> readRequest_{false};
    std::atomic<bool> sendInProgress_{false};
    std::atomic<std::uint32_t> commError_{0};
    std::atomic<TComStateFlags> commStateFlags_{0};
    std::atomic<std::uint32_t> commStateInQueue_{0};
    std::atomic<std::uint32_t> commStateOutQueue_{0};
    std::atomic<std::uint32_t> modemState_{0};
    std::atomic<std::uint32_t> commEvent_{0};
    std::atomic<std::uint32_t> writtenBytes_{0};
    std::atomic<bool> threadQuietMode_{false};

    std::atomic<std::uint32_t> pendingWriteCount_{0};
    std::atomic<bool> destroying_{false};
    std::uint32_t platformFamily_ = 0;

    DevicePtr device_; // main thread's reference; null while closed
    mutable std::mutex deviceMutex_;
    DevicePtr published_; // what the worker may take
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

    std::unique_ptr<TWorkThread> worker_;
};

} // namespace zora
