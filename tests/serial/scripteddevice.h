#pragma once
// A serial device whose failures a test scripts, for the reports no pseudo-terminal can
// cause. It is given to a real TSerialPort through its device factory. Each scripted
// failure happens once, at the next call of its kind; otherwise the device is an idle line
// holding the bytes of `incoming`. Both of the component's threads call it: every field is
// guarded by the script's lock.

#include "serial/device/serialdevice.h"
#include "serial/serialport.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace zora::test {

struct DeviceScript {
    std::mutex m;
    std::condition_variable changed;

    // Error numbers of one-shot failures (0: none).
    std::uint32_t waitFails = 0;
    std::uint32_t readFails = 0;
    std::uint32_t lineStatusFails = 0;
    std::uint32_t modemStatusFails = 0;
    std::uint32_t eventWaitFails = 0;
    std::uint32_t writeResultFails = 0;

    // The next read stays pending until the next wait, then ends as pendingReadEnd says
    // (Done: with the bytes it took).
    bool readPends = false;
    serialdev::Io pendingReadEnd = serialdev::Io::Done;
    std::uint32_t pendingReadError = 0;
    // The next write stays pending until the worker asks for its result.
    bool writePends = false;

    QByteArray incoming; // bytes on the line, not yet read

    // kept by the device
    bool readPending = false;
    std::uint32_t pendingReadBytes = 0;
    bool eventWaitPending = false;
    bool eventWaitEnded = false;
    bool closed = false;

    template <typename F> void Set(F change) {
        {
            std::lock_guard lock(m);
            change(*this);
        }
        changed.notify_all();
    }
};

class ScriptedDevice final : public serialdev::SerialDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<DeviceScript> script) : s_(std::move(script)) {}

    // A factory for TSerialPort::SetDeviceFactory that opens a device of this script.
    static TSerialPort::DeviceFactory Factory(std::shared_ptr<DeviceScript> script) {
        return
            [script](const std::string&, std::uint32_t& error) -> std::unique_ptr<serialdev::SerialDevice> {
                error = 0;
                return std::make_unique<ScriptedDevice>(script);
            };
    }

    std::uint32_t Handle() const override { return 42; }
    std::uint32_t Close() override {
        std::lock_guard lock(s_->m);
        s_->closed = true;
        return 0;
    }
    std::uint32_t SetupQueues(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t GetLineSettings(serialdev::LineSettings&) override { return 0; }
    std::uint32_t SetLineSettings(const serialdev::LineSettings&) override { return 0; }
    std::uint32_t GetTimeouts(serialdev::Timeouts&) override { return 0; }
    std::uint32_t SetTimeouts(const serialdev::Timeouts&) override { return 0; }
    std::uint32_t SetRts(bool) override { return 0; }
    std::uint32_t SetDtr(bool) override { return 0; }
    std::uint32_t SetBreak(bool) override { return 0; }
    std::uint32_t Purge(std::uint32_t) override { return 0; }

    std::uint32_t SetEventMask(std::uint32_t) override {
        SignalEventWait();
        return 0;
    }
    serialdev::IoResult StartEventWait(std::uint32_t& mask) override {
        std::lock_guard lock(s_->m);
        mask = 0;
        if (const std::uint32_t err = take(s_->eventWaitFails))
            return {serialdev::Io::Failed, 0, err};
        s_->eventWaitPending = true;
        s_->eventWaitEnded = false;
        return {serialdev::Io::Pending, 0, 0};
    }
    void SignalEventWait() override {
        s_->Set([](DeviceScript& s) {
            if (s.eventWaitPending)
                s.eventWaitEnded = true;
        });
    }
    std::uint32_t EventWaitMask() const override { return 0; }

    serialdev::WaitResult Wait(bool readPending, bool eventWaitPending, int timeoutMs) override {
        std::unique_lock lock(s_->m);
        if (const std::uint32_t err = take(s_->waitFails))
            return {serialdev::WaitEnd::Failed, err};
        auto ended = [&] {
            return (readPending && s_->readPending) || (eventWaitPending && s_->eventWaitEnded);
        };
        s_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
        if (readPending && s_->readPending)
            return {serialdev::WaitEnd::Read, 0};
        if (eventWaitPending && s_->eventWaitEnded) {
            s_->eventWaitPending = s_->eventWaitEnded = false;
            return {serialdev::WaitEnd::Event, 0};
        }
        return {serialdev::WaitEnd::Timeout, 0};
    }

    std::uint32_t ModemStatus(std::uint32_t& status) override {
        std::lock_guard lock(s_->m);
        status = 0;
        return take(s_->modemStatusFails);
    }
    std::uint32_t ReadLineStatus(serialdev::LineStatus& status) override {
        std::lock_guard lock(s_->m);
        status = {};
        if (const std::uint32_t err = take(s_->lineStatusFails))
            return err;
        status.inQueue = std::uint32_t(s_->incoming.size());
        return 0;
    }
    std::uint32_t TransmitPending(std::uint32_t& count) override {
        count = 0;
        return 0;
    }

    serialdev::IoResult StartRead(char* buffer, std::uint32_t count) override {
        std::lock_guard lock(s_->m);
        if (const std::uint32_t err = take(s_->readFails))
            return {serialdev::Io::Failed, 0, err};
        const auto n = std::min<std::uint32_t>(count, std::uint32_t(s_->incoming.size()));
        std::memcpy(buffer, s_->incoming.constData(), n);
        s_->incoming.remove(0, n);
        if (s_->readPends) {
            s_->readPends = false;
            s_->readPending = true;
            s_->pendingReadBytes = n;
            return {serialdev::Io::Pending, 0, 0};
        }
        return {serialdev::Io::Done, n, 0};
    }
    serialdev::IoResult ReadResult() override {
        std::lock_guard lock(s_->m);
        s_->readPending = false;
        if (s_->pendingReadEnd == serialdev::Io::Done)
            return {serialdev::Io::Done, s_->pendingReadBytes, 0};
        return {serialdev::Io::Failed, 0, s_->pendingReadError};
    }
    void SignalRead() override {}

    serialdev::IoResult StartWrite(const char*, std::uint32_t count) override {
        std::lock_guard lock(s_->m);
        if (s_->writePends) {
            s_->writePends = false;
            return {serialdev::Io::Pending, 0, 0};
        }
        return {serialdev::Io::Done, count, 0};
    }
    serialdev::IoResult WriteResult() override {
        std::lock_guard lock(s_->m);
        if (const std::uint32_t err = take(s_->writeResultFails))
            return {serialdev::Io::Failed, 0, err};
        return {serialdev::Io::Done, 0, 0};
    }
    std::uint32_t ResetWriteSignal() override { return 0; }

private:
    static std::uint32_t take(std::uint32_t& oneShot) {
        const std::uint32_t err = oneShot;
        oneShot = 0;
        return err;
    }

    std::shared_ptr<DeviceScript> s_;
};

} // namespace zora::test
