#pragma once
// The device layer under the serial port component: one open serial device and the
// operations the component and its worker need of it, in plain C++ so that each platform
// supplies its own files (serialdevice_linux*.cpp, serialdevice_win.cpp).
//
// Every operation that can fail returns 0 or the platform's error number; none throws.
//
// Thread safety: one device is used by two threads at once. The main thread opens it,
// changes settings, lines, buffer sizes and the event mask, purges, starts writes and
// releases it; the worker thread waits, reads the line state, reads, and completes writes.
// All of these may run concurrently on one object; the object guards its own state. Only
// the release (Close or destruction) must not overlap any other call: the owner keeps the
// device alive until no thread can still call it.

#include <cstdint>
#include <memory>
#include <string>

namespace zora::serialdev {

// Line settings in the layout of the classic device-control block.
struct LineSettings {
    std::uint32_t baudRate = 9600;
    std::uint32_t flags = 0x1; // fBinary 0x1, fParity 0x2, flow bits, fErrorChar 0x400, fNull 0x800
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t stopBits = 0; // 0 one, 1 one and a half, 2 two
    char xonChar = 17;
    char xoffChar = 19;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;
};

// Flag bits of LineSettings::flags.
inline constexpr std::uint32_t kFlagBinary = 0x1;
inline constexpr std::uint32_t kFlagParity = 0x2;
inline constexpr std::uint32_t kFlagOutxCtsFlow = 0x4;
inline constexpr std::uint32_t kFlagOutxDsrFlow = 0x8;
inline constexpr std::uint32_t kFlagDtrControlMask = 0x30;
inline constexpr std::uint32_t kFlagTxContinueOnXoff = 0x80;
inline constexpr std::uint32_t kFlagOutX = 0x100;
inline constexpr std::uint32_t kFlagInX = 0x200;
inline constexpr std::uint32_t kFlagErrorChar = 0x400;
inline constexpr std::uint32_t kFlagNull = 0x800;
inline constexpr std::uint32_t kFlagRtsControlMask = 0x3000;
inline constexpr std::uint32_t kFlagRtsHandshake = 0x2000;

// Read and write time-outs in milliseconds. A write whose total time-out passes ends with
// the bytes written so far; 0 for both write values means no time-out.
struct Timeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// Line events, as chosen with SetEventMask and reported by an event wait.
inline constexpr std::uint32_t kEvRxChar = 0x001;
inline constexpr std::uint32_t kEvRxFlag = 0x002;
inline constexpr std::uint32_t kEvTxEmpty = 0x004;
inline constexpr std::uint32_t kEvCts = 0x008;
inline constexpr std::uint32_t kEvDsr = 0x010;
inline constexpr std::uint32_t kEvRlsd = 0x020;
inline constexpr std::uint32_t kEvBreak = 0x040;
inline constexpr std::uint32_t kEvErr = 0x080;
inline constexpr std::uint32_t kEvRing = 0x100;
inline constexpr std::uint32_t kEvAll = 0x1FF;

// Line-error word bits.
inline constexpr std::uint32_t kCeRxOver = 0x01;
inline constexpr std::uint32_t kCeOverrun = 0x02;
inline constexpr std::uint32_t kCeRxParity = 0x04;
inline constexpr std::uint32_t kCeFrame = 0x08;
inline constexpr std::uint32_t kCeBreak = 0x10;

// Modem status word bits.
inline constexpr std::uint32_t kMsCtsOn = 0x10;
inline constexpr std::uint32_t kMsDsrOn = 0x20;
inline constexpr std::uint32_t kMsRingOn = 0x40;
inline constexpr std::uint32_t kMsRlsdOn = 0x80;

// Transmit hold flags of LineStatus::holdFlags.
inline constexpr std::uint32_t kHoldCts = 0x01;
inline constexpr std::uint32_t kHoldDsr = 0x02;
inline constexpr std::uint32_t kHoldRlsd = 0x04;
inline constexpr std::uint32_t kHoldXoff = 0x08;
inline constexpr std::uint32_t kHoldXoffSent = 0x10;
inline constexpr std::uint32_t kHoldEof = 0x20;
inline constexpr std::uint32_t kHoldTxim = 0x40;

// Purge flags; the component always passes all four (15).
inline constexpr std::uint32_t kPurgeTxAbort = 0x1;
inline constexpr std::uint32_t kPurgeRxAbort = 0x2;
inline constexpr std::uint32_t kPurgeTxClear = 0x4;
inline constexpr std::uint32_t kPurgeRxClear = 0x8;

struct LineStatus {
    std::uint32_t errors = 0;    // line-error word, cleared by reading it
    std::uint32_t holdFlags = 0; // transmit hold flags
    std::uint32_t inQueue = 0;   // bytes received and not yet read
    std::uint32_t outQueue = 0;  // bytes not yet transmitted
};

// How an asynchronous operation started or ended.
enum class Io { Done, Pending, Failed };

struct IoResult {
    Io state = Io::Failed;
    std::uint32_t bytes = 0; // bytes moved, when Done
    std::uint32_t error = 0; // platform error number, when Failed
};

// What a bounded wait for the pending read and the pending event wait ended with.
enum class WaitEnd { Read, Event, Timeout, Failed };

struct WaitResult {
    WaitEnd end = WaitEnd::Timeout;
    std::uint32_t error = 0; // platform error number, when Failed
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Platform handle of the open device, all ones after Close.
    virtual std::uint32_t Handle() const = 0;
    // Releases the device; later calls fail with ErrorNotOpen().
    virtual std::uint32_t Close() = 0;

