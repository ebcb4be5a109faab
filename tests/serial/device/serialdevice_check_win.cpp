// serialdevice_check: drives the Windows device layer against the instrument simulator, as
// the serial worker does, and prints one line per check ("ok ..." or "FAIL ...") and the
// measures ("measure ..."). Run by wine_serialdevice_run, which plays the far end.
//
// usage: serialdevice_check PORT CUT_PORT CAPTURE CUT_CAPTURE
//   PORT       a port with the simulator on the far end (300 records, 9600 baud)
//   CUT_PORT   a port whose simulator closes the line in the middle of a download
//   CAPTURE, CUT_CAPTURE   files for the bytes received on each port, for the runner to compare

#include "serial/device/openfailure.h"
#include "serial/device/serialdevice.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace zora::serialdev;

namespace {

// Counts failed checks across every test; main's exit status is nonzero exactly when this is above
// zero.
int g_failures = 0;

// Prints "ok  " or "FAIL", the label and, when given, ": detail"; flushing at once keeps the lines
// in order with the runner's own output.
void check(bool ok, const std::string& what, const std::string& detail = {}) {
    if (!ok)
        ++g_failures;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    std::fflush(stdout);
}

std::string errorLine(std::uint32_t err) {
    // Zero prints as "0"; any other code prints as the number followed by ErrorText in
    // parentheses.
    return err ? std::to_string(err) + " (" + ErrorText(err) + ")" : "0";
}

double nowMs() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    // Counter ticks divided by ticks per second give seconds, and times 1000 give milliseconds; it
    // is used only for differences and deadlines.
    return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

double processCpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        // FILETIME durations count 100-ns units, so dividing by 10000 gives ms: 25,000,000 units
        // are 2500 ms.
        return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// The worker's pass over a device, without the component: line state, a read of what waits,
// an event wait, and one bounded wait for the read or the event.
class Pump {
public:
    explicit Pump(SerialDevice& d) : d_(d) {}

    std::string received;
    int errors = 0;
    std::uint32_t lastError = 0;
    int passes = 0;
    int events = 0;

    // One pass, in order: poll line status and maybe start a read, make sure an event wait is
    // outstanding, then wait at most 75 ms for whichever operation is pending.
    void pass() {
        ++passes;
        LineStatus ls;
        // A failed status read is reported and no read starts this pass; a read starts only when
        // bytes wait and none is already pending, sized by what waits.
        if (const std::uint32_t e = d_.ReadLineStatus(ls))
            report(e, "ReadLineStatus");
        else if (ls.inQueue > 0 && !readPending_)
            startRead(ls.inQueue);
        // A new event wait starts only when none is outstanding; one that completes at once is
        // counted as an event without marking anything pending.
        if (!eventPending_) {
            std::uint32_t mask = 0;
            const IoResult r = d_.StartEventWait(mask);
            if (r.state == Io::Pending)
                eventPending_ = true;
            else if (r.state == Io::Failed)
                report(r.error, "StartEventWait");
            else
                ++events;
        }
        // With nothing pending the sleep still spends about 75 ms, so a pass never runs faster
        // than one per wait period; the quiet-port limits rely on that.
        if (!readPending_ && !eventPending_) {
            ::Sleep(75);
            return;
        }
        const WaitResult w = d_.Wait(readPending_, eventPending_, 75);
        switch (w.end) {
        case WaitEnd::Read: {
            // The flag is cleared before the result is read, so the next pass may start a fresh
            // read even when this result failed.
            readPending_ = false;
            const IoResult r = d_.ReadResult();
            if (r.state == Io::Done)
                received.append(buffer_, r.bytes);
            else
                report(r.error, "ReadResult");
            break;
        }
        case WaitEnd::Event:
            eventPending_ = false;
            ++events;
            break;
        case WaitEnd::Timeout:
            break;
        case WaitEnd::Failed:
            // A failed wait clears both flags, so the next pass starts both operations again
            // rather than waiting on ones that may be gone.
            readPending_ = eventPending_ = false;
            report(w.error, "Wait");
            break;
        }
    }

