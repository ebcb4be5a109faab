// The device layer on Linux: reading (the kernel's bytes are kept here as they are seen)
// and writing (what the kernel does not take at once is kept and pushed on later).

#include "serial/device/serialdevice_linux_p.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zora::serialdev {

namespace {

// Bytes kept here at most; beyond that they wait in the kernel, which throttles the line.
constexpr std::size_t kRxLimit = 1u << 20;

} // namespace

// StartRead first moves what the kernel holds into rx_ and then hands out up to count kept bytes
// at once, so a read never stays pending. For example, with 10 bytes kept and count 4, it returns
// 4 bytes and 6 stay for the next read.
IoResult LinuxSerialDevice::StartRead(char* buffer, std::uint32_t count) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return {Io::Failed, 0, ErrorNotOpen()};
    drainKernel();
    const std::size_t n = std::min<std::size_t>(count, rx_.size());
    // The gone error comes only once rx_ is empty, so every byte seen before the hang-up is read
    // out first.
    if (n == 0 && gone_)
        return {Io::Failed, 0, goneError_};
    std::copy_n(rx_.begin(), n, buffer);
    rx_.erase(rx_.begin(), rx_.begin() + std::ptrdiff_t(n));
    return {Io::Done, std::uint32_t(n), 0};
}

// StartRead never answers Pending, so there is no read to finish here and the answer is always
// aborted.
IoResult LinuxSerialDevice::ReadResult() {
    return {Io::Failed, 0, ErrorAborted()};
}

// There is nothing to cancel, because every read has already ended when StartRead returns.
void LinuxSerialDevice::SignalRead() {}

// Copies the count FIONREAD reports from the kernel into rx_, in chunks of at most 4096 bytes, and
// stops at kRxLimit. The caller must hold m_.
void LinuxSerialDevice::drainKernel() {
    if (gone_ || fd_ < 0)
        return;
    int waiting = 0;
    // If the count fails, a hang-up error marks the device gone and any other error simply
    // returns. Only a device without the counter reads on with a guessed 4096 bytes.
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        const int err = errno;
        if (IsHangUp(err))
            markGone(err);
        if (!IsMissingFeature(err))
            return;
        waiting = 4096;
    }
    while (waiting > 0 && rx_.size() < kRxLimit) {
        char chunk[4096];
        // The read size is the smallest of the chunk size, the bytes counted and the room left.
        // For example, with 10000 counted and rx_ at 1048000, room is 576, so 576 bytes are read.
        const std::size_t want = std::min({sizeof chunk, std::size_t(waiting), kRxLimit - rx_.size()});
        const ssize_t r = ::read(fd_, chunk, want);
        if (r > 0) {
            waiting -= int(r);
            append(chunk, std::size_t(r));
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A read of 0 on a tty is taken as a hang-up. EAGAIN and other errors that are not
        // hang-ups only end this pass.
        if (r == 0)
            markGone(EIO);
        else if (IsHangUp(errno))
            markGone(errno);
        break;
    }
}

// Raises the RxChar latch on every arrival and the RxFlag latch when evtChar is among the bytes,
// each only if eventMask_ has it. With kFlagNull set, zero bytes are dropped before they are kept.
void LinuxSerialDevice::append(const char* bytes, std::size_t n) {
    // recorded on arrival, as a driver does: an event wait started later still sees it
    latched_ |= kEvRxChar & eventMask_;
    if (std::memchr(bytes, settings_.evtChar, n))
        latched_ |= kEvRxFlag & eventMask_;
    if (!(settings_.flags & kFlagNull)) {
        rx_.insert(rx_.end(), bytes, bytes + n);
        return;
    }
    std::copy_if(bytes, bytes + n, std::back_inserter(rx_), [](char c) { return c != 0; });
}

// Reports the bytes still to go: the kernel's output queue plus the part of a pending write that
// the kernel has not yet taken.
std::uint32_t LinuxSerialDevice::TransmitPending(std::uint32_t& count) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    int out = 0;
    if (::ioctl(fd_, TIOCOUTQ, &out) != 0)
        out = 0; // a device without the count: nothing known to wait for
    count = std::uint32_t(out) + pendingWriteBytes();
    return 0;
}

