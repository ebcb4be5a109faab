#pragma once
// The device layer on Linux: a tty opened non-blocking and exclusively, a raw line, and a
// poll() on the tty and an eventfd for the worker's bounded wait. The class is spread over
// four files a reader can hold one at a time:
//   serialdevice_linux.cpp           opening, closing, port names, failure rules
//   serialdevice_linux_settings.cpp  line settings, time-outs, modem lines, break, purge
//   serialdevice_linux_wait.cpp      event mask, event waits, the bounded wait, line state
//   serialdevice_linux_io.cpp        reading and writing
//
// Received bytes are moved from the kernel into a buffer of this object at every look at
// the line state, so that a hang-up (which makes the kernel drop what it still holds) loses
// nothing that was already seen, and so that the kernel buffer never limits a cluster.
//
// Every member below is guarded by m_; a private function expects it held.

#include "serial/device/serialdevice.h"

#include <linux/serial.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zora::serialdev {

inline bool IsHangUp(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}
// A device without the line or counter asked for (pseudo-terminals, some adapters).
inline bool IsMissingFeature(int err) {
    return err == ENOTTY || err == EINVAL || err == ENOSYS;
}

class LinuxSerialDevice final : public SerialDevice {
public:
    LinuxSerialDevice(int fd, int wakeFd);
    ~LinuxSerialDevice() override;

    std::uint32_t Handle() const override;
    std::uint32_t Close() override;

    // serialdevice_linux_settings.cpp
    std::uint32_t SetupQueues(std::uint32_t rxSize, std::uint32_t txSize) override;
    std::uint32_t GetLineSettings(LineSettings& settings) override;
    std::uint32_t SetLineSettings(const LineSettings& settings) override;
    std::uint32_t GetTimeouts(Timeouts& timeouts) override;
    std::uint32_t SetTimeouts(const Timeouts& timeouts) override;
    std::uint32_t SetRts(bool raised) override;
    std::uint32_t SetDtr(bool raised) override;
    std::uint32_t SetBreak(bool on) override;
    std::uint32_t Purge(std::uint32_t flags) override;

    // serialdevice_linux_wait.cpp
    std::uint32_t SetEventMask(std::uint32_t mask) override;
    IoResult StartEventWait(std::uint32_t& mask) override;
    void SignalEventWait() override;
    std::uint32_t EventWaitMask() const override;
    WaitResult Wait(bool readPending, bool eventWaitPending, int timeoutMs) override;
    std::uint32_t ModemStatus(std::uint32_t& status) override;
    std::uint32_t ReadLineStatus(LineStatus& status) override;

    // serialdevice_linux_io.cpp
    std::uint32_t TransmitPending(std::uint32_t& count) override;
    IoResult StartRead(char* buffer, std::uint32_t count) override;
    IoResult ReadResult() override;
    void SignalRead() override;
    IoResult StartWrite(const char* data, std::uint32_t count) override;
    IoResult WriteResult() override;
    std::uint32_t ResetWriteSignal() override;

private:
    using Clock = std::chrono::steady_clock;
    enum class WriteState { Idle, Pending, Aborted };
    enum class EventWait { None, Pending, Ended };

    // failure rules (serialdevice_linux.cpp)
    std::uint32_t lineCallFailed(int err); // lines, breaks, flushes: missing or gone is no error
    std::uint32_t failed(int err);
    void markGone(int err);

    // settings
    std::uint32_t setModemLine(int line, bool raised);

    // waiting
    static std::uint32_t modemWord(int bits);
    static std::uint32_t errorBits(const serial_icounter_struct& before, const serial_icounter_struct& now);
    void endEventWait(std::uint32_t mask);
    void collectEvents();

    // reading and writing
    int writeOut(const char* data, std::size_t len, std::size_t& done);
    std::uint32_t pendingWriteBytes() const;
    void drainKernel();
    void append(const char* bytes, std::size_t n);
    IoResult finishWrite(IoResult result);

    mutable std::mutex m_;
    int fd_;
    int wakeFd_;
    bool gone_ = false;
    bool goneReported_ = false;
    std::uint32_t goneError_ = 0;
    bool noModem_ = false;
    bool noCounters_ = false;

    LineSettings settings_;
    Timeouts timeouts_;
    std::vector<char> rx_;

    std::uint32_t eventMask_ = 0;
    std::uint32_t latched_ = 0;
    std::uint32_t eventResult_ = 0;
    EventWait eventWait_ = EventWait::None;
    std::uint32_t eventModem_ = 0;
    std::uint32_t lastModem_ = 0;
    serial_icounter_struct lineCounts_{};
    serial_icounter_struct eventCounts_{};
    bool txBusy_ = false;

    WriteState writeState_ = WriteState::Idle;
    std::vector<char> wbuf_; // the bytes the kernel did not take when the write began
    std::size_t woff_ = 0;   // of wbuf_, taken since
    std::uint32_t wsent_ = 0;
    bool hasDeadline_ = false;
    Clock::time_point deadline_;
};

} // namespace zora::serialdev
