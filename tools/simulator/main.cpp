// zora-sim: plays the breathalyzer on a pseudo-terminal until interrupted.
#include "tools/simulator/memory.h"
#include "tools/simulator/simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

using namespace zora::sim;

namespace {

// Printed verbatim by --help.
const char* const kUsage = R"(usage: zora-sim [options]
Plays the breathalyzer on a pseudo-terminal; prints the device to open as the serial port.

  --link PATH           also make PATH a symbolic link to the device
  --seed N              seed of the generated memory (1)
  --records N           number of generated records, at most 99999 (40)
  --record-file FILE    load the memory from FILE (one record a line, 27 or 29 characters)
  --dump-records FILE   write the memory to FILE before starting
  --password TEXT       access password (1234)
  --model TEXT --serial TEXT --software TEXT --hardware TEXT   identification fields
  --clock hhmmddMMyyyy  the instrument's clock (the host's local time)
  --rate N              bytes per second on the line (960, 9600 baud)
  --unthrottled         send as fast as the program reads
  --chunks A,B,...      cut the record stream in chunks of these sizes, used in turn
  --chunk-pause MS      silence between chunks (400)
  --chunk-answers       chunk the other answers too
  --total-pause MS      silence after the record total (500)
  --lead-in             send the 10-character lead-in before the records
  --end TEXT            end piece after the records (FIM + CR LF)
  --no-line-ends        answers without CR LF
  --silent-at C         ignore command C (E P D A H T U M N Q; P is the password)
  --garbage-at C        answer command C with garbage
  --announce N          announce N records whatever the memory holds
  --total-text TEXT     send TEXT instead of the five-digit total
  --cut-after N         close the line after N records of a download
  --drop-byte N         the record stream loses its byte at offset N
  --extra TEXT          send TEXT after answers (after --extra-pause MS, 600)
  --extra-after C       only after the answer to command C
  --quiet               do not print what the program sends
)";

// Written only by the signal handler and polled by the main loop. volatile sig_atomic_t is the
// type a handler may safely write.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "zora-sim: %s\n", message.c_str());
    // Every argument or startup error ends the program with exit code 2.
    std::exit(2);
}

unsigned long long number(const char* option, const char* text) {
    char* end = nullptr;
    errno = 0;
    // errno catches values that do not fit. end == text catches an empty string, and *end catches
    // trailing text such as "12x". The '-' test is needed because strtoull would otherwise accept
    // a negative number and wrap it.
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        fail(std::string(option) + ": not a number: " + text);
    return n;
}

Command command(const char* option, const char* text) {
    // Exactly one character, which must name a command; 'P' is accepted and means the password.
    const auto c = std::strlen(text) == 1 ? commandFromLetter(text[0]) : std::nullopt;
    if (!c)
        fail(std::string(option) + ": not a command letter: " + text);
    return *c;
}

std::vector<std::size_t> sizes(const char* option, const char* text) {
    std::vector<std::size_t> out;
    std::string s(text);
    std::size_t at = 0;
    // Splits on commas, including the piece after the last comma: at reaches size + 1 only after
    // that piece. Empty pieces, as in "3,,5" or "3,", are rejected by number().
    while (at <= s.size()) {
        const std::size_t comma = std::min(s.find(',', at), s.size());
        out.push_back(std::size_t(number(option, s.substr(at, comma - at).c_str())));
        at = comma + 1;
    }
    return out;
}

