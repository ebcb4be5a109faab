/*
 * Brings a database's layout up to date in one write transaction: it reads the version, runs each
 * missing step and its AfterStep, records the new version and commits; an early return leaves the
 * transaction to roll back.
 */
#include "archive/sqldialect.h"

namespace zora {

std::optional<ArchiveError> SqlDialect::UpgradeLayout(QSqlDatabase& db) const {
    QSqlQuery q(db); // made before the transaction, so that it is freed after the rollback
    SqlTransaction tx(db);
    if (!tx.Begin(BeginWrite()))
        return Error(tx.error(), true);
    const std::optional<int> version = LayoutVersion(q);
    if (!version)
        return Error(q.lastError(), true);
    const QList<QStringList>& steps = Layout();
    // A version above the step count comes from a newer program and is left untouched.
    if (*version > steps.size())
        return Because(ArchiveError::Cause::NewerVersion);
    for (qsizetype step = *version; step < steps.size(); ++step) {
        for (const QString& statement : steps.at(step)) {
            if (!q.exec(LayoutStatement(statement))) // the layout's own text: no values
                return Error(q.lastError(), true);
        }
        // AfterStep gets the version just reached: step index 3 passes 4.
        if (std::optional<QSqlError> e = AfterStep(q, int(step) + 1))
            return Error(*e, true);
    }
    // When no step ran, the version is not written again.
    if (*version < steps.size() && !SetLayoutVersion(q, int(steps.size())))
        return Error(q.lastError(), true);
    if (!tx.Commit())
        return Error(tx.error(), true);
    return std::nullopt;
}

} // namespace zora
