#pragma once
// What the session with the instrument needs of the serial port: the line settings it
// gives before opening, opening and closing, sending text, and the queue of received
// clusters, oldest first. TSerialPort implements it; tests use a scripted fake.
// Main thread only.

#include "serial/device/openfailure.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zora {

// Flow-control presets for SetFlowControl (device-control-block flag layout).
inline constexpr std::int32_t FlowNone = 0x0000;
inline constexpr std::int32_t FlowXonXoff = 0x0380;
inline constexpr std::int32_t FlowRtsCts = 0x2004;
inline constexpr std::int32_t FlowDsrDtr = 0x0028;

class ISerialLink {
public:
    virtual ~ISerialLink() = default;

    virtual bool Active() const = 0;
    virtual void SetActive(bool open) = 0;
    // Why the last attempt to open failed; kind None once an open succeeds.
    virtual serialdev::OpenFailure LastOpenFailure() const { return {}; }

    virtual QString CommPort() const = 0;
    virtual void SetCommPort(const QString& name) = 0;
    virtual void SetBaudRate(std::uint32_t baud) = 0;
    virtual void SetDataBits(std::uint8_t bits) = 0;
    virtual void SetStopBits(std::uint8_t code) = 0;   // 0 one, 1 one and a half, 2 two
    virtual void SetParityType(std::uint8_t code) = 0; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    virtual void SetFlowControl(std::int32_t flags) = 0;

    // Sends the bytes as they stand; an empty text sends nothing. On a closed port nothing
    // is transmitted (the component reports it, nobody is told).
    virtual void SendText(const QByteArray& text) = 0;

    // Asks the worker to read what is waiting as a cluster at its next pass, without waiting
    // for a pause in the stream; it clears the request when it has read.
    virtual void SetReadRequest(bool on) = 0;

    // Count of the oldest queued cluster, or -1 when the queue is empty.
    virtual std::int32_t FirstClusterSize() = 0;
    // Line-error word of the oldest queued cluster, or -1 when the queue is empty.
    virtual std::int32_t FirstClusterError() = 0;
    // Removes the oldest cluster and returns its bytes (zero bytes kept); empty when none.
    virtual QByteArray TakeClusterText() = 0;
};

} // namespace zora
