// The device layer on Linux: the event mask, event waits, the worker's bounded wait and
// the line state (modem lines, line errors, queues).

#include "serial/device/serialdevice_linux_p.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zora::serialdev {

// Drops latched events outside the new mask and ends any pending event wait with mask 0.
std::uint32_t LinuxSerialDevice::SetEventMask(std::uint32_t mask) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    eventMask_ = mask;
    latched_ &= mask;
    endEventWait(0);
    return 0;
}

// Events latched since the last wait end this one at once and are consumed. Otherwise the wait
// stays Pending until Wait finds an event or SignalEventWait or SetEventMask ends it.
IoResult LinuxSerialDevice::StartEventWait(std::uint32_t& mask) {
    std::lock_guard lock(m_);
    mask = 0;
    if (fd_ < 0)
        return {Io::Failed, 0, ErrorNotOpen()};
    if (const std::uint32_t hit = latched_ & eventMask_) {
        latched_ &= ~hit;
        mask = hit;
        eventResult_ = hit;
        return {Io::Done, 0, 0};
    }
    eventWait_ = EventWait::Pending;
    return {Io::Pending, 0, 0};
}

void LinuxSerialDevice::SignalEventWait() {
    std::lock_guard lock(m_);
    endEventWait(0);
}

std::uint32_t LinuxSerialDevice::EventWaitMask() const {
    std::lock_guard lock(m_);
    return eventResult_;
}

// Acts only on a Pending wait. Writing 1 to the eventfd wakes a poll that Wait may be blocked in.
void LinuxSerialDevice::endEventWait(std::uint32_t mask) {
    if (eventWait_ != EventWait::Pending)
        return;
    eventResult_ = mask;
    eventWait_ = EventWait::Ended;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Polls with m_ released, then gathers events under the lock. It answers Event only when the
// caller's event wait is pending and has ended; an early wake or no news ends as Timeout.
WaitResult LinuxSerialDevice::Wait(bool readPending, bool eventWaitPending, int timeoutMs) {
    if (readPending)
        return {WaitEnd::Read, 0}; // reads end at once here, so a pending one has ended
    pollfd fds[2]{};
    nfds_t count = 0;
    {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return {WaitEnd::Failed, ErrorNotOpen()};
        if (eventWaitPending && eventWait_ == EventWait::Ended) {
            eventWait_ = EventWait::None;
            return {WaitEnd::Event, 0};
        }
        // The eventfd is always fds[0], which the revents checks below rely on.
        fds[count++] = {wakeFd_, POLLIN, 0};
        // a hung-up tty reports POLLHUP for ever: it is left out so that the wait still waits
        if (!gone_) {
            short events = 0;
            // level-triggered: ask for input only while nothing is kept, or the wait would spin
            if (rx_.empty() && (eventMask_ & (kEvRxChar | kEvRxFlag)))
                events |= POLLIN;
            // Asking for POLLOUT while a write is pending makes the poll return once the kernel
            // can take more of wbuf_.
            if (writeState_ == WriteState::Pending)
                events |= POLLOUT;
            fds[count++] = {fd_, events, 0};
        }
    }
    // EINTR is treated like an empty wake: no revents are checked and the call usually ends as
    // Timeout.
    const int rc = ::poll(fds, count, timeoutMs);
    if (rc < 0 && errno != EINTR)
        return {WaitEnd::Failed, std::uint32_t(errno)};

    std::lock_guard lock(m_);
    if (fd_ < 0)
        return {WaitEnd::Failed, ErrorNotOpen()};
    // Reading the eventfd resets its counter, so the next poll does not return at once.
    if (rc > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
    // The kernel's bytes are drained before the device is marked gone, because drainKernel does
    // nothing afterwards.
    if (rc > 0 && count > 1 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        drainKernel();
        markGone(EIO);
    }
    collectEvents();
    // Events latched by append or collectEvents end a pending wait here and are consumed.
    if (eventWait_ == EventWait::Pending && (latched_ & eventMask_)) {
        eventResult_ = latched_ & eventMask_;
        latched_ &= ~eventResult_;
        eventWait_ = EventWait::Ended;
    }
    if (eventWaitPending && eventWait_ == EventWait::Ended) {
        eventWait_ = EventWait::None;
        return {WaitEnd::Event, 0};
    }
    return {WaitEnd::Timeout, 0};
}

// After draining, compares the modem lines and error counters with their values at the last look.
// It raises Ring only when the line goes on, and TxEmpty once a written queue reads empty with no
// write pending. Only bits in eventMask_ are latched.
void LinuxSerialDevice::collectEvents() {
    if (gone_)
        return;
    drainKernel();
    if (gone_)
        return;
    std::uint32_t ev = 0;
    if (!noModem_) {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
            const std::uint32_t now = modemWord(bits);
            // eventModem_ is kept apart from lastModem_, so ModemStatus calls cannot hide changes
            // from events. For example, CTS|DSR before and DSR now gives kEvCts.
            const std::uint32_t changed = now ^ eventModem_;
            if (changed & kMsCtsOn)
                ev |= kEvCts;
            if (changed & kMsDsrOn)
                ev |= kEvDsr;
            if (changed & kMsRlsdOn)
                ev |= kEvRlsd;
            if ((changed & kMsRingOn) && (now & kMsRingOn))
                ev |= kEvRing;
            eventModem_ = now;
        }
    }
    if (!noCounters_) {
        serial_icounter_struct ic{};
        if (::ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
            const std::uint32_t bits = errorBits(eventCounts_, ic);
            if (bits & kCeBreak)
                ev |= kEvBreak;
            if (bits & ~kCeBreak)
                ev |= kEvErr;
            eventCounts_ = ic;
        }
    }
    if (txBusy_ && writeState_ != WriteState::Pending) {
        int out = 0;
        // A queue that cannot be counted is taken as empty.
        if (::ioctl(fd_, TIOCOUTQ, &out) != 0 || out == 0) {
            ev |= kEvTxEmpty;
            txBusy_ = false;
        }
    }
    latched_ |= ev & eventMask_;
}

// A device without modem lines sets noModem_ and is never asked again, and a hang-up marks it
// gone. Both cases answer status 0 with no error.
std::uint32_t LinuxSerialDevice::ModemStatus(std::uint32_t& status) {
    std::lock_guard lock(m_);
    status = 0;
    if (fd_ < 0)
        return ErrorNotOpen();
    if (gone_ || noModem_)
        return 0;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        const int err = errno;
        if (IsMissingFeature(err)) {
            noModem_ = true;
            return 0;
        }
        if (IsHangUp(err)) {
            markGone(err);
            return 0;
        }
        return std::uint32_t(err);
    }
    status = modemWord(bits);
    lastModem_ = status;
    return 0;
}

