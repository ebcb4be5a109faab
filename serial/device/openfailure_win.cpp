#include "serial/device/openfailure.h"

#include "serial/device/serialdevice.h"

#include <windows.h>

namespace zora::serialdev {
namespace {

OpenFailureKind KindOf(std::uint32_t code) {
    switch (code) {
    // Windows answers "access denied" for a port that another program holds: there are no
    // per-user rights on serial ports to be missing
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return OpenFailureKind::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return OpenFailureKind::Missing;
    default:
        return OpenFailureKind::Other;
    }
}

} // namespace

OpenFailure ExplainOpenFailure(const std::string& portName, std::uint32_t code) {
    OpenFailure failure;
    if (code == 0)
        return failure;
    failure.kind = KindOf(code);
    failure.code = code;
    failure.device = DevicePathFor(portName);
    failure.systemText = ErrorText(code);
    return failure;
}

} // namespace zora::serialdev
