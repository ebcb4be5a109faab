/*
 * Runs the simulated instrument on its own thread behind a pseudo-terminal. start checks the
 * config, opens the wake pipe and pty, links linkPath if set, builds the Instrument and launches
 * run. Each pass of run does four things: sends due output through the Pacer while the program's
 * side is open, sleeps in poll until the next deadline or a wake, feeds what the program wrote to
 * the instrument, and tracks that side opening and closing. Other threads read under the mutex and
 * wait on changed, which run notifies every pass.
 */
#include "tools/simulator/simulator.h"

#include "tools/simulator/instrument.h"
#include "tools/simulator/memory.h"
#include "tools/simulator/pacer.h"
#include "tools/simulator/pty_posix.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace zora::sim {

namespace {

// How often a line with nobody on the other side is looked at again.
constexpr auto kIdleCheck = std::chrono::milliseconds(20);
// The longest the cut waits for the program to read what was already sent.
constexpr auto kCutDrainLimit = std::chrono::milliseconds(2000);

std::string checkConfig(const SimulatorConfig& c) {
    if (c.accessPassword.empty() || c.accessPassword.size() > 4)
        return "the access password has one to four characters";
    if (c.records) {
        if (c.records->size() > kMaxRecords)
            return "the memory holds at most 99999 records";
        for (const auto& r : *c.records)
            if (r.size() != kRecordSize)
                return "a record has 29 bytes";
    }
    return {};
}

bool makeLink(const std::string& link, const std::string& target, std::string& error) {
    char existing[PATH_MAX];
    // A successful readlink means a symbolic link, dangling or not. If it fails, access finds any
    // other file at that path.
    if (readlink(link.c_str(), existing, sizeof existing) >= 0) {
        // a link left by an earlier run is replaced; anything else is not ours to touch
        if (unlink(link.c_str()) != 0) {
            error = link + ": " + std::strerror(errno);
            return false;
        }
    } else if (access(link.c_str(), F_OK) == 0) {
        error = link + ": exists and is not a symbolic link";
        return false;
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        error = link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Unlinks only while the link still names this run's device, so a link since pointed elsewhere
// stays.
void removeLink(const std::string& link, const std::string& target) {
    char existing[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), existing, sizeof existing - 1);
    if (n >= 0 && std::string(existing, std::size_t(n)) == target)
        unlink(link.c_str());
}

// No wake means block (-1), and a past wake means return at once. Otherwise the wait rounds up to
// whole milliseconds so poll never wakes early: 1.2 ms gives 2.
int pollTimeout(std::optional<Clock::time_point> wake, Clock::time_point now) {
    if (!wake)
        return -1;
    if (*wake <= now)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
    return ms > INT_MAX ? INT_MAX : int(ms);
}

void earliest(std::optional<Clock::time_point>& a, std::optional<Clock::time_point> b) {
    if (b && (!a || *b < *a))
        a = b;
}

} // namespace

// A new write starts when an entry comes gap or more after the previous entry, not after the first
// one. Example: entries at 0, 3 and 20 ms with gap 10 ms give writes at 0 (two entries merged) and
// 20.
std::vector<Received> splitWrites(const std::vector<Received>& log, std::chrono::milliseconds gap) {
    std::vector<Received> writes;
    SteadyTime last{};
    for (const auto& r : log) {
        if (writes.empty() || r.at - last >= gap)
            writes.push_back(Received{r.at, {}});
        writes.back().bytes += r.bytes;
        last = r.at;
    }
    return writes;
}

struct Simulator::Impl {
    explicit Impl(SimulatorConfig c) : config(std::move(c)) {}

    void run();
    // Transmits what is due; tells when it next has something to send.
    std::optional<Clock::time_point> pump(Clock::time_point now, bool& cut);
    void readInput(Clock::time_point now);

    SimulatorConfig config;
    std::string error;
    PseudoTerminal pty;
    WakePipe wakePipe;
    std::thread thread;
    std::atomic<bool> stopping{false}; // set by stop(), read by the instrument's thread
    bool started = false;              // owning thread only

