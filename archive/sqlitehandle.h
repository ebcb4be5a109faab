#pragma once
// The system SQLite library's connection under a Qt query on the file, for the Linux files that
// use it directly (recordinsert_sqliteapi.cpp, rowscan_sqliteapi.cpp). On the store's thread.

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace zora {

// The connection under `driver`; nullptr when the driver is not SQLite's.
inline sqlite3* SqliteHandle(const QSqlDriver* driver) {
    const QVariant h = driver->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(h.constData());
    return nullptr;
}

// A failure with SQLite's result code as its native code, as Qt's driver reports one.
inline QSqlError SqliteFailure(int code, const QString& text) {
    return QSqlError(QString(), text, QSqlError::StatementError, QString::number(code));
}

} // namespace zora
