/*
 * Opens and tears down the pseudo-terminal and the wake pipe that the simulator's thread polls.
 * PseudoTerminal::open makes a non-blocking master, opens the other side once to set raw 9600-baud
 * settings, then closes it, leaving the program to open the device path itself. cut and
 * discardUnread reopen that side by path to check or empty its input queue. UniqueFd closes each
 * descriptor on reset or destruction, so every early error return releases what was opened.
 */
#include "tools/simulator/pty_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zora::sim {

namespace {

// Must run right after the failing call, before anything else can change errno.
std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Adds to the file status flags and keeps those already set.
bool setFlags(int fd, int add) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | add) == 0;
}

} // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

std::string PseudoTerminal::open() {
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY));
    if (!master)
        return failure("posix_openpt");
    if (grantpt(master.get()) != 0)
        return failure("grantpt");
    if (unlockpt(master.get()) != 0)
        return failure("unlockpt");
    char name[128];
    if (ptsname_r(master.get(), name, sizeof name) != 0)
        return failure("ptsname_r");
    // Non-blocking, so the simulator's reads and writes return EAGAIN instead of stalling its
    // loop.
    if (!setFlags(master.get(), O_NONBLOCK) || fcntl(master.get(), F_SETFD, FD_CLOEXEC) != 0)
        return failure("fcntl");
    {
        // the line settings live with the program's side, so it is opened once to set them
        UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave)
            return failure(name);
        if (!makeRaw(slave.get()))
            return failure("tcsetattr");
    }
    makeRaw(master.get());
    master_ = std::move(master);
    path_ = name;
    return {};
}

void PseudoTerminal::cut(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    // bytes still queued for the program would vanish with the master: let it read them first
    UniqueFd probe(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!probe) {
        std::this_thread::sleep_for(std::min(limit, milliseconds(500)));
    } else {
        const auto end = steady_clock::now() + limit;
        int quietChecks = 0;
        // Stops after three 10 ms checks in a row find the program's input queue empty, when limit
        // passes, or when FIONREAD fails. If the probe cannot be opened, a fixed wait of at most
        // 500 ms is used instead.
        while (steady_clock::now() < end && quietChecks < 3) {
            std::this_thread::sleep_for(milliseconds(10));
            int waiting = 0;
            if (ioctl(probe.get(), FIONREAD, &waiting) != 0)
                break;
            quietChecks = waiting == 0 ? quietChecks + 1 : 0;
        }
    }
    // Closing the master is what the program's side sees as the hang-up.
    master_.reset();
}

void PseudoTerminal::discardUnread() {
    // the queue belongs to the program's side and outlives its close, so it is emptied from there
    UniqueFd side(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (side)
        tcflush(side.get(), TCIFLUSH);
}

std::string WakePipe::open() {
    int fds[2];
    if (pipe(fds) != 0)
        return failure("pipe");
    read_.reset(fds[0]);
    write_.reset(fds[1]);
    // The ends are stored before the flags are set, so a failure here still closes both through
    // UniqueFd.
    if (!setFlags(fds[0], O_NONBLOCK) || !setFlags(fds[1], O_NONBLOCK) ||
        fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0)
        return failure("fcntl");
    return {};
}

void WakePipe::wake() {
    const char c = 1;
    // a full pipe already holds a wake-up
    [[maybe_unused]] const auto n = ::write(write_.get(), &c, 1);
}

void WakePipe::drain() {
    char buf[64];
    // Reads until the non-blocking read end is empty, so one poll wake-up covers any number of
    // wake() calls.
    while (::read(read_.get(), buf, sizeof buf) > 0) {
    }
}

} // namespace zora::sim