    // Members below are guarded by mutex; the instrument's thread is their only writer.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::optional<Instrument> instrument;
    std::vector<Received> log;
    std::vector<Received> sentLog;
    bool running = false;
    bool portOpen = false; // the program has its side open

    // The instrument's thread only.
    std::optional<Pacer> pacer;
    bool blocked = false; // the program's side is full; wait until it reads
};

// Reads until the queue is empty (EAGAIN) or the other side is gone. It then logs the whole batch
// and hands it to the instrument as one piece stamped with now; nothing is locked when nothing
// arrived.
void Simulator::Impl::readInput(Clock::time_point now) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pty.master(), buf, sizeof buf);
        if (n > 0) {
            got.append(buf, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read; EIO: nobody on the other side
    }
    if (got.empty())
        return;
    std::lock_guard lock(mutex);
    log.push_back(Received{now, got});
    instrument->receive(got, now);
}

// Works through the segments in order. Pause restarts the schedule, Cut drops the rest once the
// line is free, and Bytes go out as the schedule allows. Returns the next time to look again, or
// nullopt when only the line or new output can change things.
std::optional<Clock::time_point> Simulator::Impl::pump(Clock::time_point now, bool& cut) {
    std::lock_guard lock(mutex);
    auto& out = instrument->output();
    while (!out.empty()) {
        Segment& s = out.front();
        switch (s.kind) {
        case Segment::Kind::Pause:
            pacer->pause(s.pause, now);
            out.pop_front();
            continue;
        case Segment::Kind::Cut:
            // Returning freeAt makes run wait until the last byte has left the line before
            // cutting.
            if (now < pacer->freeAt())
                return pacer->freeAt();
            out.clear();
            cut = true;
            return std::nullopt;
        case Segment::Kind::Bytes:
            break;
        }
        if (!pacer->running())
            pacer->begin(now);
        if (blocked)
            return std::nullopt;
        // Writes at most what is due and what is left of the segment; s.offset keeps the place
        // across calls.
        const std::size_t n = std::min(pacer->due(now), s.bytes.size() - s.offset);
        if (n == 0)
            return pacer->nextDue();
        const ssize_t w = ::write(pty.master(), s.bytes.data() + s.offset, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: the program is not reading; anything else: it is gone, which the next
            // look at the line will tell
            blocked = true;
            return std::nullopt;
        }
        pacer->sent(std::size_t(w), now);
        s.offset += std::size_t(w);
        if (s.offset == s.bytes.size()) {
            // A segment reaches sentLog only when it is complete, stamped with the time of its
            // last write.
            sentLog.push_back(Received{now, std::move(s.bytes)});
            out.pop_front();
        }
        if (std::size_t(w) < n) {
            blocked = true;
            return std::nullopt;
        }
    }
    pacer->idle();
    return std::nullopt;
}

