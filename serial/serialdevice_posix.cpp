// The device layer on POSIX systems (Linux): a tty opened non-blocking and exclusively, a
// raw 8-bit line, and a poll() on the tty and an eventfd for the worker's bounded wait.
//
// Received bytes are moved from the kernel into a buffer of this object at every look at
// the line state, so that a hang-up (which makes the kernel drop what it still holds) loses
// nothing that was already seen, and so that the kernel buffer never limits a cluster.

#include "serial/serialdevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace zora::serialdev {

// Returns 0 or the errno of the termios2 ioctl that failed.
int SetCustomSpeed(int fd, std::uint32_t baud); // serialspeed_linux.cpp

namespace {

using Clock = std::chrono::steady_clock;

// What Handle() returns once the device is closed, in place of a descriptor.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
// Bytes kept here at most; beyond that they wait in the kernel, which throttles the line.
constexpr std::size_t kRxLimit = 1u << 20;

// Errors taken to mean the device has vanished; callers mark it gone instead of failing again on
// every call.
bool isHangUp(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}
// A device without the line or counter asked for (pseudo-terminals, some adapters).
bool isMissingFeature(int err) {
    return err == ENOTTY || err == EINVAL || err == ENOSYS;
}

struct SpeedEntry {
    std::uint32_t baud;
    speed_t code;
};
// Standard speeds. A baud rate not listed goes through SetCustomSpeed, and a speed code not listed
// reads back as 0.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Linear search. On a miss, code is left unchanged, so SetLineSettings keeps its B9600 placeholder
// for the first tcsetattr.
bool speedCode(std::uint32_t baud, speed_t& code) {
    for (const auto& e : kSpeeds) {
        if (e.baud == baud) {
            code = e.code;
            return true;
        }
    }
    return false;
}

// 0 for a code outside the table, such as one left by a custom speed; GetLineSettings then keeps
// the stored baud rate.
std::uint32_t speedBaud(speed_t code) {
    for (const auto& e : kSpeeds) {
        if (e.code == code)
            return e.baud;
    }
    return 0;
}

// Clears input translation, software flow control, parity checks, output processing, echo,
// canonical mode and signals. CLOCAL ignores the carrier and CREAD enables the receiver. Character
// size and parity are left to SetLineSettings.
void makeRaw(termios& t) {
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                           INPCK | IGNPAR);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    // VMIN 1: an empty non-blocking read is EAGAIN, and a read of 0 means the device is gone
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

class PosixSerialDevice final : public SerialDevice {
public:
    // Takes ownership of both descriptors. The first counter and modem snapshots are the baselines
    // that later error and event changes are measured from. A failing ioctl marks that feature
    // absent, and nothing clears the mark.
    PosixSerialDevice(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {
        serial_icounter_struct ic{};
        if (::ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
            lineCounts_ = ic;
            eventCounts_ = ic;
        } else {
            noCounters_ = true;
        }
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) == 0)
            eventModem_ = modemWord(bits);
        else
            noModem_ = true;
    }

    ~PosixSerialDevice() override { Close(); }

    std::uint32_t Handle() const override {
        std::lock_guard lock(m_);
        return fd_ < 0 ? kAllOnes : std::uint32_t(fd_);
    }