    // Passes until pred holds or timeoutMs passed; whether it held.
    bool until(const std::function<bool()>& pred, double timeoutMs) {
        // The predicate is tested before each pass, so one already true returns true with no pass;
        // the deadline is tested only between passes, so it can be overrun by one pass.
        const double end = nowMs() + timeoutMs;
        while (!pred()) {
            if (nowMs() > end)
                return false;
            pass();
        }
        return true;
    }

    // Ends the pending event wait before the device is closed.
    void settle() {
        // Only an outstanding wait needs ending: it is signalled and then waited for alone, up to
        // 2 s.
        if (eventPending_) {
            d_.SignalEventWait();
            const WaitResult w = d_.Wait(false, true, 2000);
            check(w.end == WaitEnd::Event, "a signalled event wait ends before the close");
            eventPending_ = false;
        }
    }

private:
    void startRead(std::uint32_t n) {
        // The request is capped at the 4096-byte buffer: with 5000 bytes waiting, 4096 are asked
        // for now and the rest on a later pass.
        const IoResult r = d_.StartRead(buffer_, std::min<std::uint32_t>(n, sizeof buffer_));
        if (r.state == Io::Done)
            received.append(buffer_, r.bytes);
        else if (r.state == Io::Pending)
            readPending_ = true;
        else
            report(r.error, "StartRead");
    }

    // Each failure is counted and the last code kept; the cut-line checks need this count to be
    // exactly one.
    void report(std::uint32_t err, const char* what) {
        ++errors;
        lastError = err;
        std::printf("     (device: %s failed with %s)\n", what, errorLine(err).c_str());
    }

    SerialDevice& d_;
    bool readPending_ = false;
    bool eventPending_ = false;
    // A pending read fills this buffer and ReadResult takes its bytes from it, which is why
    // readPending_ stops a second read from starting over it.
    char buffer_[4096];
};

bool send(SerialDevice& d, const std::string& text) {
    // A short write counts as a failure; a pending one is polled every 5 ms for up to 5 s, and
    // running out of time returns false.
    const IoResult r = d.StartWrite(text.data(), std::uint32_t(text.size()));
    if (r.state == Io::Done)
        return r.bytes == text.size();
    if (r.state == Io::Failed)
        return false;
    const double end = nowMs() + 5000;
    while (nowMs() < end) {
        const IoResult w = d.WriteResult();
        if (w.state == Io::Done)
            return w.bytes == text.size();
        if (w.state == Io::Failed)
            return false;
        ::Sleep(5);
    }
    return false;
}

// Control bytes of an answer as \xNN, for one-line output.
std::string shown(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        // Printable ASCII from 0x20 to 0x7E is kept as is; anything else becomes \xNN, so CR LF
        // shows as \x0D\x0A.
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test comes first so the start offset cannot wrap below zero.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What the instrument's answer to `command` brings, up to its line end.
std::string ask(SerialDevice& d, Pump& pump, const std::string& command, double timeoutMs = 5000) {
    // Marks where this answer begins, so the line-end search and the returned text cover only
    // bytes that came after the command.
    const std::size_t from = pump.received.size();
    if (!send(d, command))
        return "(write failed)";
    // The result is ignored: on a timeout the text returned may be empty or lack its line end,
    // which the callers' comparisons then reject.
    pump.until([&] { return pump.received.find("\r\n", from) != std::string::npos; }, timeoutMs);
    return pump.received.substr(from);
}

bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // fclose runs even when fwrite came up short, and the result needs both to succeed.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::unique_ptr<SerialDevice> openPort(const std::string& name) {
    std::uint32_t err = 0;
    auto d = OpenSerialDevice(name, err);
    // The error detail is shown only when the open failed.
    check(d != nullptr, "open " + name, d ? std::string() : errorLine(err));
    return d;
}

// Settings as the component applies them on open.
void setUp(SerialDevice& d) {
    check(d.SetupQueues(4096, 2048) == 0, "buffer sizes accepted");
    Timeouts t;
    t.readInterval = 0xFFFFFFFFu; // reads return at once with what is waiting
    t.writeTotalConstant = 5000;
    check(d.SetTimeouts(t) == 0, "time-outs set");
    LineSettings s;
    const std::uint32_t getErr = d.GetLineSettings(s);
    check(getErr == 0, "line settings read", errorLine(getErr));
    s.baudRate = 9600;
    s.byteSize = 8;
    s.parity = 0;
    s.stopBits = 0;
    s.flags = kFlagBinary;
    const std::uint32_t setErr = d.SetLineSettings(s);
    check(setErr == 0, "9600 8N1 set", errorLine(setErr));
    check(d.SetDtr(true) == 0 && d.SetRts(true) == 0, "DTR and RTS raised (accepted without the lines)");
    check(d.SetEventMask(kEvAll) == 0, "all nine line events chosen");
}

void checkPaths() {
    static const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM7", "\\\\.\\COM7"},
        {"", ""},
    };
    for (const auto& row : rows)
        check(DevicePathFor(row.name) == row.path, std::string("device path of \"") + row.name + "\"",
              DevicePathFor(row.name));
    const std::string longName(100, 'X');
    // With 100 characters, the expected path is the prefix plus the first 79.
    check(DevicePathFor(longName) == "\\\\.\\" + longName.substr(0, 79),
          "a long name is cut to 79 characters");

