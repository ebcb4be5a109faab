#pragma once
// TSerialPort owns one serial device: line settings, opening and closing through Active,
// sending, and the queue of received clusters that its worker (TWorkThread) fills.
//
// No operation throws or returns a status: every failure is a report (Place, Code, Msg,
// Noise) passed to OnProcessError when a handler is connected and Noise <= ErrorNoise.
//
// Threads: the main thread (the thread that created the object) calls every public
// operation and runs every signal: the worker hands each event and report over to it and
// waits until it has run. With ThreadQuietMode set nothing is handed over. What the two
// share, and the rules for it, live in TSerialPortPrivate (serialport_p.h).

#include "serial/seriallink.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zora {

namespace serialdev {
class SerialDevice;
}
class TSerialPortPrivate;
class TWorkThread;

// A source of milliseconds for the cluster rule, which tests drive by hand.
class ITickSource {
public:
    virtual ~ITickSource() = default;
    virtual std::uint64_t NowMs() const = 0;
};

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
    bool Active() const override;
    void SetActive(bool open) override;
    QString CommPort() const override;
    serialdev::OpenFailure LastOpenFailure() const override;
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

    std::uint32_t ComHandle() const;
    std::uint32_t BaudRate() const;
    std::uint8_t ParityType() const;
    char ParityErrorChar() const;
    void SetParityErrorChar(char c);
    bool ParityErrorReplacement() const;
    void SetParityErrorReplacement(bool on);
    std::uint8_t StopBits() const;
    std::uint8_t DataBits() const;
    char XONChar() const;
    void SetXONChar(char c);
    char XOFFChar() const;
    void SetXOFFChar(char c);
    std::uint8_t XONLimDiv() const;
    void SetXONLimDiv(std::uint8_t percent);
    std::uint8_t XOFFLimDiv() const;
    void SetXOFFLimDiv(std::uint8_t percent);
    std::int32_t FlowControl() const;
    bool StripNullChars() const;
    void SetStripNullChars(bool on);
    char EventChar() const;
    void SetEventChar(char c);
    std::uint32_t RTOCharDelayTime() const;
    void SetRTOCharDelayTime(std::uint32_t us);
    std::uint16_t RTOExtraDelayTime() const;
    void SetRTOExtraDelayTime(std::uint16_t ms);
    std::uint16_t ClusterSize() const;
    void SetClusterSize(std::uint16_t bytes);
    std::uint16_t RxQueueSize() const;
    void SetRxQueueSize(std::uint16_t bytes);
    std::uint16_t TxQueueSize() const;
    void SetTxQueueSize(std::uint16_t bytes);
    std::uint32_t WTOCharDelayTime() const;
    void SetWTOCharDelayTime(std::uint32_t us);
    std::uint16_t WTOExtraDelayTime() const;
    void SetWTOExtraDelayTime(std::uint16_t ms);
    bool XTOAuto() const;
    void SetXTOAuto(bool on);
    bool RTSState() const;
    void SetRTSState(bool raised);
    bool DTRState() const;
    void SetDTRState(bool raised);
    bool BREAKState() const;
    void SetBREAKState(bool on);
    bool CTSState() const;
    bool DSRState() const;
    bool RLSDState() const;
    bool RingState() const;
    std::uint8_t ErrorNoise() const;
    void SetErrorNoise(std::uint8_t level);
    bool ReadRequest() const;
    void SetReadRequest(bool on) override;
    bool SendInProgress() const;
    std::uint32_t CommError() const;
    TComStateFlags CommStateFlags() const;
    std::uint32_t CommStateInQueue() const;
    std::uint32_t CommStateOutQueue() const;
    std::uint32_t ModemState() const;
    std::uint32_t CommEvent() const;
    std::uint32_t WrittenBytes() const;
    bool ThreadQuietMode() const;
    void SetThreadQuietMode(bool on);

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

    // How the component gets its device when it opens: by default the platform's serial
    // device; tests give a scripted one. Takes effect at the next open.
    using DeviceFactory = std::function<std::unique_ptr<serialdev::SerialDevice>(const std::string& portName,
                                                                                 std::uint32_t& error)>;
    void SetDeviceFactory(DeviceFactory factory);
    // The clock of the cluster rule; null: the steady clock. The source outlives the component.
    void SetTickSource(const ITickSource* source);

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

private:
    // the private part reaches the protected signal queries of QObject (Qt's private-class pattern)
    friend class TSerialPortPrivate;

    void CloseDevice();
    void OpenDevice();
    bool DrainTransmit(); // true when nothing is left to transmit
    void ReleaseDevice();
    void SettingChanged();

    std::unique_ptr<TSerialPortPrivate> d;
    std::unique_ptr<TWorkThread> worker_;
};

} // namespace zora