    // Closing the tty also releases the flock taken at open. Pending write bytes and kept received
    // bytes are discarded. The result is the tty close error; the eventfd's close error is
    // ignored. A second call returns ErrorNotOpen.
    std::uint32_t Close() override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        // the exclusive mark belongs to the terminal, not to this descriptor: it would outlive us
        ::ioctl(fd_, TIOCNXCL);
        const int rc = ::close(fd_);
        const int err = rc == 0 ? 0 : errno;
        ::close(wakeFd_);
        fd_ = -1;
        wakeFd_ = -1;
        writeState_ = WriteState::Idle;
        wbuf_.clear();
        rx_.clear();
        return std::uint32_t(err);
    }

    std::uint32_t SetupQueues(std::uint32_t, std::uint32_t) override {
        std::lock_guard lock(m_);
        // the tty driver sizes its own buffers; the request is accepted as a hint
        return fd_ < 0 ? ErrorNotOpen() : 0;
    }

    // Starts from the last settings applied, so flags and characters come back as they were set,
    // then takes speed, size, parity and stop bits from the tty itself. Parity codes: 0 none, 1
    // odd, 2 even, 3 mark, 4 space.
    std::uint32_t GetLineSettings(LineSettings& settings) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return failed(errno);
        settings = settings_;
        if (const std::uint32_t baud = speedBaud(::cfgetospeed(&t)))
            settings.baudRate = baud;
        switch (t.c_cflag & CSIZE) {
        case CS5:
            settings.byteSize = 5;
            break;
        case CS6:
            settings.byteSize = 6;
            break;
        case CS7:
            settings.byteSize = 7;
            break;
        default:
            settings.byteSize = 8;
            break;
        }
        if (!(t.c_cflag & PARENB))
            settings.parity = 0;
        else if (t.c_cflag & CMSPAR)
            settings.parity = (t.c_cflag & PARODD) ? 3 : 4;
        else
            settings.parity = (t.c_cflag & PARODD) ? 1 : 2;
        // Only CSTOPB can be read, so a stored stopBits of 1 reads back as 2.
        settings.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
        return 0;
    }

    std::uint32_t SetLineSettings(const LineSettings& s) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        // Enforces the ranges that the sizes[] index and the switches rely on, and returns EINVAL
        // without touching the tty.
        if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8 || s.parity > 4 || s.stopBits > 2)
            return EINVAL;
        speed_t speed = B9600;
        const bool standardSpeed = speedCode(s.baudRate, speed);
        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return failed(errno);
        makeRaw(t);
        // Every bit set below is cleared first. Clearing HUPCL keeps close from dropping the modem
        // lines, and clearing CRTSCTS leaves hardware flow control off unless it is asked for.
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[s.byteSize - 5];
        switch (s.parity) {
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        if (s.stopBits != 0)
            t.c_cflag |= CSTOPB;
        if (s.flags & kFlagParity)
            t.c_iflag |= INPCK;
        // Hardware flow control is a single bit here: either CTS output flow or the RTS handshake
        // mode turns CRTSCTS on.
        if ((s.flags & kFlagOutxCtsFlow) || (s.flags & kFlagRtsControlMask) == kFlagRtsHandshake)
            t.c_cflag |= CRTSCTS;
        if (s.flags & kFlagOutX)
            t.c_iflag |= IXON;
        if (s.flags & kFlagInX)
            t.c_iflag |= IXOFF;
        t.c_cc[VSTART] = cc_t(s.xonChar);
        t.c_cc[VSTOP] = cc_t(s.xoffChar);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        // The standard code, or B9600 as a placeholder, is applied first. A custom rate then
        // replaces it with a second call, so between the two calls the line runs at 9600.
        if (::tcsetattr(fd_, TCSANOW, &t) != 0)
            return failed(errno);
        if (!standardSpeed) {
            if (const int err = SetCustomSpeed(fd_, s.baudRate))
                return failed(err);
        }
        // Stored only after both calls succeed. On a failure settings_ stays as before, though the
        // tty may already carry part of the change.
        settings_ = s;
        return 0;
    }

    std::uint32_t GetTimeouts(Timeouts& timeouts) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        timeouts = timeouts_;
        return 0;
    }

    std::uint32_t SetTimeouts(const Timeouts& timeouts) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        // reads never block here: they return at once with what is waiting
        timeouts_ = timeouts;
        return 0;
    }

    std::uint32_t SetRts(bool raised) override { return setModemLine(TIOCM_RTS, raised); }
    std::uint32_t SetDtr(bool raised) override { return setModemLine(TIOCM_DTR, raised); }

    std::uint32_t SetBreak(bool on) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        // After a hang-up, line calls report success and do nothing.
        if (gone_)
            return 0;
        if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0)
            return lineCallFailed(errno);
        return 0;
    }

    // An abort only marks a pending write; the next WriteResult reports it. Kept receive bytes are
    // cleared even after a hang-up, but the kernel flush is skipped then.
    std::uint32_t Purge(std::uint32_t flags) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        if ((flags & kPurgeTxAbort) && writeState_ == WriteState::Pending)
            writeState_ = WriteState::Aborted;
        if (flags & kPurgeRxClear)
            rx_.clear();
        if (gone_)
            return 0;
        int queue = -1;
        if ((flags & kPurgeRxClear) && (flags & kPurgeTxClear))
            queue = TCIOFLUSH;
        else if (flags & kPurgeRxClear)
            queue = TCIFLUSH;
        else if (flags & kPurgeTxClear)
            queue = TCOFLUSH;
        if (queue >= 0 && ::tcflush(fd_, queue) != 0)
            return lineCallFailed(errno);
        return 0;
    }

    // A new mask drops latched events it no longer covers and ends any pending event wait with an
    // empty result, waking Wait through the eventfd.
    std::uint32_t SetEventMask(std::uint32_t mask) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        eventMask_ = mask;
        latched_ &= mask;
        endEventWait(0);
        return 0;
    }

    // Events latched before the call end the wait at once. Otherwise the wait is marked pending
    // and ends in Wait, SignalEventWait or SetEventMask. Only one wait is tracked.
    IoResult StartEventWait(std::uint32_t& mask) override {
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

    // Ends a pending wait with mask 0. Does nothing when no wait is pending.
    void SignalEventWait() override {
        std::lock_guard lock(m_);
        endEventWait(0);
    }

    std::uint32_t EventWaitMask() const override {
        std::lock_guard lock(m_);
        return eventResult_;
    }

    // Polls the eventfd and, while the device is present, the tty, with the lock released so other
    // calls can end the wait. It then drains input, collects line events and matches them to a
    // pending event wait. Example: eventMask_ holds kEvRxChar and bytes arrive; poll reports
    // POLLIN, drainKernel latches kEvRxChar, and Wait returns WaitEnd::Event.
    WaitResult Wait(bool readPending, bool eventWaitPending, int timeoutMs) override {
        if (readPending)
            return {WaitEnd::Read, 0}; // reads end at once here, so a pending one has ended
        pollfd fds[2]{};
        nfds_t count = 0;
        {
            std::lock_guard lock(m_);
            if (fd_ < 0)
                return {WaitEnd::Failed, ErrorNotOpen()};
            // An event wait that another call already ended is reported without polling.
            if (eventWaitPending && eventWait_ == EventWait::Ended) {
                eventWait_ = EventWait::None;
                return {WaitEnd::Event, 0};
            }
            fds[count++] = {wakeFd_, POLLIN, 0};
            // a hung-up tty reports POLLHUP for ever: it is left out so that the wait still waits
            if (!gone_) {
                short events = 0;
                // level-triggered: ask for input only while nothing is kept, or the wait would spin
                if (rx_.empty() && (eventMask_ & (kEvRxChar | kEvRxFlag)))
                    events |= POLLIN;
                if (writeState_ == WriteState::Pending)
                    events |= POLLOUT;
                fds[count++] = {fd_, events, 0};
            }
        }
        const int rc = ::poll(fds, count, timeoutMs);
        if (rc < 0 && errno != EINTR)
            return {WaitEnd::Failed, std::uint32_t(errno)};

        std::lock_guard lock(m_);
        if (fd_ < 0)
            return {WaitEnd::Failed, ErrorNotOpen()};
        // Reading the eventfd resets its counter, so the next poll blocks again.
        if (rc > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
        }
        // On a hang-up or error, what remains is taken before the device is marked gone, because
        // later looks skip the tty.
        if (rc > 0 && count > 1 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            drainKernel();
            markGone(EIO);
        }
        collectEvents();
        // This also ends a wait when eventWaitPending is false. The ended state is then kept and
        // reported by the next Wait that passes true.
        if (eventWait_ == EventWait::Pending && (latched_ & eventMask_)) {
            eventResult_ = latched_ & eventMask_;
            latched_ &= ~eventResult_;
            eventWait_ = EventWait::Ended;
        }
        if (eventWaitPending && eventWait_ == EventWait::Ended) {
            eventWait_ = EventWait::None;
            return {WaitEnd::Event, 0};
        }
        // Also covers an interrupted poll, a bare wake and write readiness. Write progress is
        // picked up through WriteResult.
        return {WaitEnd::Timeout, 0};
    }

    // Reports status 0 and success when the modem lines are absent or the device is gone. It also
    // updates lastModem_, which ReadLineStatus uses for the CTS hold.
    std::uint32_t ModemStatus(std::uint32_t& status) override {
        std::lock_guard lock(m_);
        status = 0;
        if (fd_ < 0)
            return ErrorNotOpen();
        if (gone_ || noModem_)
            return 0;
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
            const int err = errno;
            if (isMissingFeature(err)) {
                noModem_ = true;
                return 0;
            }
            if (isHangUp(err)) {
                markGone(err);
                return 0;
            }
            return std::uint32_t(err);
        }
        status = modemWord(bits);
        lastModem_ = status;
        return 0;
    }

    std::uint32_t ReadLineStatus(LineStatus& status) override {
        std::lock_guard lock(m_);
        status = {};
        if (fd_ < 0)
            return ErrorNotOpen();
        // Each call first drains the kernel into rx_, so inQueue counts bytes already kept.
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
                // Error bits cover the counters that moved since the previous call, so a burst of
                // errors shows once.
                status.errors = errorBits(lineCounts_, ic);
                lineCounts_ = ic;
            } else if (isMissingFeature(errno)) {
                noCounters_ = true;
            }
        }
        // Uses the modem state from the last ModemStatus call, not a fresh read.
        if ((settings_.flags & kFlagOutxCtsFlow) && !noModem_ && !(lastModem_ & kMsCtsOn))
            status.holdFlags |= kHoldCts;
        int out = 0;
        if (::ioctl(fd_, TIOCOUTQ, &out) != 0)
            out = 0;
        // The kernel's unsent bytes plus those still waiting in wbuf_.
        status.outQueue = std::uint32_t(out) + pendingWriteBytes();
        status.inQueue = std::uint32_t(rx_.size());
        return 0;
    }

    std::uint32_t TransmitPending(std::uint32_t& count) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        int out = 0;
        if (::ioctl(fd_, TIOCOUTQ, &out) != 0)
            out = 0; // a device without the count: nothing known to wait for
        count = std::uint32_t(out) + pendingWriteBytes();
        return 0;
    }

    // Never waits: copies up to count kept bytes and returns Done, with 0 when nothing has
    // arrived. After a hang-up the kept bytes are still handed out. The read fails with the
    // hang-up error only once rx_ is empty.
    IoResult StartRead(char* buffer, std::uint32_t count) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return {Io::Failed, 0, ErrorNotOpen()};
        drainKernel();
        const std::size_t n = std::min<std::size_t>(count, rx_.size());
        if (n == 0 && gone_)
            return {Io::Failed, 0, goneError_};
        std::copy_n(rx_.begin(), n, buffer);
        rx_.erase(rx_.begin(), rx_.begin() + std::ptrdiff_t(n));
        return {Io::Done, std::uint32_t(n), 0};
    }

    // Reads always finish inside StartRead, so there is never a pending read to collect, and any
    // call is answered as aborted.
    IoResult ReadResult() override { return {Io::Failed, 0, ErrorAborted()}; }
    void SignalRead() override {}

    // Writes what the kernel takes at once; the rest is copied into wbuf_ and pushed by later
    // WriteResult calls. The deadline is multiplier times count plus constant, in milliseconds.
    // Example: 10 and 100 with 50 bytes gives 600 ms. A budget of 0 means no deadline.
    IoResult StartWrite(const char* data, std::uint32_t count) override {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return {Io::Failed, 0, ErrorNotOpen()};
        if (gone_)
            return {Io::Failed, 0, goneError_};
        // Only one write may be pending; a second one gets EBUSY.
        if (writeState_ == WriteState::Pending)
            return {Io::Failed, 0, EBUSY};
        const std::uint64_t budget =
            std::uint64_t(timeouts_.writeTotalMultiplier) * count + timeouts_.writeTotalConstant;
        hasDeadline_ = budget != 0;
        deadline_ = Clock::now() + std::chrono::milliseconds(budget);
        std::size_t done = 0;
        if (const int err = writeOut(data, count, done))
            return {Io::Failed, 0, std::uint32_t(err)};
        // Arms the single kEvTxEmpty report in collectEvents.
        if (done > 0)
            txBusy_ = true;
        if (done == count)
            return {Io::Done, count, 0};
        wbuf_.assign(data + done, data + count);
        woff_ = 0;
        wsent_ = std::uint32_t(done);
        writeState_ = WriteState::Pending;
        return {Io::Pending, 0, 0};
    }

    // The caller polls this, and each call retries the write. An aborted write reports
    // ErrorAborted once and returns to Idle. A call with no write pending also gets ErrorAborted.
    IoResult WriteResult() override {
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

    std::uint32_t ResetWriteSignal() override { return 0; }

private:
    enum class WriteState { Idle, Pending, Aborted };
    enum class EventWait { None, Pending, Ended };

    // Maps TIOCM bits to the kMs word; carrier detect becomes kMsRlsdOn.
    static std::uint32_t modemWord(int bits) {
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

    // Compares the cumulative counters. Any change sets the bit, however many errors it stands
    // for.
    static std::uint32_t errorBits(const serial_icounter_struct& before, const serial_icounter_struct& now) {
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

    std::uint32_t setModemLine(int line, bool raised) {
        std::lock_guard lock(m_);
        if (fd_ < 0)
            return ErrorNotOpen();
        if (gone_)
            return 0;
        if (::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &line) != 0)
            return lineCallFailed(errno);
        return 0;
    }

    // Lines, breaks and flushes: a missing feature or a vanished device is not an error.
    std::uint32_t lineCallFailed(int err) {
        if (isMissingFeature(err))
            return 0;
        if (isHangUp(err)) {
            markGone(err);
            return 0;
        }
        return std::uint32_t(err);
    }

    // Unlike lineCallFailed, this always returns the error, while still recording a hang-up.
    std::uint32_t failed(int err) {
        if (isHangUp(err))
            markGone(err);
        return std::uint32_t(err);
    }

    // Writes data[done..len) until done, the device is full (0) or fails (the error number).
    int writeOut(const char* data, std::size_t len, std::size_t& done) {
        while (done < len) {
            const ssize_t w = ::write(fd_, data + done, len - done);
            if (w > 0) {
                done += std::size_t(w);
                continue;
            }
            const int err = errno;
            if (w < 0 && err == EINTR)
                continue;
            // A full kernel buffer is no error: the caller sees done below len and keeps the rest.
            if (w < 0 && (err == EAGAIN || err == EWOULDBLOCK))
                return 0;
            if (isHangUp(err))
                markGone(err);
            return err;
        }
        return 0;
    }

    // Only the first hang-up error is kept.
    void markGone(int err) {
        if (gone_)
            return;
        gone_ = true;
        goneError_ = std::uint32_t(err);
    }

    std::uint32_t pendingWriteBytes() const {
        return writeState_ == WriteState::Pending ? std::uint32_t(wbuf_.size() - woff_) : 0;
    }

    // Writing to the eventfd makes a Wait blocked in poll return. Nothing happens unless a wait is
    // pending.
    void endEventWait(std::uint32_t mask) {
        if (eventWait_ != EventWait::Pending)
            return;
        eventResult_ = mask;
        eventWait_ = EventWait::Ended;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    // Moves what the kernel holds into rx_.
    void drainKernel() {
        if (gone_ || fd_ < 0)
            return;
        int waiting = 0;
        // FIONREAD sizes the reads. On a device without it, up to 4096 bytes are tried.
        if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
            const int err = errno;
            if (isHangUp(err))
                markGone(err);
            // Any other failure leaves the bytes in the kernel for a later look.
            if (!isMissingFeature(err))
                return;
            waiting = 4096;
        }
        while (waiting > 0 && rx_.size() < kRxLimit) {
            char chunk[4096];
            const std::size_t want = std::min({sizeof chunk, std::size_t(waiting), kRxLimit - rx_.size()});
            const ssize_t r = ::read(fd_, chunk, want);
            if (r > 0) {
                waiting -= int(r);
                append(chunk, std::size_t(r));
                continue;
            }
            // EAGAIN ends the loop without marking the device gone.
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
                markGone(EIO);
            else if (isHangUp(errno))
                markGone(errno);
            break;
        }
    }

    // evtChar is searched in the raw bytes, before nulls are stripped. kEvRxChar is latched even
    // when every byte was null and dropped.
    void append(const char* bytes, std::size_t n) {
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

    // Line events since the last look, latched until an event wait takes them.
    void collectEvents() {
        if (gone_)
            return;
        // The gone state is checked again because drainKernel may discover the hang-up itself.
        drainKernel();
        if (gone_)
            return;
        std::uint32_t ev = 0;
        if (!noModem_) {
            int bits = 0;
            if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
                const std::uint32_t now = modemWord(bits);
                const std::uint32_t changed = now ^ eventModem_;
                if (changed & kMsCtsOn)
                    ev |= kEvCts;
                if (changed & kMsDsrOn)
                    ev |= kEvDsr;
                if (changed & kMsRlsdOn)
                    ev |= kEvRlsd;
                // Ring is reported only on its rising edge; the other lines on any change.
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
                // Overrun, buffer-overrun, parity and frame changes all fold into kEvErr.
                if (bits & ~kCeBreak)
                    ev |= kEvErr;
                eventCounts_ = ic;
            }
        }
        // Reported once after bytes went out and nothing is kept here or queued in the kernel. A
        // device without TIOCOUTQ counts as empty.
        if (txBusy_ && writeState_ != WriteState::Pending) {
            int out = 0;
            if (::ioctl(fd_, TIOCOUTQ, &out) != 0 || out == 0) {
                ev |= kEvTxEmpty;
                txBusy_ = false;
            }
        }
        // Events outside the mask are lost, not deferred.
        latched_ |= ev & eventMask_;
    }

    IoResult finishWrite(IoResult result) {
        writeState_ = WriteState::Idle;
        wbuf_.clear();
        return result;
    }

    // Guards every field; Wait releases it across poll.
    mutable std::mutex m_;
    int fd_;
    int wakeFd_;
    // Set once and never cleared; goneReported_ lets ReadLineStatus report the hang-up only once.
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
    // Separate baselines, so ReadLineStatus and collectEvents each see the changes since their own
    // last look.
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

// Accepts COM in any case followed by 1 to 3 digits without a leading zero. Example: COM3 gives 3,
// while COM0, COM03 and COM1000 are refused.
bool isComName(const std::string& name, unsigned& number) {
    if (name.size() < 4 || name.size() > 6)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[std::size_t(i)])) != "COM"[i])
            return false;
    }
    if (name[3] == '0')
        return false;
    number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        number = number * 10 + unsigned(name[i] - '0');
    }
    return number >= 1;
}

