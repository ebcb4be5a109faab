/*
 * Simulates the breathalyzer's side of the line as a state machine driven from outside. receive()
 * collects the program's bytes into a write, and advance() closes the write once the line has been
 * silent for the write gap, then parses it into commands with takeWrite(). execute() changes the
 * instrument's state and queues its reply as Segments (bytes, pauses, a cut) in output_, which the
 * caller drains. The fault settings in the configuration can silence a command, replace a reply
 * with garbage, alter or truncate the download, or append extra bytes. Calls must come with
 * non-decreasing times, and deadline() tells the caller when advance() next has work.
 */
#include "tools/simulator/instrument.h"

#include "tools/simulator/memory.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zora::sim {

namespace {

// Truncates or space-pads to exactly width characters, e.g. fit("AB", 4) gives "AB  ". The
// identification and lead-in rely on these fixed widths.
std::string fit(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

bool allDigits(std::string_view s) {
    // An empty string counts as all digits; setClock checks the length separately.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
    // No overflow check; the callers pass at most four digits.
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// Fixed value lengths in characters for the commands that take a value; every other command takes
// none.
std::size_t valueLength(Command c) {
    switch (c) {
    case Command::SetClock:
        return 12;
    case Command::SetUserPassword:
        return 4;
    case Command::WriteOperatorName:
        return 16;
    default:
        return 0;
    }
}

// Commands that are a single letter with no value.
std::optional<Command> singleLetter(char c) {
    switch (c) {
    case 'E':
        return Command::Identify;
    case 'D':
        return Command::Download;
    case 'A':
        return Command::Erase;
    case 'H':
        return Command::ReadClock;
    case 'M':
        return Command::ToggleValueDisplay;
    case 'Q':
        return Command::EndConversation;
    default:
        return std::nullopt;
    }
}

// Commands whose letter is followed by '0' and then a fixed-length value.
std::optional<Command> withValue(char c) {
    switch (c) {
    case 'T':
        return Command::SetClock;
    case 'U':
        return Command::SetUserPassword;
    case 'N':
        return Command::WriteOperatorName;
    default:
        return std::nullopt;
    }
}

std::int64_t hostLocalSeconds() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is the local offset from UTC in seconds, e.g. −10800 at UTC−3. Adding it gives the
    // host's local wall-clock time counted as if it were UTC, which is the form clockBase_ keeps.
    return std::int64_t(t) + local.tm_gmtoff;
}

} // namespace

std::optional<Command> commandFromLetter(char letter) {
    // 'P' is never sent as a letter. A password is recognised as a whole write in takeWrite, so
    // 'P' maps to Password only here, for naming commands in options.
    if (letter == 'P')
        return Command::Password;
    if (auto c = singleLetter(letter))
        return c;
    return withValue(letter);
}

Instrument::Instrument(const SimulatorConfig& config, std::vector<std::string> memory, Clock::time_point now)
    : config_(config), memory_(std::move(memory)), garbageState_(config.seed ^ 0x5A5A5A5Aull) {
    state_.valueDisplay = config_.valueDisplay;
    state_.userPassword = config_.userPassword;
    state_.operatorName = config_.operatorName;
    clockAt_ = now;
    clockBase_ = hostLocalSeconds();
    // A configured clock overrides the host time. If it is malformed, setClock returns false and
    // the host time stays.
    if (!config_.clock.empty())
        setClock(config_.clock, now);
    // Cleared so that clockSet reports only a clock set by the program over the line, not the
    // configured one.
    state_.clockSet.clear();
}

void Instrument::receive(std::string_view bytes, Clock::time_point now) {
    // An empty read leaves lastByte_ untouched, so it cannot extend the write gap.
    if (bytes.empty())
        return;
    lastByte_ = now;
    // Bytes for a value that is already awaited, arriving at the start of a new write, complete it
    // at once without waiting for the gap. Whatever is left over starts a new write.
    if (pending_ && write_.empty())
        takeValueBytes(bytes, now);
    write_.append(bytes);
}

void Instrument::takeValueBytes(std::string_view& bytes, Clock::time_point now) {
    // Takes only the bytes still missing. For example, with length 4 and 1 byte held, it takes 3
    // and leaves the rest in bytes.
    const std::size_t n = std::min(bytes.size(), pending_->length - pending_->value.size());
    pending_->value.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (pending_->value.size() == pending_->length) {
        // The value is moved out and pending_ cleared before execute, so the bytes that follow
        // parse as commands again and the value outlives the reset.
        const PendingValue done = std::move(*pending_);
        pending_.reset();
        execute(done.command, done.value, now);
    }
}

void Instrument::advance(Clock::time_point now) {
    if (!write_.empty() && now - lastByte_ >= config_.writeGap) {
        // A moved-from string has no guaranteed contents, hence the explicit clear.
        const std::string w = std::move(write_);
        write_.clear();
        takeWrite(w, now);
    }
    // An awaited value expires only while no write is being collected, and counts as a refused
    // command.
    if (pending_ && write_.empty() && now >= pending_->deadline) {
        pending_.reset();
        ++state_.refused;
    }
}

std::optional<Clock::time_point> Instrument::deadline() const {
    std::optional<Clock::time_point> at;
    // The earliest of two moments: the end of the current write and the value's timeout. Nothing
    // is returned when neither applies.
    if (!write_.empty())
        at = lastByte_ + config_.writeGap;
    if (pending_ && (!at || pending_->deadline < *at))
        at = pending_->deadline;
    return at;
}

void Instrument::takeWrite(std::string_view w, Clock::time_point now) {
    while (!w.empty()) {
        // Bytes at the start of a write, or left over after a command that asked for a value, go
        // to the value first.
        if (pending_) {
            takeValueBytes(w, now);
            continue;
        }
        // a bare password is a write of its own; "E" and "Q" alone stay commands
        if (w == config_.accessPassword && w != "E" && w != "Q") {
            execute(Command::Password, w, now);
            return;
        }
        // Several single-letter commands can share one write, e.g. "EH" runs Identify and then
        // ReadClock. Identify and EndConversation are accepted even while locked.
        const auto single = singleLetter(w.front());
        if (single &&
            (state_.unlocked || *single == Command::Identify || *single == Command::EndConversation)) {
            w.remove_prefix(1);
            execute(*single, {}, now);
            continue;
        }
        // While locked, anything else counts as a wrong password, and the rest of the write is
        // dropped.
        if (!state_.unlocked) {
            ++state_.wrongPasswords;
            return;
        }
        // For example, "T0" followed by 12 digits in one write sets pending_ and loops; the loop
        // then hands the 12 digits to takeValueBytes. The value may also arrive in later writes
        // before valueTimeout.
        if (auto c = withValue(w.front()); c && w.size() >= 2 && w[1] == '0') {
            w.remove_prefix(2);
            pending_ = PendingValue{*c, valueLength(*c), {}, now + config_.valueTimeout};
            continue;
        }
        // Any other byte refuses the command and drops the rest of the write.
        ++state_.refused;
        return;
    }
}

void Instrument::execute(Command command, std::string_view value, Clock::time_point now) {
    // A silenced command has no effect at all; for example, a silenced password leaves the
    // instrument locked.
    if (config_.faults.silentAt == command)
        return;
    switch (command) {
    case Command::Identify:
        answer(command, identification(), config_.answerDelay);
        return;
    case Command::Password:
        state_.unlocked = true;
        answer(command, "OK" + lineEnd(), config_.answerDelay);
        return;
    case Command::Download:
        ++state_.downloads;
        queueDownload();
        return;
    case Command::Erase:
        memory_.clear();
        ++state_.erasures;
        // Erasing answers only after the erase time in addition to the normal delay.
        answer(command, "OK" + lineEnd(), config_.answerDelay + config_.eraseTime);
        return;
    case Command::ReadClock:
        answer(command, clockText(now) + lineEnd(), config_.answerDelay);
        return;
    case Command::SetClock:
        // A malformed clock value gets no answer, only a refusal count.
        if (!setClock(value, now)) {
            ++state_.refused;
            return;
        }
        answer(command, "OK" + lineEnd(), config_.answerDelay);
        return;
    case Command::SetUserPassword:
        state_.userPassword = std::string(value);
        answer(command, "OK" + lineEnd(), config_.answerDelay);
        return;
    case Command::ToggleValueDisplay:
        state_.valueDisplay = !state_.valueDisplay;
        answer(command, (state_.valueDisplay ? "M1" : "M0") + lineEnd(), config_.answerDelay);
        return;
    case Command::WriteOperatorName:
        state_.operatorName = std::string(value);
        answer(command, "OK" + lineEnd(), config_.answerDelay);
        return;
    case Command::EndConversation:
        // the conversation is over: nothing more is sent, the password is asked again
        state_.unlocked = false;
        ++state_.conversationsEnded;
        // Also drops replies that were queued but not yet transmitted.
        output_.clear();
        pending_.reset();
        return;
    }
}

void Instrument::answer(Command command, std::string text, std::chrono::milliseconds delay) {
    // Garbage replaces the whole reply, including its line end.
    if (config_.faults.garbageAt == command)
        text = garbage();
    // The delay is queued as a silence before the reply. Replies are cut into chunks only when
    // chunkAnswers is set.
    pause(delay);
    queueChunked(text, config_.chunkAnswers);
    const auto& f = config_.faults;
    // Extra bytes follow every reply when extraAfter is unset, or only the reply to that command
    // when it is set.
    if (!f.extraBytes.empty() && (!f.extraAfter || *f.extraAfter == command)) {
        pause(f.extraPause);
        queueChunked(f.extraBytes, false);
    }
}

void Instrument::queueDownload() {
    // The download does not pass through answer(), so garbage for it is handled here and replaces
    // the total and all records.
    if (config_.faults.garbageAt == Command::Download) {
        answer(Command::Download, garbage(), config_.answerDelay);
        return;
    }
    const auto& f = config_.faults;
    char digits[24]; // room for any long: the optimiser checks the widest case
    // An announced total is clamped to 0..kMaxRecords; otherwise the real record count is used.
    // totalText below replaces the formatted digits completely.
    const long total =
        f.announcedTotal ? std::clamp<long>(*f.announcedTotal, 0, long(kMaxRecords)) : long(memory_.size());
    // Zero-padded to five digits, e.g. 40 records give "00040".
    std::snprintf(digits, sizeof digits, "%05ld", total);
    pause(config_.answerDelay);
    queueChunked((f.totalText ? *f.totalText : std::string(digits)) + lineEnd(), false);
    pause(config_.totalPause);

    std::string stream;
    if (config_.leadIn)
        stream += "01:N" + fit(config_.serialNumber, 6);
    const std::size_t sent =
        f.cutAfterRecords ? std::min(*f.cutAfterRecords, memory_.size()) : memory_.size();
    stream.reserve(stream.size() + sent * kRecordSize + config_.endPiece.size());
    for (std::size_t i = 0; i < sent; ++i)
        stream += memory_[i];
    // A cut download never gets its end piece.
    if (!f.cutAfterRecords)
        stream += config_.endPiece;
    // The offset counts from the start of the whole stream, lead-in included. An offset past the
    // end removes nothing.
    if (f.dropByteAt && *f.dropByteAt < stream.size())
        stream.erase(*f.dropByteAt, 1);
    // The record stream is always cut into chunks when chunk sizes are configured, whatever
    // chunkAnswers says.
    queueChunked(stream, true);
    if (f.cutAfterRecords) {
        // A Cut segment after the truncated stream; no extra bytes follow a cut.
        output_.push_back(Segment{Segment::Kind::Cut, {}, 0, {}});
        return;
    }
    if (!f.extraBytes.empty() && (!f.extraAfter || *f.extraAfter == Command::Download)) {
        pause(f.extraPause);
        queueChunked(f.extraBytes, false);
    }
}

void Instrument::queueChunked(const std::string& bytes, bool chunk) {
    const auto& sizes = config_.chunks;
    // Without a positive size, the loop below could never advance, so the bytes go out whole.
    const bool anySize = std::any_of(sizes.begin(), sizes.end(), [](std::size_t s) { return s > 0; });
    if (!chunk || !anySize) {
        if (!bytes.empty())
            output_.push_back(Segment{Segment::Kind::Bytes, bytes, 0, {}});
        return;
    }
    std::size_t at = 0;
    // Sizes are used in turn and zeros are skipped, with a pause between chunks but not before the
    // first. For example, sizes {3,0,5} on 10 bytes give 3, pause, 5, pause, 2.
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t size = sizes[i % sizes.size()];
        if (size == 0)
            continue;
        if (at > 0)
            pause(config_.chunkPause);
        output_.push_back(Segment{Segment::Kind::Bytes, bytes.substr(at, size), 0, {}});
        at += size;
    }
}

