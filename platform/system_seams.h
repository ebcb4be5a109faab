#pragma once
// Toolkit-free implementations of the seams: the clock, the pauses, the viewer launch and
// the serial port list. The viewer and the port list differ per platform (files *_posix.cpp,
// *_linux.cpp, *_win.cpp).

#include "seams.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zora {

class SystemClock final : public IClock {
public:
    QDateTime Now() const override;
};

class ThreadPause final : public IPause {
public:
    void Sleep(int ms) override;
};

// How the viewer is started: a program and its arguments, never a shell command line.
struct ViewerCommand {
    QString program;
    QStringList arguments;
    // "program argument" as one text, kept for display like the classic command line
    QString commandLine() const;
};
ViewerCommand BuildViewerCommand(const QString& file);

class SystemViewerLauncher final : public IViewerLauncher {
public:
    bool OpenInViewer(const QString& file) override;
    const QString& lastCommandLine() const { return lastCommandLine_; }

private:
    QString lastCommandLine_;
};

// The serial ports this system knows, in a stable order (registry on Windows, the toolkit's
// serial port list on Linux).
QList<SerialPortEntry> ListSerialPorts();

#ifdef Q_OS_LINUX
// What the system tells of one serial port on Linux.
struct SerialPortFacts {
    QString portName;    // "ttyS0", "ttyUSB0"
    QString location;    // "/dev/ttyS0"
    bool usbIds = false; // a vendor and a product id: a USB adapter, whatever its name
};
// Built-in ports ttySn that are fitted come first as "COMn+1"; every other port follows by
// its path, in name then number order; the USB adapters are marked. `fitted` tells whether
// a built-in port is there: the kernel registers UARTs that are not.
QList<SerialPortEntry> ArrangeSerialPorts(QList<SerialPortFacts> ports,
                                          const std::function<bool(const QString& portName)>& fitted);
// Whether the sysfs node of a built-in port names a UART type (0: not fitted).
bool BuiltinPortFitted(const QString& sysClassTty, const QString& portName);
#endif

class SystemPortList final : public IPortList {
public:
    QList<SerialPortEntry> SerialPorts() override;
};

} // namespace zora