// The first n characters of a UTF-8 text.
std::string firstChars(const std::string& text, std::size_t n) {
    // A byte that is not a UTF-8 continuation byte starts a character, and the text is cut just
    // before character n+1 starts.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

} // namespace

// Names are cut to 79 characters first. COMn maps to /dev/ttyS(n-1), so COM1 becomes /dev/ttyS0.
// An absolute path is used as given. Any other name yields empty, which OpenSerialDevice reports
// as ENOENT.
std::string DevicePathFor(const std::string& portName) {
    const std::string name = firstChars(portName, 79);
    unsigned number = 0;
    if (isComName(name, number))
        return "/dev/ttyS" + std::to_string(number - 1);
    if (!name.empty() && name[0] == '/')
        return name;
    return {};
}

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& portName, std::uint32_t& error) {
    error = 0;
    const std::string path = DevicePathFor(portName);
    if (path.empty()) {
        error = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK keeps the open from waiting for carrier and keeps reads and writes from blocking.
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::uint32_t(errno);
        return nullptr;
    }
    bool exclusiveSet = false;
    // Every failure after the open comes here, removing the exclusive mark, if set, before
    // closing.
    auto fail = [&](int err) -> std::unique_ptr<SerialDevice> {
        if (exclusiveSet)
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        error = std::uint32_t(err);
        return nullptr;
    };
    // only terminals are serial ports: a plain file named by the port is refused
    if (!::isatty(fd))
        return fail(ENOTTY);
    // the lock holds against every other opener, root included (root ignores TIOCEXCL)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // A tty already marked exclusive by another opener is refused as busy.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return fail(EBUSY);
    // A failing TIOCEXCL is not fatal; the flock still holds.
    exclusiveSet = ::ioctl(fd, TIOCEXCL) == 0;
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail(errno);
    // Raw mode is set at once, before any line settings arrive.
    makeRaw(t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(errno);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return fail(errno);
    // From here the device owns both descriptors and closes them in Close.
    return std::make_unique<PosixSerialDevice>(fd, wakeFd);
}

// Error values on this platform are errno numbers.
std::uint32_t ErrorNotOpen() {
    return EBADF;
}
std::uint32_t ErrorAborted() {
    return ECANCELED;
}
std::uint32_t PlatformFamily() {
    return 2;
}

} // namespace zora::serialdev