    std::uint32_t err = 0;
    auto missing = OpenSerialDevice("COM99", err);
    // The failure is classified from the error code of the failed open alone, and must name the
    // full device path.
    const OpenFailure failure = ExplainOpenFailure("COM99", err);
    check(!missing && failure.kind == OpenFailureKind::Missing && failure.device == "\\\\.\\COM99",
          "a port that does not exist is told as missing", errorLine(err));
}

void checkMainPort(const std::string& port, const std::string& capturePath) {
    auto d = openPort(port);
    if (!d)
        return;
    // 0xFFFFFFFF is the handle value a closed device reports, as checked again after Close.
    check(d->Handle() != 0xFFFFFFFFu, "an open device has a handle");
    {
        std::uint32_t err = 0;
        // The first device stays open, so this open must fail with a nonzero code that is
        // classified as Busy; the block scope releases the result.
        auto second = OpenSerialDevice(port, err);
        check(!second && err != 0, "a second open of an open port fails", errorLine(err));
        check(ExplainOpenFailure(port, err).kind == OpenFailureKind::Busy, "told as a port in use");
    }
    setUp(*d);
    {
        LineSettings s;
        d->GetLineSettings(s);
        check(s.baudRate == 9600 && s.byteSize == 8 && s.parity == 0 && s.stopBits == 0,
              "9600 8N1 read back from the device",
              std::to_string(s.baudRate) + " " + std::to_string(s.byteSize) + "/" + std::to_string(s.parity) +
                  "/" + std::to_string(s.stopBits));
        // The copy is taken from the settings just read back, so a refusal can only be due to the
        // nine data bits.
        LineSettings bad = s;
        bad.byteSize = 9;
        check(d->SetLineSettings(bad) == ERROR_INVALID_PARAMETER, "nine data bits refused");
        Timeouts t;
        d->GetTimeouts(t);
        check(t.readInterval == 0xFFFFFFFFu && t.writeTotalConstant == 5000, "time-outs read back");
        std::uint32_t modem = 0xFFu;
        const std::uint32_t modemErr = d->ModemStatus(modem);
        check(modemErr == 0, "modem status read", errorLine(modemErr) + ", word " + std::to_string(modem));
    }

    Pump pump(*d);
    const std::string id = ask(*d, pump, "E");
    // rfind at position 0 is a prefix test: the identification must start with SIMULAD and end
    // with CR LF.
    check(id.rfind("SIMULAD", 0) == 0 && endsWith(id, "\r\n"), "identification exchanged", shown(id));
    check(ask(*d, pump, "1234") == "OK\r\n", "password taken");

    // the download: the total, a pause, 300 records and the end piece, at 9600 baud
    const std::size_t from = pump.received.size();
    const int passesBefore = pump.passes;
    const double start = nowMs();
    check(send(*d, "D"), "download asked");
    // The download ends when the received text ends with the end piece, within 60 s.
    const bool ended = pump.until([&] { return endsWith(pump.received, "FIM\r\n"); }, 60000);
    const double took = nowMs() - start;
    const std::string download = pump.received.substr(from);
    check(ended, "download ended with the end piece", std::to_string(download.size()) + " bytes");
    check(download.rfind("00300", 0) == 0, "300 records announced", shown(download.substr(0, 7)));
    check(pump.errors == 0, "no device error during the exchange", errorLine(pump.lastError));
    // Ten bits per byte (start, eight data, stop) at 9600 baud: 9600 bytes take 10000 ms of line
    // time.
    const double lineMs = double(download.size()) * 10.0 * 1000.0 / 9600.0;
    std::printf("measure download: %zu bytes in %.0f ms, line time %.0f ms (+500 ms pause after the total), "
                "%d passes\n",
                download.size(), took, lineMs, pump.passes - passesBefore);
    // The capture holds every byte received so far, including the identification and password
    // answers, for the runner to compare.
    check(writeFile(capturePath, pump.received), "capture written");

    // a quiet open port: the worker's passes wait, they do not spin
    {
        const int passes = pump.passes;
        const double cpu0 = processCpuMs();
        const double t0 = nowMs();
        // The predicate never holds, so the pump runs for the full 3000 ms.
        pump.until([] { return false; }, 3000);
        const double wall = nowMs() - t0;
        const double cpu = processCpuMs() - cpu0;
        std::printf("measure quiet: %.1f%% CPU over %.0f ms, %d passes\n", 100.0 * cpu / wall, wall,
                    pump.passes - passes);
        // a spinning pass would make thousands; a waiting one about one per 75 ms
        check(pump.passes - passes < 3000 / 75 * 3, "a quiet port waits",
              std::to_string(pump.passes - passes));
        check(pump.errors == 0, "a quiet port reports nothing", errorLine(pump.lastError));
    }

    // an event wait ended from another thread, as the owner ends it when the port closes
    {
        std::uint32_t mask = 0;
        // The event wait is started on the device directly, so the pump's own bookkeeping is left
        // alone.
        const IoResult r = d->StartEventWait(mask);
        if (r.state == Io::Pending) {
            // The helper signals after 100 ms while this thread blocks in Wait for up to 10 s; it
            // is joined before the check.
            std::thread other([&] {
                ::Sleep(100);
                d->SignalEventWait();
            });
            const WaitResult w = d->Wait(false, true, 10000);
            other.join();
            check(w.end == WaitEnd::Event && d->EventWaitMask() == 0,
                  "a signalled event wait ends with mask 0");
        } else {
            check(false, "an event wait on a quiet port is pending");
        }
    }

    check(d->SetBreak(true) == 0 && d->SetBreak(false) == 0, "break set and cleared");

    // purge: an answer that waits unread is gone after it
    {
        check(send(*d, "H"), "clock asked");
        LineStatus ls;
        const double end = nowMs() + 5000;
        // Polling stops when 21 bytes wait, when 5 s pass, or when a status read fails.
        while (nowMs() < end && d->ReadLineStatus(ls) == 0 && ls.inQueue < 21)
            ::Sleep(10);
        check(ls.inQueue >= 21, "the clock's answer waits", std::to_string(ls.inQueue));
        // All four purge flags are passed together: both directions are aborted and cleared.
        check(d->Purge(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear) == 0, "purged");
        d->ReadLineStatus(ls);
        check(ls.inQueue == 0, "nothing waits after the purge", std::to_string(ls.inQueue));
    }

    check(send(*d, "Q"), "conversation ended");
    pump.settle();
    // Starting at 1 makes the check fail when no status read ever succeeds.
    std::uint32_t pending = 1;
    const double end = nowMs() + 3000;
    // Polls until the transmit queue is empty, up to 3 s, so the closing command reaches the line
    // before Close.
    while (nowMs() < end && d->TransmitPending(pending) == 0 && pending > 0)
        ::Sleep(5);
    check(pending == 0, "everything written left the machine");
    check(d->Close() == 0, "closed");
    // After Close the handle is the closed value again, and both Close and SetupQueues return
    // ErrorNotOpen.
    check(d->Handle() == 0xFFFFFFFFu && d->Close() == ErrorNotOpen() &&
              d->SetupQueues(1, 1) == ErrorNotOpen(),
          "a closed device refuses every operation");
    // Releasing the device before reopening lets the same port be opened again.
    d.reset();

    // open again: the port is free and the instrument answers
    auto again = openPort(port);
    if (!again)
        return;
    setUp(*again);
    // with the receive event alone, Wine's event wait goes pending and ends aborted (995)
    check(again->SetEventMask(kEvRxChar) == 0, "the receive event alone chosen");
    Pump pump2(*again);
    const std::string id2 = ask(*again, pump2, "E");
    check(id2.rfind("SIMULAD", 0) == 0, "identification after reopening", shown(id2));
    const int passes = pump2.passes;
    pump2.until([] { return false; }, 1000);
    // 1000 / 75 * 3 is 13 * 3, so fewer than 39 passes.
    check(pump2.passes - passes < 1000 / 75 * 3, "a quiet port waits after an aborted event wait",
          std::to_string(pump2.passes - passes));
    // The Pump reports any failed event wait it sees, so zero errors means none came back as
    // failed.
    check(pump2.errors == 0, "an aborted event wait is not reported", errorLine(pump2.lastError));
    pump2.settle();
    check(again->Close() == 0, "closed again");
}

