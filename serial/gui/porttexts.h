#pragma once
// What the port window tells the operator.

#include <QString>

namespace zora::texts {

inline const QString SelectPort = QStringLiteral("  Por Favor, selecione uma porta !  ");
inline const QString NoSerialPorts =
    QStringLiteral("Não existem portas seriais disponíveis para comunicação");

} // namespace zora::texts