// Drains first. On a gone device it reports only inQueue. The errors are counter changes since the
// previous call, kept in lineCounts_ apart from eventCounts_.
std::uint32_t LinuxSerialDevice::ReadLineStatus(LineStatus& status) {
    std::lock_guard lock(m_);
    status = {};
    if (fd_ < 0)
        return ErrorNotOpen();
    drainKernel();
    if (gone_) {
        status.inQueue = std::uint32_t(rx_.size());
        // the hang-up is told once, after the bytes that came before it were taken
        if (rx_.empty() && !goneReported_) {
            goneReported_ = true;
            return goneError_;
        }
        return 0;
    }
    if (!noCounters_) {
        serial_icounter_struct ic{};
        if (::ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
            status.errors = errorBits(lineCounts_, ic);
            lineCounts_ = ic;
        } else if (IsMissingFeature(errno)) {
            noCounters_ = true;
        }
    }
    // The CTS hold flag comes from the last ModemStatus and is not read from the line here.
    if ((settings_.flags & kFlagOutxCtsFlow) && !noModem_ && !(lastModem_ & kMsCtsOn))
        status.holdFlags |= kHoldCts;
    int out = 0;
    if (::ioctl(fd_, TIOCOUTQ, &out) != 0)
        out = 0;
    status.outQueue = std::uint32_t(out) + pendingWriteBytes();
    status.inQueue = std::uint32_t(rx_.size());
    return 0;
}

std::uint32_t LinuxSerialDevice::modemWord(int bits) {
    std::uint32_t w = 0;
    if (bits & TIOCM_CTS)
        w |= kMsCtsOn;
    if (bits & TIOCM_DSR)
        w |= kMsDsrOn;
    if (bits & TIOCM_RNG)
        w |= kMsRingOn;
    if (bits & TIOCM_CAR)
        w |= kMsRlsdOn;
    return w;
}

// Any counter that changed sets its bit, whatever the size of the change.
std::uint32_t LinuxSerialDevice::errorBits(const serial_icounter_struct& before,
                                           const serial_icounter_struct& now) {
    std::uint32_t e = 0;
    if (now.buf_overrun != before.buf_overrun)
        e |= kCeRxOver;
    if (now.overrun != before.overrun)
        e |= kCeOverrun;
    if (now.parity != before.parity)
        e |= kCeRxParity;
    if (now.frame != before.frame)
        e |= kCeFrame;
    if (now.brk != before.brk)
        e |= kCeBreak;
    return e;
}

} // namespace zora::serialdev
