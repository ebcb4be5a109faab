#pragma once
// Who archives a download: the PC's name and the user logged into the operating system, as a
// shared archive tells downloads of several PCs apart. Both are empty when the system does not
// say (never an error: the download is kept all the same).

#include <QString>

namespace zora {

QString ComputerName();
QString OsUserName();

} // namespace zora
