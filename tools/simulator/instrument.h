#pragma once
// The instrument itself, without a line: takes what the program wrote, keeps the instrument's
// state and queues what it transmits. No threads and no I/O: the simulator feeds it the bytes
// and times it reads, and drains the output. Not thread-safe (guarded by the simulator's lock).

#include "tools/simulator/pacer.h"
#include "tools/simulator/simulator.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zora::sim {

struct Segment {
    enum class Kind { Bytes, Pause, Cut };
    Kind kind = Kind::Bytes;
    std::string bytes;
    std::size_t offset = 0; // bytes already transmitted
    std::chrono::milliseconds pause{0};
};

class Instrument {
public:
    Instrument(const SimulatorConfig& config, std::vector<std::string> memory, Clock::time_point now);

    void receive(std::string_view bytes, Clock::time_point now);
    // Lets time pass: ends a write after the gap, drops a value that never came.
    void advance(Clock::time_point now);
    // The next time advance() has something to do.
    std::optional<Clock::time_point> deadline() const;

    std::deque<Segment>& output() { return output_; }
    // The program closed its side: what was not transmitted is lost, a half-received command too.
    void lineClosed();
    void markCut() { state_.lineCut = true; }

    SimulatorState state(Clock::time_point now) const;
    const std::vector<std::string>& memory() const { return memory_; }

private:
    struct PendingValue {
        Command command;
        std::size_t length;
        std::string value;
        Clock::time_point deadline;
    };

    void takeWrite(std::string_view write, Clock::time_point now);
    void takeValueBytes(std::string_view& bytes, Clock::time_point now);
    void execute(Command command, std::string_view value, Clock::time_point now);
    void answer(Command command, std::string text, std::chrono::milliseconds delay);
    void queueDownload();
    void queueChunked(const std::string& bytes, bool chunk);
    void pause(std::chrono::milliseconds ms);

    std::string identification() const;
    std::string lineEnd() const { return config_.lineEnds ? "\r\n" : ""; }
    std::int64_t clockSeconds(Clock::time_point now) const;
    std::string clockText(Clock::time_point now) const;
    bool setClock(std::string_view digits, Clock::time_point now);
    std::string garbage();

    SimulatorConfig config_;
    std::vector<std::string> memory_;
    SimulatorState state_;
    std::deque<Segment> output_;

    std::string write_; // the write being received
    Clock::time_point lastByte_{};
    std::optional<PendingValue> pending_;

    std::int64_t clockBase_ = 0; // the instrument's civil time, seconds since 1970-01-01 00:00
    Clock::time_point clockAt_{};
    std::uint64_t garbageState_;
};

} // namespace zora::sim