// What the program wrote, printable: control and high bytes as \xNN.
std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            // For example, a carriage return is shown as \x0D.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    SimulatorConfig config;
    std::string dumpFile;
    bool quiet = false;
    // Options are applied in order, so a repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                fail(std::string(opt) + " needs a value");
            // Consumes the following argument, advancing i so the loop does not read it as an
            // option.
            return argv[++i];
        };
        auto ms = [&] { return std::chrono::milliseconds(number(argv[i], value())); };
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (opt == "--link") {
            config.linkPath = value();
        } else if (opt == "--seed") {
            config.seed = number(argv[i], value());
        } else if (opt == "--records") {
            config.recordCount = std::size_t(number(argv[i], value()));
            if (config.recordCount > kMaxRecords)
                fail("--records: at most 99999");
        } else if (opt == "--record-file") {
            auto file = loadRecords(value());
            if (!file.ok())
                fail(file.error);
            config.records = std::move(file.records);
        } else if (opt == "--dump-records") {
            dumpFile = value();
        } else if (opt == "--password") {
            config.accessPassword = value();
        } else if (opt == "--model") {
            config.model = value();
        } else if (opt == "--serial") {
            config.serialNumber = value();
        } else if (opt == "--software") {
            config.softwareVersion = value();
        } else if (opt == "--hardware") {
            config.hardwareVersion = value();
        } else if (opt == "--clock") {
            config.clock = value();
        } else if (opt == "--rate") {
            config.bytesPerSecond = std::uint32_t(number(argv[i], value()));
        } else if (opt == "--unthrottled") {
            // A rate of 0 selects the unthrottled mode that --unthrottled describes.
            config.bytesPerSecond = 0;
        } else if (opt == "--chunks") {
            config.chunks = sizes(argv[i], value());
        } else if (opt == "--chunk-pause") {
            config.chunkPause = ms();
        } else if (opt == "--chunk-answers") {
            config.chunkAnswers = true;
        } else if (opt == "--total-pause") {
            config.totalPause = ms();
        } else if (opt == "--lead-in") {
            config.leadIn = true;
        } else if (opt == "--end") {
            config.endPiece = value();
        } else if (opt == "--no-line-ends") {
            config.lineEnds = false;
        } else if (opt == "--silent-at") {
            config.faults.silentAt = command(argv[i], value());
        } else if (opt == "--garbage-at") {
            config.faults.garbageAt = command(argv[i], value());
        } else if (opt == "--announce") {
            // Capped before the narrowing to int, so large inputs cannot overflow it.
            config.faults.announcedTotal =
                int(std::min<unsigned long long>(number(argv[i], value()), kMaxRecords));
        } else if (opt == "--total-text") {
            config.faults.totalText = value();
        } else if (opt == "--cut-after") {
            config.faults.cutAfterRecords = std::size_t(number(argv[i], value()));
        } else if (opt == "--drop-byte") {
            config.faults.dropByteAt = std::size_t(number(argv[i], value()));
        } else if (opt == "--extra") {
            config.faults.extraBytes = value();
        } else if (opt == "--extra-after") {
            config.faults.extraAfter = command(argv[i], value());
        } else if (opt == "--extra-pause") {
            config.faults.extraPause = ms();
        } else if (opt == "--quiet") {
            quiet = true;
        } else {
            fail("unknown option " + std::string(opt) + " (see --help)");
        }
    }

    if (!dumpFile.empty()) {
        // Without a record file, the records are generated from the current seed and count.
        const auto records =
            config.records ? *config.records : generateRecords(config.seed, config.recordCount);
        if (const auto err = saveRecords(dumpFile, records); !err.empty())
            fail(err);
    }

    // Installed before the simulator starts, so Ctrl-C or SIGTERM only sets the flag. The loop
    // then ends and sim.stop() runs.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    Simulator sim(config);
    if (!sim.start())
        fail(sim.error());
    // The device path is the first line on stdout. The flush makes it readable at once when stdout
    // is a pipe.
    std::printf("%s\n", sim.devicePath().c_str());
    if (!config.linkPath.empty())
        std::printf("%s -> %s\n", config.linkPath.c_str(), sim.devicePath().c_str());
    std::fflush(stdout);

    std::size_t shownEntries = 0;
    const auto origin = std::chrono::steady_clock::now();
    // Polls every 100 ms until a signal arrives or the simulator stops running.
    while (!g_stop && sim.state().running) {
        const timespec tick{0, 100'000'000};
        nanosleep(&tick, nullptr);
        if (quiet)
            continue;
        const auto log = sim.received();
        // shownEntries remembers how many entries were already printed, so each poll prints only
        // the newer ones.
        for (; shownEntries < log.size(); ++shownEntries) {
            const auto& r = log[shownEntries];
            // Seconds since the loop started, printed with millisecond precision.
            const auto t = std::chrono::duration<double>(r.at - origin).count();
            std::fprintf(stderr, "%10.3f  <- %s\n", t, shown(r.bytes).c_str());
        }
    }
    // Read before stop().
    const bool cut = sim.state().lineCut;
    sim.stop();
    if (cut)
        std::fprintf(stderr, "zora-sim: line cut\n");
    return 0;
}
