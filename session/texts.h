#pragma once
// The session's own texts, shown to the operator as they stand (blanks included). Those told
// about a download's counts and damaged pieces live with the records, where a printed report
// reads them too.

#include "records/downloadwarnings.h"

#include <QString>

namespace zora::texts {

inline const QString Timeout = QStringLiteral(" Por favor reinicie o processo. [ TOUT ]");
inline const QString MemoryErased = QStringLiteral(" Memória apagada com sucesso ! ");
inline const QString ClockSet = QStringLiteral(" Relógio acertado ! ");
inline const QString PasswordChanged = QStringLiteral(" Senha alterada com sucesso ! ");
inline const QString OperatorNameWritten = QStringLiteral("Nome do operador gravado com sucesso.");
inline const QString ValueDisplayToggled =
    QStringLiteral(" Retorno do teste automático alterado com sucesso ! ");
inline const QString InvalidPort = QStringLiteral("Configuração Invalida, selecione outra porta");
inline const QString DataTransferred = QStringLiteral("Dados transferidos com sucesso !");
inline const QString FileSavedAs = QStringLiteral("O arquivo de leitura foi salvo com o nome de : ");
inline const QString ReportNotSaved = QStringLiteral(" O arquivo de leitura NÃO foi salvo: %1 ");

// Appended to the time-out message when the records that arrived before it were kept.
inline const QString TimeoutRecordsKept =
    QStringLiteral("%1 testes recebidos foram guardados no histórico de descargas.");

} // namespace zora::texts
