#pragma once
// Where the shared archive is: the [server] section of zora.ini in the platform's configuration
// folder. No password is ever read from there: the database client's own conventions supply it
// (the password file ~/.pgpass or %APPDATA%\postgresql\pgpass.conf, a service file, the PG*
// environment variables). Without a host, socket folder, database or service the program keeps
// its archive in the local file alone.

#include <QString>

namespace zora {

struct ServerSettings {
    QString host;     // a name, an address, or a socket folder (an absolute path)
    int port = 0;     // 0: the client's default (PGPORT, else 5432)
    QString database; // empty: the client's default (PGDATABASE, else the user's name)
    QString user;     // empty: the client's default (PGUSER, else the OS user)
    QString tls;      // disable, allow, prefer, require, verify-ca or verify-full; empty: prefer
    QString service;  // an entry of the client's service file
    int connectTimeoutS = 5;

    bool Configured() const { return !host.isEmpty() || !database.isEmpty() || !service.isEmpty(); }
};

// ZORA_CONFIG when set (a file path), else zora.ini in the application's configuration folder.
QString ConfigPath();

// The [server] section of the file; a file that is missing or without it: not configured.
// A TLS mode that is not one of the known ones is kept as "verify-full", the safe side.
ServerSettings ReadServerSettings(const QString& path);

} // namespace zora
