/*
 * Turns byte counts into times and back for Pacer. byteTime splits a count into whole seconds and
 * a remainder, and due() inverts it. begin and pause never place a run's start before freeAt, so a
 * new run queues behind bytes still on the line.
 */
#include "tools/simulator/pacer.h"

#include <algorithm>
#include <limits>

namespace zora::sim {

namespace {
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

// Rounded up, so that a byte counts as due at the time given for it.
std::chrono::nanoseconds byteTime(std::uint64_t bytes, std::uint64_t rate) {
    // Example: 10 bytes at 960 per second is 0 s plus ceil(10e9 / 960) = 10416667 ns.
    return std::chrono::nanoseconds(bytes / rate * kNsPerSecond +
                                    (bytes % rate * kNsPerSecond + rate - 1) / rate);
}
} // namespace

Clock::time_point Pacer::at(std::uint64_t byte) const {
    return throttled() ? start_ + byteTime(byte, rate_) : start_;
}

Clock::time_point Pacer::freeAt() const {
    return throttled() ? at(count_) : std::max(start_, lastWrite_);
}

void Pacer::begin(Clock::time_point now) {
    start_ = std::max(now, freeAt());
    count_ = 0;
    running_ = true;
}

void Pacer::pause(std::chrono::nanoseconds silence, Clock::time_point now) {
    start_ = std::max(now, freeAt()) + silence;
    count_ = 0;
    running_ = true;
}

void Pacer::restart(Clock::time_point now) {
    if (!throttled())
        return;
    // Moves start back so that byte count_ is due exactly now.
    start_ = now - byteTime(count_, rate_);
}

std::size_t Pacer::due(Clock::time_point now) const {
    if (now < start_)
        return 0;
    if (!throttled())
        return std::numeric_limits<std::size_t>::max();
    const auto elapsed =
        std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    const std::uint64_t allowed =
        elapsed / kNsPerSecond * rate_ + elapsed % kNsPerSecond * rate_ / kNsPerSecond + 1;
    return allowed > count_ ? std::size_t(allowed - count_) : 0;
}

} // namespace zora::sim