    virtual std::uint32_t SetupQueues(std::uint32_t rxSize, std::uint32_t txSize) = 0;
    virtual std::uint32_t GetLineSettings(LineSettings& settings) = 0;
    virtual std::uint32_t SetLineSettings(const LineSettings& settings) = 0;
    virtual std::uint32_t GetTimeouts(Timeouts& timeouts) = 0;
    virtual std::uint32_t SetTimeouts(const Timeouts& timeouts) = 0;

    // A device without such a line (pseudo-terminals) accepts these and does nothing.
    virtual std::uint32_t SetRts(bool raised) = 0;
    virtual std::uint32_t SetDtr(bool raised) = 0;
    virtual std::uint32_t SetBreak(bool on) = 0;

    // Aborts a write in progress and discards both buffers, as the flags say.
    virtual std::uint32_t Purge(std::uint32_t flags) = 0;

    // Chooses the line events; a pending event wait ends at once with mask 0.
    virtual std::uint32_t SetEventMask(std::uint32_t mask) = 0;
    // Starts waiting for a chosen event. Done when one already happened (mask filled in).
    virtual IoResult StartEventWait(std::uint32_t& mask) = 0;
    // Ends a pending event wait at once with mask 0 (used when the port closes).
    virtual void SignalEventWait() = 0;
    // The mask of the last event wait that ended.
    virtual std::uint32_t EventWaitMask() const = 0;

    // Waits up to timeoutMs for the pending read and/or event wait to end. Returns at once
    // when either already ended; a read ends before an event wait.
    virtual WaitResult Wait(bool readPending, bool eventWaitPending, int timeoutMs) = 0;

    // Modem status word; 0 for a device without modem lines.
    virtual std::uint32_t ModemStatus(std::uint32_t& status) = 0;
    // Reads and clears the line-error word and reads the hold flags and both queue counts.
    virtual std::uint32_t ReadLineStatus(LineStatus& status) = 0;
    // Bytes handed to the device and not yet transmitted; unlike ReadLineStatus it clears
    // nothing, so the main thread may ask while the worker reads the line state.
    virtual std::uint32_t TransmitPending(std::uint32_t& count) = 0;

    // Reads up to count bytes without blocking.
    virtual IoResult StartRead(char* buffer, std::uint32_t count) = 0;
    // Result of a pending read; ends a read that SignalRead aborted with ErrorAborted().
    virtual IoResult ReadResult() = 0;
    virtual void SignalRead() = 0;

    // Starts writing; the device keeps its own copy of the bytes while the write is pending.
    virtual IoResult StartWrite(const char* data, std::uint32_t count) = 0;
    // Progress of the write in progress, without waiting: Pending until it ended.
    virtual IoResult WriteResult() = 0;
    virtual std::uint32_t ResetWriteSignal() = 0;
};

// The device path for a port name: "COM1" is the first serial port of the system, "COMn"
// the n-th; a name that begins with "/" is a path used as it stands. The name is cut to
// its first 79 characters before it is mapped. Empty when the name names no device.
std::string DevicePathFor(const std::string& portName);

// Opens the named port for reading and writing, exclusively (a device already open, by
// this process or another, does not open again). Null with error set on failure.
std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& portName, std::uint32_t& error);

// Platform error numbers the component reports itself.
std::uint32_t ErrorNotOpen(); // an operation on a device that is not open
std::uint32_t ErrorAborted(); // an operation ended by a purge or a close

// Platform family, as the classic version query gives it (1 for the old consumer family).
std::uint32_t PlatformFamily();

// The system's text for one of its error numbers, in UTF-8, for logs and test output.
std::string ErrorText(std::uint32_t error);

} // namespace zora::serialdev
