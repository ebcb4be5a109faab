#include "system_seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace zora {

ViewerCommand BuildViewerCommand(const QString& file) {
    // the desktop's own handler for text files; the file name travels as one argument
    return ViewerCommand{QStringLiteral("xdg-open"), {file}};
}

bool SystemViewerLauncher::OpenInViewer(const QString& file) {
    const ViewerCommand cmd = BuildViewerCommand(file);
    lastCommandLine_ = cmd.commandLine();
    return QProcess::startDetached(cmd.program, cmd.arguments);
}

QList<SerialPortEntry> ListSerialPorts(const QString& sysClassTty, const QString& devDir) {
    static const QRegularExpression builtin(QStringLiteral("^ttyS(\\d+)$"));
    static const QRegularExpression usb(QStringLiteral("^tty(USB|ACM)(\\d+)$"));

    struct Entry {
        int group; // built-in ports first, then adapters
        int number;
        QString kind;
        QString name;
    };
    std::vector<Entry> entries;

    const QDir dir(sysClassTty);
    for (const QString& node : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        // only devices with a driver behind them; virtual terminals have no "device" link
        if (!QFileInfo::exists(dir.filePath(node) + QStringLiteral("/device")))
            continue;
        if (const auto m = builtin.match(node); m.hasMatch()) {
            // the kernel registers built-in UARTs that are not fitted; their type reads 0
            QFile type(dir.filePath(node) + QStringLiteral("/type"));
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
            const int n = m.captured(1).toInt();
            entries.push_back({0, n, QString(), QStringLiteral("COM%1").arg(n + 1)});
        } else if (const auto u = usb.match(node); u.hasMatch()) {
            entries.push_back({1, u.captured(2).toInt(), u.captured(1), QDir(devDir).filePath(node)});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.group, a.kind, a.number) < std::tie(b.group, b.kind, b.number);
    });
    QList<SerialPortEntry> ports;
    for (const Entry& e : entries)
        ports.append({e.name, e.group == 1});
    return ports;
}

} // namespace zora
