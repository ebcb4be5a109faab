#pragma once
// Where the shared archive is: the [server] section of zora.ini in the platform's configuration
// folder. No password is ever read from there: the database client's own conventions supply it
// (the password file ~/.pgpass or %APPDATA%\postgresql\pgpass.conf, a service file, the PG*
// environment variables). Without a host, socket folder, database or service the program keeps
// its archive in the local file alone.
//
// Every value is checked as it is read: one the database client could read as more than one
// option (blanks of any kind, quotes, a backslash, "=" or ";"), a list (a comma in the file), a
// port or time-out that is no number in range, or a TLS mode it does not know, refuses the
// settings: the server is then not used, and the key is told.

#include <QString>

namespace zora {

struct ServerSettings {
    QString host;     // a name, an address, or a socket folder (an absolute path)
    int port = 0;     // 0: the client's default (PGPORT, else 5432)
    QString database; // empty: the client's default (PGDATABASE, else the user's name)
    QString user;     // empty: the client's default (PGUSER, else the OS user)
    // disable, allow, prefer, require, verify-ca or verify-full as written; verify-full when none
    // is (the certificate checked against the host's name). The client ignores it on a socket.
    QString tls = QStringLiteral("verify-full");
    QString service; // an entry of the client's service file
    int connectTimeoutS = 5;
    QString refused; // the first key whose value was refused; the server is then not used

    bool Configured() const {
        return !host.isEmpty() || !database.isEmpty() || !service.isEmpty() || !refused.isEmpty();
    }
};

// ZORA_CONFIG when set (a file path), else zora.ini in the application's configuration folder.
QString ConfigPath();

// The [server] section of the file; a file that is missing or without it: not configured.
ServerSettings ReadServerSettings(const QString& path);

} // namespace zora
