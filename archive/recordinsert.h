#pragma once
// What is done on the SQLite connection itself where the build can reach it: the record rows of
// one download, inserted inside the caller's transaction, and the connection's defensive mode.
// Two ways, chosen by the build by how Qt's SQLite driver was made, not by the system as such:
// where it uses the system's SQLite library (the Linux distributions' Qt), through the
// connection's own SQLite calls (recordinsert_sqliteapi.cpp; Qt's binding costs more per value
// than SQLite's whole insert); where it may carry a private copy of SQLite, through Qt's prepared
// statement (recordinsert_qtsql.cpp). On the store's thread.

#include "archive/storecommon.h"

#include <QByteArray>
#include <QList>
#include <QSqlError>

#include <optional>

class QSqlDatabase;
class QSqlQuery;

namespace zora {

// Through the connection of `q` (and `q` itself where the rows go through Qt). None when every
// row went in; else the failure, with SQLite's result code as its native code.
std::optional<QSqlError> InsertSqliteRecords(QSqlQuery& q, qint64 download, const QList<QByteArray>& records);

// SQLite's defensive mode on the open connection (no writable schema, no journal turned off, no
// writes to the database's own pages): none when it is on, or where a private copy of SQLite
// inside Qt's driver is out of reach (the layout check before use defends the file there too).
std::optional<QSqlError> MakeSqliteDefensive(const QSqlDatabase& db);

} // namespace zora
