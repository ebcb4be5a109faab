#include "archive/serversettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace zora {

namespace {

// The client reads its options as key=value pairs between blanks, values in quotes with
// backslash escapes, and Qt's driver turns ";" into a blank: a value must hold none of them.
bool plain(const QString& value) {
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'\'' || c == u'"' || c == u'\\' ||
            c == u'=' || c == u';')
            return false;
    }
    return true;
}

} // namespace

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
    // The value of `key`, trimmed; false (the key noted as refused, if it is the first) when it is
    // not plain, or a list (a comma in the file).
    const auto read = [&](const char* key, QString& value) {
        const QVariant v = ini.value(QLatin1String(key));
        value = v.toString().trimmed();
        if (v.typeId() != QMetaType::QStringList && plain(value))
            return true;
        value.clear();
        if (s.refused.isEmpty())
            s.refused = QLatin1String(key);
        return false;
    };
    // A whole number in [1, max] when given.
    const auto number = [&](const char* key, int max, int& out) {
        QString text;
        if (!read(key, text) || text.isEmpty())
            return;
        bool ok = false;
        const int n = text.toInt(&ok);
        if (ok && n >= 1 && n <= max)
            out = n;
        else if (s.refused.isEmpty())
            s.refused = QLatin1String(key);
    };
    read("host", s.host);
    number("port", 65535, s.port);
    read("database", s.database);
    read("user", s.user);
    QString tls;
    if (read("tls", tls) && !tls.isEmpty()) {
        static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                          QStringLiteral("prefer"),    QStringLiteral("require"),
                                          QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
        if (modes.contains(tls.toLower()))
            s.tls = tls.toLower();
        else if (s.refused.isEmpty())
            s.refused = QStringLiteral("tls");
    }
    read("service", s.service);
    number("connect_timeout", 3600, s.connectTimeoutS);
    ini.endGroup();
    return s;
}

} // namespace zora
