/*
 * Collects every OnProcessError the given TSerialPort emits into `all`, in delivery order, and
 * answers queries by place over that list. The port is the connection's context object, so the
 * lambda runs in the port's thread, and reports emitted on another thread wait for that thread's
 * event loop.
 */
#pragma once
// Records what a TSerialPort reports, in order.

#include "serial/serialport.h"

#include <QList>
#include <QObject>
#include <QString>

namespace zora::test {

struct Report {
    quint32 place;
    quint32 code;
    QString msg;
    quint8 noise;
};

class ReportLog {
public:
    explicit ReportLog(TSerialPort& port) {
        QObject::connect(&port, &TSerialPort::OnProcessError, &port,
                         [this](QObject*, quint32 place, quint32 code, const QString& msg, quint8 noise) {
                             all.append({place, code, msg, noise});
                         });
    }

    QList<quint32> Places() const {
        QList<quint32> p;
        for (const Report& r : all)
            p.append(r.place);
        return p;
    }
    int Count(quint32 place) const {
        int n = 0;
        for (const Report& r : all)
            n += r.place == place ? 1 : 0;
        return n;
    }
    // Returns the first report at this place, or null; the pointer aims into `all` and is
    // invalidated once the list changes.
    const Report* Find(quint32 place) const {
        for (const Report& r : all) {
            if (r.place == place)
                return &r;
        }
        return nullptr;
    }

    QList<Report> all;
};

} // namespace zora::test
