/*
 * Implements the platform-neutral seams: the clock reads local time, the pause blocks the calling
 * thread, and the port list hands over to the per-platform ListSerialPorts.
 */
#include "system_seams.h"

#include <QThread>

namespace zora {

QDateTime SystemClock::Now() const {
    return QDateTime::currentDateTime();
}

void ThreadPause::Sleep(int ms) {
    // A zero or negative pause returns at once.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

QString ViewerCommand::commandLine() const {
    QStringList parts{program};
    parts += arguments;
    // Blanks inside an argument are not quoted here, so this text is for display only.
    return parts.join(QLatin1Char(' '));
}

QList<SerialPortEntry> SystemPortList::SerialPorts() {
    return ListSerialPorts();
}

} // namespace zora
