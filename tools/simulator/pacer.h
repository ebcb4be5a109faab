#pragma once
// The transmit schedule of a serial line at a fixed byte rate. Byte k of a run is due at
// start + k byte times, so late wake-ups are caught up instead of adding up to drift.
// Pure arithmetic on the times it is given; not thread-safe (one owner).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zora::sim {

using Clock = std::chrono::steady_clock;

class Pacer {
public:
    // 0 bytes per second: unthrottled, everything is due at once.
    explicit Pacer(std::uint32_t bytesPerSecond) : rate_(bytesPerSecond) {}

    bool throttled() const { return rate_ != 0; }

    // Starts a run of bytes at now, or when the line is free if it is still sending.
    void begin(Clock::time_point now);
    // The next run starts only after the line has been silent for this long.
    void pause(std::chrono::nanoseconds silence, Clock::time_point now);
    // The reader stalled: the next byte is due now, with no burst to catch up.
    void restart(Clock::time_point now);
    // The line goes idle; the next begin() starts a fresh run.
    void idle() { running_ = false; }

    bool running() const { return running_; }
    // How many more bytes the schedule allows by now.
    std::size_t due(Clock::time_point now) const;
    void sent(std::size_t n, Clock::time_point now) {
        count_ += n;
        lastWrite_ = now;
    }
    // When the next byte is due.
    Clock::time_point nextDue() const { return at(count_); }
    // When the last byte sent has left the line.
    Clock::time_point freeAt() const;

private:
    Clock::time_point at(std::uint64_t byte) const;

    std::uint32_t rate_;
    bool running_ = false;
    Clock::time_point start_{};
    std::uint64_t count_ = 0;
    Clock::time_point lastWrite_{};
};

} // namespace zora::sim
