/*
 * Turns an OpenFailure into Portuguese text for the operator. The text names the device, or a
 * generic phrase when the name is empty, adds the system's own message and error code in
 * parentheses, and gives a remedy for access denied, busy and missing ports. Other falls to a
 * single generic line.
 */
#include "openfailuretext.h"

namespace zora {

QString DescribeOpenFailure(const serialdev::OpenFailure& failure) {
    using serialdev::OpenFailureKind;
    if (failure.kind == OpenFailureKind::None)
        return {};
    const QString device = failure.device.empty()
                               ? QStringLiteral("a porta escolhida")
                               : QString::fromStdString(failure.device);
    // The chained arg calls fill %1 then %2. Example: systemText "Permission denied" and code 13
    // give "(o sistema informou: Permission denied, erro 13)".
    const QString said = QStringLiteral("(o sistema informou: %1, erro %2)")
                             .arg(QString::fromStdString(failure.systemText))
                             .arg(failure.code);
    switch (failure.kind) {
    case OpenFailureKind::AccessDenied: {
        // Defaults fill the group and user so the usermod command always reads complete. %3 and %4
        // each appear twice, and the multi-argument arg fills every occurrence.
        const QString group = failure.deviceGroup.empty()
                                  ? QStringLiteral("dialout")
                                  : QString::fromStdString(failure.deviceGroup);
        const QString user = failure.user.empty() ? QStringLiteral("<usuário>")
                                                  : QString::fromStdString(failure.user);
        return QStringLiteral("Sem permissão para abrir %1 %2.\n"
                              "O usuário \"%3\" precisa pertencer ao grupo \"%4\", dono do "
                              "dispositivo: peça ao administrador do computador (comando: sudo "
                              "usermod -aG %4 %3) e depois saia da sessão e entre de novo.")
            .arg(device, said, user, group);
    }
    case OpenFailureKind::Busy:
        return QStringLiteral("A porta %1 está em uso por outro programa %2.\n"
                              "Feche o outro programa (ou a outra janela do ZORA) e tente de novo.")
            .arg(device, said);
    case OpenFailureKind::Missing:
        return QStringLiteral("A porta %1 não foi encontrada %2.\n"
                              "O adaptador não está conectado: conecte-o ao computador e escolha "
                              "a porta de novo.")
            .arg(device, said);
    case OpenFailureKind::Other:
    // None has already returned an empty text above, so only Other reaches the generic line.
    case OpenFailureKind::None:
        break;
    }
    return QStringLiteral("Não foi possível abrir %1 %2.").arg(device, said);
}

} // namespace zora
