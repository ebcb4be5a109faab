#include "system_seams.h"

#include <QProcess>

#include <windows.h>

namespace zora {

ViewerCommand BuildViewerCommand(const QString& file) {
    return ViewerCommand{QStringLiteral("notepad.exe"), {file}};
}

bool SystemViewerLauncher::OpenInViewer(const QString& file) {
    const ViewerCommand cmd = BuildViewerCommand(file);
    lastCommandLine_ = cmd.commandLine();
    // the argument is quoted by QProcess: a name with blanks stays one file
    return QProcess::startDetached(cmd.program, cmd.arguments);
}

QList<SerialPortEntry> ListSerialPorts() {
    // the system's serial devices and their port names, in value-name order
    QList<SerialPortEntry> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[256];
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        const QString device = QString::fromWCharArray(name, int(nameLength));
        // USB-serial drivers name their devices after the bus (\Device\USBSER000, \Device\VCP0, ...)
        const bool usb = device.contains(QLatin1String("USB"), Qt::CaseInsensitive) ||
                         device.contains(QLatin1String("VCP"), Qt::CaseInsensitive) ||
                         device.contains(QLatin1String("Silabser"), Qt::CaseInsensitive);
        ports.append({QString::fromWCharArray(data), usb});
    }
    RegCloseKey(key);
    return ports;
}

} // namespace zora
