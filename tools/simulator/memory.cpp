/*
 * Formats, generates, reads and writes the instrument's 29-byte test records. generateRecords
 * takes each record's case, time and date from one seeded Random in a fixed order, so the same
 * seed and count always give the same records. The first records come from a rotated pass over
 * kTour and the rest from randomCase. loadRecords turns text lines into records and stops at the
 * first bad one; saveRecords writes them back one per line.
 */
#include "tools/simulator/memory.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zora::sim {

namespace {

// splitmix64: tiny, and the same sequence on every platform and standard library
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t state_;
};

// One record to generate: its kind letter, its four-digit value, and whether the test number is
// marked manual.
struct Case {
    char kind;
    int value;
    bool manual;
};

// Hundredths are digits 2-3 of the value: 0135 is 13, the top of the low band.
constexpr std::array<Case, 14> kTour{{
    {'0', 0, false},    // zero
    {'1', 10, false},   // lowest non-zero
    {'2', 135, false},  // low band top
    {'0', 140, false},  // middle band bottom
    {'1', 339, true},   // middle band top, manual
    {'2', 340, false},  // high band bottom
    {'0', 999, false},  // highest below 1,000
    {'1', 1005, false}, // 1,005: digits 2-3 are 00
    {'2', 1234, false}, // above 1,000 with non-zero digits 2-3
    {'P', 0, false},
    {'N', 0, false},
    {'R', 0, false},
    {'P', 0, true},
    {'0', 5, true}, // zero hundredths with a non-zero last digit
}};

// One draw in six returns a fixed edge value. Otherwise a band is picked, a hundredths value
// inside it becomes digits 2-3, a last digit is added, and one time in twenty the first digit is
// 1. For example, band 2 with hundredths 20 and last digit 7 gives 207.
int randomValue(Random& rng) {
    static constexpr std::array<int, 4> bandLow{0, 1, 14, 34};
    static constexpr std::array<int, 4> bandHigh{0, 13, 33, 99};
    if (rng.below(6) == 0) {
        static constexpr std::array<int, 10> edges{0, 5, 10, 135, 139, 140, 339, 340, 999, 1005};
        return edges[std::size_t(rng.below(int(edges.size())))];
    }
    const auto band = std::size_t(rng.below(4));
    const int hundredths = bandLow[band] + rng.below(bandHigh[band] - bandLow[band] + 1);
    const int first = rng.below(20) == 0 ? 1 : 0;
    return first * 1000 + hundredths * 10 + rng.below(10);
}

// The manual draw comes before the kind draw, so swapping them would change every seeded sequence.
Case randomCase(Random& rng) {
    Case c{'0', 0, rng.below(8) == 0};
    const int r = rng.below(100);
    // r falls into slots of 40, 12, 8, 12, 14 and 14 out of 100 for 0, 1, 2, P, N and R, so r = 65
    // gives P. N and R keep value 0.
    c.kind = r < 40 ? '0' : r < 52 ? '1' : r < 60 ? '2' : r < 72 ? 'P' : r < 86 ? 'N' : 'R';
    if (c.kind == 'P')
        c.value = rng.below(1000);
    else if (c.kind != 'N' && c.kind != 'R')
        c.value = randomValue(rng);
    return c;
}

} // namespace

std::string makeRecord(const RecordFields& f) {
    auto two = [](int v) { return unsigned(v < 0 ? -v : v) % 100; };
    char number[8];
    // Both forms are five characters: a manual number 7 gives ;0007, and an automatic 123456 gives
    // 23456.
    if (f.manual)
        std::snprintf(number, sizeof number, ";%04u", unsigned(f.number < 0 ? -f.number : f.number) % 10000);
    else
        std::snprintf(number, sizeof number, "%05u", unsigned(f.number < 0 ? -f.number : f.number) % 100000);
    char out[64];
    std::snprintf(out, sizeof out, "%s %c %04u %02u:%02u %02u/%02u/%02u\r\n", number, f.kind,
                  unsigned(f.value < 0 ? -f.value : f.value) % 10000, two(f.hour), two(f.minute), two(f.day),
                  two(f.month), two(f.year));
    // Every field is cut to its width, so the formatted line is always 5+1+1+1+4+1+5+1+8+2 = 29
    // characters.
    return std::string(out, kRecordSize);
}

std::vector<std::string> generateRecords(std::uint64_t seed, std::size_t count) {
    using namespace std::chrono;
    if (count > kMaxRecords)
        count = kMaxRecords;
    Random rng(seed);
    // Drawn first: a start day within the 1500 days from 1 January 2020.
    const sys_days firstDay = sys_days{year{2020} / January / 1} + days{rng.below(1500)};
    // The tour starts at a seeded position and wraps, so when count is at least 14 the first 14
    // records hold every kTour case once.
    const auto tourStart = std::size_t(rng.below(int(kTour.size())));
    std::vector<std::string> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Case c = i < kTour.size() ? kTour[(tourStart + i) % kTour.size()] : randomCase(rng);
        // about seven tests a day
        const year_month_day date{firstDay + days{int(i / 7)}};
        RecordFields f;
        f.number = int(i + 1);
        f.manual = c.manual;
        f.kind = c.kind;
        f.value = c.value;
        f.hour = rng.below(24);
        f.minute = rng.below(60);
        f.day = int(unsigned(date.day()));
        f.month = int(unsigned(date.month()));
        f.year = int(date.year());
        records.push_back(makeRecord(f));
    }
    return records;
}

RecordFile loadRecords(const std::string& path) {
    RecordFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = "cannot read " + path;
        return file;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // A trailing CR is dropped so that LF and CR LF files read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        // A 27-character line gets CR LF added. Any length other than 27 or 29 stops the load and
        // keeps the records read before it.
        if (line.size() == kRecordSize - 2) {
            line += "\r\n";
        } else if (line.size() != kRecordSize) {
            file.error = path + ":" + std::to_string(lineNumber) +
                         ": a record has 27 or 29 characters, not " + std::to_string(line.size());
            return file;
        }
        // Checked before the push, so exactly kMaxRecords records load and one more fails.
        if (file.records.size() == kMaxRecords) {
            file.error = path + ": more than " + std::to_string(kMaxRecords) + " records";
            return file;
        }
        file.records.push_back(line);
    }
    if (in.bad())
        file.error = "cannot read " + path;
    return file;
}

std::string saveRecords(const std::string& path, const std::vector<std::string>& records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& r : records) {
        out << r;
        // a record whose last two bytes are not a line end still gets a line of its own
        if (r.size() < 2 || r.compare(r.size() - 2, 2, "\r\n") != 0)
            out << "\r\n";
    }
    out.close();
    // Checked after close, so a failed open, write or flush all show up in the stream state.
    return out ? std::string() : "cannot write " + path;
}

} // namespace zora::sim
