// The device layer on Linux: line settings, time-outs, modem lines, break and purge.

#include "serial/device/linesettings_linux.h"
#include "serial/device/serialdevice_linux_p.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace zora::serialdev {

// Checks only that the port is open, since the tty driver sizes its own buffers.
std::uint32_t LinuxSerialDevice::SetupQueues(std::uint32_t, std::uint32_t) {
    std::lock_guard lock(m_);
    // the tty driver sizes its own buffers; the request is accepted as a hint
    return fd_ < 0 ? ErrorNotOpen() : 0;
}

std::uint32_t LinuxSerialDevice::GetLineSettings(LineSettings& settings) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return failed(errno);
    // The current termios is merged with the settings_ last stored.
    settings = ReadLineSettings(t, settings_);
    return 0;
}

std::uint32_t LinuxSerialDevice::SetLineSettings(const LineSettings& s) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    // Settings are checked before anything is read or changed, so invalid ones leave the line
    // untouched.
    if (!ValidLineSettings(s))
        return EINVAL;
    // B9600 stays in termios when SpeedCode finds no standard code. SetCustomSpeed then sets the
    // real rate after tcsetattr.
    speed_t speed = B9600;
    const bool standardSpeed = SpeedCode(s.baudRate, speed);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return failed(errno);
    ApplyLineSettings(s, t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return failed(errno);
    if (!standardSpeed) {
        if (const int err = SetCustomSpeed(fd_, s.baudRate))
            return failed(err);
    }
    // settings_ changes only after every call has succeeded. It also drives evtChar matching and
    // null dropping in append, and the CTS hold flag.
    settings_ = s;
    return 0;
}

std::uint32_t LinuxSerialDevice::GetTimeouts(Timeouts& timeouts) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    timeouts = timeouts_;
    return 0;
}

// The values are only stored. StartWrite reads the write multiplier and constant from them.
std::uint32_t LinuxSerialDevice::SetTimeouts(const Timeouts& timeouts) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    // reads never block here: they return at once with what is waiting
    timeouts_ = timeouts;
    return 0;
}

std::uint32_t LinuxSerialDevice::SetRts(bool raised) {
    return setModemLine(TIOCM_RTS, raised);
}

std::uint32_t LinuxSerialDevice::SetDtr(bool raised) {
    return setModemLine(TIOCM_DTR, raised);
}

// TIOCMBIS raises and TIOCMBIC lowers just the given bit. A gone device answers success, and
// lineCallFailed treats a missing line or a gone device as no error.
std::uint32_t LinuxSerialDevice::setModemLine(int line, bool raised) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    if (gone_)
        return 0;
    if (::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &line) != 0)
        return lineCallFailed(errno);
    return 0;
}

std::uint32_t LinuxSerialDevice::SetBreak(bool on) {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    if (gone_)
        return 0;
    if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0)
        return lineCallFailed(errno);
    return 0;
}

// TxAbort marks a pending write Aborted so its next WriteResult ends it. RxClear empties rx_ even
// on a gone device, and the kernel flush chosen covers both queues when both clear flags are set.
std::uint32_t LinuxSerialDevice::Purge(std::uint32_t flags) {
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

} // namespace zora::serialdev