void Instrument::pause(std::chrono::milliseconds ms) {
    // Zero or negative durations queue nothing.
    if (ms.count() > 0)
        output_.push_back(Segment{Segment::Kind::Pause, {}, 0, ms});
}

std::string Instrument::identification() const {
    // 7 + 4 + 6 + 5 + 1 + 5 = 28 fixed characters before the line end.
    return fit(config_.model, 7) + " SN:" + fit(config_.serialNumber, 6) + fit(config_.softwareVersion, 5) +
           " " + fit(config_.hardwareVersion, 5) + lineEnd();
}

std::int64_t Instrument::clockSeconds(Clock::time_point now) const {
    // Whole seconds elapsed since the clock was last set, added to the civil time it was set to.
    return clockBase_ + std::chrono::duration_cast<std::chrono::seconds>(now - clockAt_).count();
}

std::string Instrument::clockText(Clock::time_point now) const {
    using namespace std::chrono;
    const std::int64_t s = clockSeconds(now);
    // Floor division for times before 1970. For example, s = −1 gives day −1, and inDay is 86399,
    // shown as 23:59:59.
    const sys_days day{days{s >= 0 ? s / 86400 : (s - 86399) / 86400}};
    const std::int64_t inDay = s - std::int64_t(day.time_since_epoch().count()) * 86400;
    const year_month_day ymd{day};
    char out[32];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d %02u/%02u/%04d", int(inDay / 3600), int(inDay / 60 % 60),
                  int(inDay % 60), unsigned(ymd.day()), unsigned(ymd.month()), int(ymd.year()));
    return out;
}

