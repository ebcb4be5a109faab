#pragma once
// What the windows of a communication tell the operator, as they stand (blanks included).

#include <QString>

namespace zora::texts {

inline const QString WaitReceiving = QStringLiteral("Aguarde !  Recebendo dados...");
inline const QString WrongPassword = QStringLiteral("Senha Incorreta !");
inline const QString EnterPassword = QStringLiteral("Por favor, entre com a senha. ");
inline const QString EnterValidPassword = QStringLiteral("Por favor, entre com a senha válida. ");
inline const QString ConfirmErase = QStringLiteral(" A memória do bafômetro será apagada !  ");
inline const QString ConfirmEnd = QStringLiteral(" A comunicação será encerrada !  ");
inline const QString CommunicationOver =
    QStringLiteral(" A comunicação com o etilômetro foi encerrada. Escolha \"Finalizar comunicação\" e "
                   "inicie uma nova comunicação (F9). ");

} // namespace zora::texts