void checkVanishingFarEnd(const std::string& port, const std::string& capturePath) {
    auto d = openPort(port);
    if (!d)
        return;
    setUp(*d);
    Pump pump(*d);
    check(ask(*d, pump, "1234") == "OK\r\n", "password taken (line that will be cut)");
    check(send(*d, "D"), "download asked (line that will be cut)");
    // Waits for the first reported device error, up to 30 s.
    const bool failed = pump.until([&] { return pump.errors > 0; }, 30000);
    check(failed, "the vanished far end is reported", errorLine(pump.lastError));
    // Exactly one report is expected; a second would mean the failure repeats on every pass.
    check(pump.errors == 1, "reported once", std::to_string(pump.errors));

    // after it: no more reports, and passes that wait
    const int passes = pump.passes;
    const double cpu0 = processCpuMs();
    const double t0 = nowMs();
    pump.until([] { return false; }, 2000);
    const double wall = nowMs() - t0;
    std::printf("measure after the far end vanished: %.1f%% CPU over %.0f ms, %d passes\n",
                100.0 * (processCpuMs() - cpu0) / wall, wall, pump.passes - passes);
    check(pump.errors == 1, "no report after the first", errorLine(pump.lastError));
    // 2000 / 75 * 3 is 26 * 3, so fewer than 78 passes.
    check(pump.passes - passes < 2000 / 75 * 3, "no busy loop after it",
          std::to_string(pump.passes - passes));
    // A write is expected to fail once the far end has gone.
    check(!send(*d, "Q"), "a write to the vanished far end fails");
    // This capture is everything received before the cut, which the runner compares with all the
    // simulator sent.
    check(writeFile(capturePath, pump.received), "capture of the cut line written");
    pump.settle();
    // The event wait is ended first, and Close must still succeed with the far end gone.
    const std::uint32_t err = d->Close();
    check(err == 0, "the device of a vanished far end closes", errorLine(err));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: serialdevice_check PORT CUT_PORT CAPTURE CUT_CAPTURE\n");
        return 2;
    }
    std::printf("platform family %u\n", PlatformFamily());
    checkPaths();
    // Arguments one and three are the main port and its capture file; two and four are the cut
    // port and its capture file.
    checkMainPort(argv[1], argv[3]);
    checkVanishingFarEnd(argv[2], argv[4]);
    std::printf("%s: %d failed\n", g_failures ? "FAILED" : "PASSED", g_failures);
    // 1 when any check failed, 0 otherwise; a wrong argument count returned 2 earlier.
    return g_failures ? 1 : 0;
}
