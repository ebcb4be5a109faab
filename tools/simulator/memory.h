#pragma once
// The instrument's memory of tests: 29-byte records, generated from a seed or kept in a text file.
//
// Record layout (1-based): 1-5 test number (";" first marks a manual test), 7 kind letter,
// 9-12 value d1d2d3d4 (d1,d2d3d4), 14-18 time hh:mm, 20-27 date dd/mm/yy, 28-29 CR LF.
//
// File format: one record per line, LF or CR LF line ends. A line of 27 characters gets CR LF
// as its last two; a line of 29 is taken as it stands. Empty lines and lines starting with
// "#" are skipped. Bytes are kept as they are (Windows-1252 on the wire).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zora::sim {

inline constexpr std::size_t kRecordSize = 29;
// The record total travels as five decimal digits.
inline constexpr std::size_t kMaxRecords = 99'999;

struct RecordFields {
    int number = 1;
    bool manual = false;
    char kind = '0';
    int value = 0; // 0..9999, the four digits d1d2d3d4
    int hour = 0, minute = 0;
    int day = 1, month = 1, year = 2024;
};

std::string makeRecord(const RecordFields& f);

// A reproducible mix: every kind (P, N, R, 0, 1, 2), manual tests, values in every band and on
// the band edges, values of 1,000 and more. The first 14 records alone cover all of these.
// count is capped at kMaxRecords.
std::vector<std::string> generateRecords(std::uint64_t seed, std::size_t count);

struct RecordFile {
    std::vector<std::string> records;
    std::string error; // empty when the file was read whole
    bool ok() const { return error.empty(); }
};
RecordFile loadRecords(const std::string& path);
// Returns an error text, empty on success.
std::string saveRecords(const std::string& path, const std::vector<std::string>& records);

} // namespace zora::sim
