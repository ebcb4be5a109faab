/*
 * Gives the Windows computer name and the logged-in user's name.
 */
#include "platform/workstation.h"

#include <QSysInfo>

#include <windows.h>

#include <iterator>

namespace zora {

QString ComputerName() {
    return QSysInfo::machineHostName();
}

QString OsUserName() {
    wchar_t name[257];
    DWORD size = DWORD(std::size(name));
    // size goes in as the buffer length; if the call fails, including for a name too long for the
    // buffer, USERNAME is read instead.
    if (GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size) - 1); // the size counts the final null
    return qEnvironmentVariable("USERNAME");
}

} // namespace zora
