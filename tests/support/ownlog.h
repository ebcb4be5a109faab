#pragma once
// The program's log written to a file of the test's own, every message still handed to the test
// framework as it would be without it.

#include "platform/logfile.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace zora::test {

struct OwnLog {
    QTemporaryDir dir;
    LogFile log{dir.filePath(QStringLiteral("zora.log")), {1024 * 1024, 3, false, true}};

    OwnLog() { log.Install(); }
    // Every line written so far.
    QStringList lines() const {
        QFile f(log.Path());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The lines of one category whose message begins with `code`.
    QStringList lines(const char* category, const QString& code) const {
        QStringList found;
        const QString mark = QStringLiteral(" %1 %2").arg(QLatin1String(category), code);
        for (const QString& line : lines())
            if (line.contains(mark + QLatin1Char(' ')))
                found << line;
        return found;
    }
};

} // namespace zora::test
