#pragma once
// Why a port did not open, sorted by what the operator can do about it. The platform file
// (openfailure_posix.cpp, openfailure_win.cpp) reads the error number its open gave;
// DescribeOpenFailure (openfailuretext.h) puts it in the operator's words.

#include <cstdint>
#include <string>

namespace zora::serialdev {

enum class OpenFailureKind {
    None,         // the port opened, or no open was tried
    AccessDenied, // the user may not open the device
    Busy,         // another program (or another window of this one) holds the port
    Missing,      // no such device: the adapter is not connected, or the name is wrong
    Other,
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::None;
    std::uint32_t code = 0;  // the platform's error number
    std::string device;      // the device path that was tried
    std::string systemText;  // the system's own words for the code (UTF-8)
    std::string deviceGroup; // the group that owns the device, where the platform has one
    std::string user;        // the user the program runs as, for an access failure
};

// Sorts a failed open of the named port; code is the error number the open gave.
OpenFailure ExplainOpenFailure(const std::string& portName, std::uint32_t code);

} // namespace zora::serialdev