void Simulator::Impl::run() {
    // What the previous pass saw; comparing it with this pass's poll shows when the program closes
    // its side.
    bool programOpen = false; // the program's side starts closed
    bool cut = false;
    while (!stopping.load()) {
        auto now = Clock::now();
        std::optional<Clock::time_point> wake;
        if (programOpen)
            wake = pump(now, cut);
        if (cut)
            break;
        {
            std::lock_guard lock(mutex);
            earliest(wake, instrument->deadline());
        }
        if (!programOpen)
            earliest(wake, now + kIdleCheck);

        // with nobody on the other side the master reports a hang-up at once, so it is not waited on
        pollfd fds[2] = {{wakePipe.readEnd(), POLLIN, 0},
                         {programOpen ? pty.master() : -1, short(POLLIN | (blocked ? POLLOUT : 0)), 0}};
        if (poll(fds, 2, pollTimeout(wake, now)) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            wakePipe.drain();

        now = Clock::now();
        pollfd line{pty.master(), POLLIN | POLLOUT, 0};
        // A zero-timeout poll of the master on every pass, open or not, tells whether the
        // program's side is there and has written.
        poll(&line, 1, 0);
        if (line.revents & POLLIN)
            readInput(now);
        const bool open = !(line.revents & (POLLHUP | POLLERR));
        // The program is reading again, so the pacer restarts from now rather than sending the
        // backlog in a burst.
        if (blocked && (line.revents & POLLOUT)) {
            blocked = false;
            pacer->restart(now);
        }
        // Dropped before the instrument learns that the line closed.
        if (programOpen && !open)
            pty.discardUnread();
        {
            std::lock_guard lock(mutex);
            if (programOpen && !open) {
                instrument->lineClosed();
                pacer->idle();
                blocked = false;
            }
            portOpen = open;
            instrument->advance(now);
            // what the instrument sends with nobody listening is lost, as on a real line
            if (!open)
                instrument->output().clear();
        }
        programOpen = open;
        changed.notify_all();
    }
    // Done outside the lock, so state() and waitFor are not held up for the drain of up to two
    // seconds.
    if (cut)
        pty.cut(kCutDrainLimit);
    {
        std::lock_guard lock(mutex);
        if (cut)
            instrument->markCut();
        running = false;
        portOpen = false;
    }
    changed.notify_all();
}

Simulator::Simulator(SimulatorConfig config) : d_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() {
    stop();
}

// Runs once; on failure error() holds the reason. The config is checked before anything opens, the
// link is made only once the pty exists, and a failed link closes the pty again.
bool Simulator::start() {
    if (d_->started) {
        d_->error = "already started";
        return false;
    }
    d_->error = checkConfig(d_->config);
    if (d_->error.empty())
        d_->error = d_->wakePipe.open();
    if (d_->error.empty())
        d_->error = d_->pty.open();
    if (!d_->error.empty())
        return false;
    if (!d_->config.linkPath.empty() && !makeLink(d_->config.linkPath, d_->pty.devicePath(), d_->error)) {
        d_->pty.close();
        return false;
    }
    auto memory =
        d_->config.records ? *d_->config.records : generateRecords(d_->config.seed, d_->config.recordCount);
    {
        std::lock_guard lock(d_->mutex);
        d_->instrument.emplace(d_->config, std::move(memory), Clock::now());
        d_->running = true;
    }
    d_->pacer.emplace(d_->config.bytesPerSecond);
    d_->started = true;
    d_->thread = std::thread([this] { d_->run(); });
    return true;
}

void Simulator::stop() {
    if (!d_->started)
        return;
    d_->stopping.store(true);
    // The wake makes a poll with no timeout return at once, so the thread sees stopping.
    d_->wakePipe.wake();
    if (d_->thread.joinable())
        d_->thread.join();
    // Closed only after the join, because run uses the master until it returns.
    d_->pty.close();
    if (!d_->config.linkPath.empty())
        removeLink(d_->config.linkPath, d_->pty.devicePath());
    {
        std::lock_guard lock(d_->mutex);
        d_->running = false;
    }
    d_->changed.notify_all();
}

const std::string& Simulator::error() const {
    return d_->error;
}

const std::string& Simulator::devicePath() const {
    return d_->pty.devicePath();
}

// Before start there is no instrument, so a default state is returned. running and portOpen come
// from the loop, and the rest from the instrument at the current time.
SimulatorState Simulator::state() const {
    std::lock_guard lock(d_->mutex);
    if (!d_->instrument)
        return {};
    SimulatorState s = d_->instrument->state(Clock::now());
    s.running = d_->running;
    s.portOpen = d_->portOpen;
    return s;
}

std::vector<std::string> Simulator::records() const {
    std::lock_guard lock(d_->mutex);
    return d_->instrument ? d_->instrument->memory() : std::vector<std::string>{};
}

std::vector<Received> Simulator::received() const {
    std::lock_guard lock(d_->mutex);
    return d_->log;
}

std::vector<Received> Simulator::sent() const {
    std::lock_guard lock(d_->mutex);
    return d_->sentLog;
}

// The predicate is checked at once and after each notify, under the lock. A false result means the
// timeout passed without it holding.
bool Simulator::waitFor(const std::function<bool(const SimulatorState&)>& pred,
                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d_->mutex);
    return d_->changed.wait_for(lock, timeout, [&] {
        if (!d_->instrument)
            return false;
        SimulatorState s = d_->instrument->state(Clock::now());
        s.running = d_->running;
        s.portOpen = d_->portOpen;
        return pred(s);
    });
}

} // namespace zora::sim
