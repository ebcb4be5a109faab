#pragma once
// Toolkit-free implementations of the seams: the clock, the pauses, the viewer launch and
// the serial port list. The viewer and the port list differ per platform (files *_posix.cpp).

#include "seams.h"

#include <QString>
#include <QStringList>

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

// The serial ports this system knows, in a stable order. On Linux: the kernel's serial
// devices ttySn (with a driver behind them) as "COMn+1", and USB adapters (ttyUSB*, ttyACM*)
// by their device path. sysClassTty and dev are parameters so tests can point at a fixture.
QList<SerialPortEntry> ListSerialPorts(const QString& sysClassTty, const QString& devDir);

class SystemPortList final : public IPortList {
public:
    QList<SerialPortEntry> SerialPorts() override;
};

} // namespace zora
