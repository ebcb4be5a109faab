#pragma once
// A plain connection to an archive file beside the program's, to look at the file, change it as
// another program would, or hold it.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace zora::test {

class RawSqlite {
public:
    explicit RawSqlite(const QString& path) : name_(QStringLiteral("raw-%1").arg(quintptr(this))) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.open();
    }
    ~RawSqlite() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    RawSqlite(const RawSqlite&) = delete;
    RawSqlite& operator=(const RawSqlite&) = delete;

    bool exec(const QString& sql) { return QSqlQuery(db_).exec(sql); }
    // run when given, else left for the caller to prepare
    QSqlQuery query(const QString& sql = {}) {
        QSqlQuery q(db_);
        if (!sql.isEmpty())
            q.exec(sql);
        return q;
    }
    QVariant value(const QString& sql) {
        QSqlQuery q(db_);
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }

private:
    QString name_;
    QSqlDatabase db_;
};

} // namespace zora::test
