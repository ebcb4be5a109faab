// The device layer on Linux: opening and closing the tty, the names of ports, and the rules
// for a device that lacks a feature or went away. See serialdevice_linux_p.h for the parts.

#include "serial/device/linesettings_linux.h"
#include "serial/device/serialdevice_linux_p.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>

namespace zora::serialdev {

namespace {

// Handle reports this value once the descriptor is closed.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

} // namespace

// Takes the kernel's interrupt counters as the starting point for both line errors and events, and
// reads the modem lines; a device that refuses either ioctl is flagged instead of failing.
LinuxSerialDevice::LinuxSerialDevice(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {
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

// Close takes the mutex, so destruction must not overlap any other call.
LinuxSerialDevice::~LinuxSerialDevice() {
    Close();
}

std::uint32_t LinuxSerialDevice::Handle() const {
    std::lock_guard lock(m_);
    return fd_ < 0 ? kAllOnes : std::uint32_t(fd_);
}

std::uint32_t LinuxSerialDevice::Close() {
    std::lock_guard lock(m_);
    if (fd_ < 0)
        return ErrorNotOpen();
    // the exclusive mark belongs to the terminal, not to this descriptor: it would outlive us
    ::ioctl(fd_, TIOCNXCL);
    // The close error is returned, but the wake descriptor and all state are reset whatever it
    // was, so the object counts as closed either way.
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

// For line calls a missing feature counts as success, and a hang-up marks the device gone yet
// still returns 0; any other error passes through.
std::uint32_t LinuxSerialDevice::lineCallFailed(int err) {
    if (IsMissingFeature(err))
        return 0;
    if (IsHangUp(err)) {
        markGone(err);
        return 0;
    }
    return std::uint32_t(err);
}

// Unlike lineCallFailed, returns every error, hang-ups included, after noting a hang-up.
std::uint32_t LinuxSerialDevice::failed(int err) {
    if (IsHangUp(err))
        markGone(err);
    return std::uint32_t(err);
}

void LinuxSerialDevice::markGone(int err) {
    // Only the first hang-up error is kept in goneError_.
    if (gone_)
        return;
    gone_ = true;
    goneError_ = std::uint32_t(err);
}

namespace {

bool isComName(const std::string& name, unsigned& number) {
    // COM plus one to three digits: COM1 to COM999.
    if (name.size() < 4 || name.size() > 6)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[std::size_t(i)])) != "COM"[i])
            return false;
    }
    // A leading zero is refused, so COM01 does not alias COM1 and COM0 fails here.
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
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so no character is
        // split; for n = 2, "aéb" returns "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

} // namespace

std::string DevicePathFor(const std::string& portName) {
    const std::string name = firstChars(portName, 79);
    unsigned number = 0;
    // COM1 maps to /dev/ttyS0, COM12 to /dev/ttyS11.
    if (isComName(name, number))
        return "/dev/ttyS" + std::to_string(number - 1);
    if (!name.empty() && name[0] == '/')
        return name;
    // An empty path makes OpenSerialDevice fail with ENOENT.
    return {};
}

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& portName, std::uint32_t& error) {
    error = 0;
    const std::string path = DevicePathFor(portName);
    if (path.empty()) {
        error = ENOENT;
        return nullptr;
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for carrier and makes empty reads return EAGAIN.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::uint32_t(errno);
        return nullptr;
    }
    bool exclusiveSet = false;
    // Every failure after the open goes through here: it drops the exclusive mark if this call set
    // it, closes the descriptor and reports err.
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
    // A terminal already marked exclusive by another opener counts as busy.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return fail(EBUSY);
    // A failed TIOCEXCL is not fatal; exclusiveSet only records whether fail must undo it.
    exclusiveSet = ::ioctl(fd, TIOCEXCL) == 0;
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return fail(errno);
    // Raw mode is set before the device is handed out, so no echo or translation touches the first
    // bytes.
    MakeRaw(t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(errno);
    // The wake descriptor is created non-blocking and closed on exec, like the port itself.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return fail(errno);
    // The device now owns both descriptors, and its Close releases them.
    return std::make_unique<LinuxSerialDevice>(fd, wakeFd);
}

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