// This counts only while Pending, so an Aborted write whose bytes are still in wbuf_ adds nothing.
std::uint32_t LinuxSerialDevice::pendingWriteBytes() const {
    return writeState_ == WriteState::Pending ? std::uint32_t(wbuf_.size() - woff_) : 0;
}

// Only one write at a time is allowed, and a second is refused with EBUSY. Whatever the kernel
// does not take now is copied into wbuf_ and pushed on later by WriteResult.
IoResult LinuxSerialDevice::StartWrite(const char* data, std::uint32_t count) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return {Io::Failed, 0, ErrorNotOpen()};
    if (gone_)
        return {Io::Failed, 0, goneError_};
    if (writeState_ == WriteState::Pending)
        return {Io::Failed, 0, EBUSY};
    // The write budget in milliseconds is multiplier times count plus constant, and 0 means no
    // deadline. For example, multiplier 2, count 100 and constant 50 give 250 ms.
    const std::uint64_t budget =
        std::uint64_t(timeouts_.writeTotalMultiplier) * count + timeouts_.writeTotalConstant;
    hasDeadline_ = budget != 0;
    deadline_ = Clock::now() + std::chrono::milliseconds(budget);
    std::size_t done = 0;
    if (const int err = writeOut(data, count, done))
        return {Io::Failed, 0, std::uint32_t(err)};
    // txBusy_ lets collectEvents report TxEmpty once the kernel queue drains.
    if (done > 0)
        txBusy_ = true;
    if (done == count)
        return {Io::Done, count, 0};
    wbuf_.assign(data + done, data + count);
    woff_ = 0;
    // wsent_ counts from the start of the caller's write, so the final Done reports the whole
    // amount sent.
    wsent_ = std::uint32_t(done);
    writeState_ = WriteState::Pending;
    return {Io::Pending, 0, 0};
}

// Each call pushes more of wbuf_. A write that Purge aborted reports aborted once and returns to
// Idle. A write that ran out of time ends Done with only the bytes sent so far.
IoResult LinuxSerialDevice::WriteResult() {
    std::lock_guard lock(m_);
    if (writeState_ == WriteState::Aborted) {
        writeState_ = WriteState::Idle;
        wbuf_.clear();
        return {Io::Failed, 0, ErrorAborted()};
    }
    if (writeState_ != WriteState::Pending || fd_ < 0)
        return {Io::Failed, 0, ErrorAborted()};
    if (gone_)
        return finishWrite({Io::Failed, 0, goneError_});
    const std::size_t before = woff_;
    // writeOut advances woff_ in place, and the difference is what went out in this call.
    const int err = writeOut(wbuf_.data(), wbuf_.size(), woff_);
    wsent_ += std::uint32_t(woff_ - before);
    if (woff_ > before)
        txBusy_ = true;
    if (err)
        return finishWrite({Io::Failed, 0, std::uint32_t(err)});
    if (woff_ == wbuf_.size())
        return finishWrite({Io::Done, wsent_, 0});
    // the write time-out ends a write with what went out so far
    if (hasDeadline_ && Clock::now() >= deadline_)
        return finishWrite({Io::Done, wsent_, 0});
    return {Io::Pending, 0, 0};
}

std::uint32_t LinuxSerialDevice::ResetWriteSignal() {
    return 0;
}

// Writes from done onward until everything is taken or the kernel returns EAGAIN, which is not an
// error and leaves done short. A real failure returns errno and, if it is a hang-up, also marks
// the device gone.
int LinuxSerialDevice::writeOut(const char* data, std::size_t len, std::size_t& done) {
    while (done < len) {
        const ssize_t w = ::write(fd_, data + done, len - done);
        if (w > 0) {
            done += std::size_t(w);
            continue;
        }
        const int err = errno;
        if (w < 0 && err == EINTR)
            continue;
        if (w < 0 && (err == EAGAIN || err == EWOULDBLOCK))
            return 0;
        if (IsHangUp(err))
            markGone(err);
        return err;
    }
    return 0;
}

// Every end of a pending write goes back to Idle and drops wbuf_, so the next StartWrite is not
// refused as busy.
IoResult LinuxSerialDevice::finishWrite(IoResult result) {
    writeState_ = WriteState::Idle;
    wbuf_.clear();
    return result;
}

} // namespace zora::serialdev