bool Instrument::setClock(std::string_view digits, Clock::time_point now) {
    using namespace std::chrono;
    if (digits.size() != 12 || !allDigits(digits))
        return false;
    // The digits are laid out as hour, minute, day, month and a four-digit year, and seconds start
    // at zero.
    const int hh = number(digits.substr(0, 2)), mm = number(digits.substr(2, 2));
    const year_month_day ymd{year{number(digits.substr(8, 4))}, month{unsigned(number(digits.substr(6, 2)))},
                             day{unsigned(number(digits.substr(4, 2)))}};
    // ymd.ok() rejects days a month does not have, and months outside 1–12.
    if (hh > 23 || mm > 59 || !ymd.ok())
        return false;
    clockBase_ = std::int64_t(sys_days{ymd}.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60;
    clockAt_ = now;
    state_.clockSet = std::string(digits);
    return true;
}

std::string Instrument::garbage() {
    std::string out(16, '\0');
    for (auto& c : out) {
        // Each byte advances the state by a fixed step and mixes its bits. The output can be any
        // byte value, NUL included.
        std::uint64_t z = (garbageState_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        c = char((z ^ (z >> 27)) & 0xFF);
    }
    return out;
}

void Instrument::lineClosed() {
    // Unlock state, counters, memory and clock survive the closing of the line.
    output_.clear();
    write_.clear();
    pending_.reset();
}

SimulatorState Instrument::state(Clock::time_point now) const {
    SimulatorState s = state_;
    // A copy of the state, with memory size and clock text filled in for the moment now.
    s.memorySize = memory_.size();
    s.clock = clockText(now);
    return s;
}

} // namespace zora::sim
