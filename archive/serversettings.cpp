#include "archive/serversettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace zora {

QString ConfigPath() {
    const QString chosen = qEnvironmentVariable("ZORA_CONFIG");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("zora.ini"));
}

ServerSettings ReadServerSettings(const QString& path) {
    ServerSettings s;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("server"));
    s.host = ini.value(QStringLiteral("host")).toString().trimmed();
    bool ok = false;
    const int port = ini.value(QStringLiteral("port")).toString().trimmed().toInt(&ok);
    s.port = ok && port > 0 && port < 65536 ? port : 0;
    s.database = ini.value(QStringLiteral("database")).toString().trimmed();
    s.user = ini.value(QStringLiteral("user")).toString().trimmed();
    s.service = ini.value(QStringLiteral("service")).toString().trimmed();
    const QString tls = ini.value(QStringLiteral("tls")).toString().trimmed().toLower();
    static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (!tls.isEmpty())
        s.tls = modes.contains(tls) ? tls : QStringLiteral("verify-full");
    const int timeout = ini.value(QStringLiteral("connect_timeout")).toString().toInt(&ok);
    if (ok && timeout > 0)
        s.connectTimeoutS = timeout;
    ini.endGroup();
    return s;
}

} // namespace zora
