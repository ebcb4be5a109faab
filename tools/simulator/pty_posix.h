#pragma once
// A pseudo-terminal pair: the simulator keeps the master side, the program opens the other.

#include <chrono>
#include <string>

namespace zora::sim {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

class PseudoTerminal {
public:
    // Opens the pair with both sides raw and the master non-blocking. Returns an error text,
    // empty on success. The program's side is left closed.
    std::string open();
    int master() const { return master_.get(); }
    const std::string& devicePath() const { return path_; }
    // Waits until the program has read what was written to it, at most `limit`, then closes the
    // master: the program's side sees the line hang up.
    void cut(std::chrono::milliseconds limit);
    // The program closed its side: what it left unread is thrown away, as a closed port would.
    void discardUnread();
    void close() { master_.reset(); }

private:
    UniqueFd master_;
    std::string path_;
};

// A pipe that wakes a poll() from another thread.
class WakePipe {
public:
    std::string open();
    int readEnd() const { return read_.get(); }
    void wake();
    void drain();

private:
    UniqueFd read_, write_;
};

} // namespace zora::sim
