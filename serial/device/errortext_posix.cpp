// The system's text for an error number on POSIX systems.
#include "serial/device/serialdevice.h"

#include <cstring>

namespace zora::serialdev {

std::string ErrorText(std::uint32_t error) {
    char buffer[256] = {};
    // the GNU strerror_r may return a static text instead of filling the buffer
    const char* text = ::strerror_r(int(error), buffer, sizeof buffer);
    return text && *text ? std::string(text) : "error " + std::to_string(error);
}

} // namespace zora::serialdev
