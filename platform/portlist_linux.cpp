// The serial port list on Linux: the toolkit's list of serial ports, which knows the USB
// adapters by their vendor and product ids, named the way the port component opens them.

#include "system_seams.h"

#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <tuple>

namespace zora {

namespace {

// "ttyUSB10" -> ("ttyUSB", 10), so that ttyUSB2 comes before ttyUSB10.
std::tuple<QString, int> nameOrder(const QString& name) {
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d*)$"));
    const auto m = tail.match(name);
    return {m.captured(1), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt()};
}

} // namespace

QList<SerialPortEntry> ArrangeSerialPorts(QList<SerialPortFacts> ports,
                                          const std::function<bool(const QString&)>& fitted) {
    static const QRegularExpression builtin(QStringLiteral("^ttyS(\\d+)$"));
    struct Entry {
        int group; // built-in ports first
        std::tuple<QString, int> order;
        SerialPortEntry entry;
    };
    std::vector<Entry> entries;
    for (const SerialPortFacts& p : ports) {
        const auto m = builtin.match(p.portName);
        if (m.hasMatch() && !p.usbIds) {
            if (!fitted(p.portName))
                continue;
            const int n = m.captured(1).toInt();
            entries.push_back({0, {QString(), n}, {QStringLiteral("COM%1").arg(n + 1), false}});
        } else {
            entries.push_back({1, nameOrder(p.portName), {p.location, p.usbIds}});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.group, a.order) < std::tie(b.group, b.order);
    });
    QList<SerialPortEntry> arranged;
    for (const Entry& e : entries)
        arranged.append(e.entry);
    return arranged;
}

bool BuiltinPortFitted(const QString& sysClassTty, const QString& portName) {
    QFile type(sysClassTty + QLatin1Char('/') + portName + QStringLiteral("/type"));
    // without the file nothing says it is missing: keep it
    if (!type.open(QIODevice::ReadOnly))
        return true;
    return type.readAll().trimmed() != "0";
}

QList<SerialPortEntry> ListSerialPorts() {
    QList<SerialPortFacts> facts;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        facts.append({info.portName(), info.systemLocation(),
                      info.hasVendorIdentifier() && info.hasProductIdentifier()});
    return ArrangeSerialPorts(std::move(facts), [](const QString& name) {
        return BuiltinPortFitted(QStringLiteral("/sys/class/tty"), name);
    });
}

} // namespace zora
