/*
 * Sorts a failed open by its error number into access denied, busy, missing or other, and fills in
 * the device path and the system's text. For an access failure only, it also looks up the group
 * that owns the device node and the name of the effective user.
 */
#include "serial/device/openfailure.h"

#include "serial/device/serialdevice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace zora::serialdev {
namespace {

// EPERM counts with EACCES; ENODEV and ENXIO, as for a device node whose hardware is absent, count
// with ENOENT.
OpenFailureKind KindOf(std::uint32_t code) {
    switch (int(code)) {
    case EACCES:
    case EPERM:
        return OpenFailureKind::AccessDenied;
    case EBUSY:
        return OpenFailureKind::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenFailureKind::Missing;
    default:
        return OpenFailureKind::Other;
    }
}

// The name of the group that owns the device; empty when the device or the group is unknown.
std::string OwningGroup(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    // sysconf may answer -1 when there is no fixed limit, hence the 4096 start; each ERANGE
    // doubles the buffer until the entry fits.
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 4096);
    group entry{};
    group* found = nullptr;
    int rc = 0;
    while ((rc = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // found stays null when no group has that id, and the name is then left empty.
    if (rc != 0 || !found)
        return {};
    return found->gr_name;
}

std::string UserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return rc == 0 && found ? std::string(found->pw_name) : std::string();
}

} // namespace

OpenFailure ExplainOpenFailure(const std::string& portName, std::uint32_t code) {
    OpenFailure failure;
    // A zero code is no failure: kind None and every field empty.
    if (code == 0)
        return failure;
    failure.kind = KindOf(code);
    failure.code = code;
    failure.device = DevicePathFor(portName);
    // The text comes from the generic errno category, not from ErrorText.
    failure.systemText = std::generic_category().message(int(code));
    if (failure.kind == OpenFailureKind::AccessDenied) {
        failure.deviceGroup = OwningGroup(failure.device);
        failure.user = UserName();
    }
    return failure;
}

} // namespace zora::serialdev
