#pragma once
// What the operator is told when a download ends with records missing, records beyond the
// announced total or damaged pieces: the session shows it at the end of the download, and a
// printed report or the history shows the same texts later. Main thread only.

#include "records/downloadlog.h"

#include <QString>
#include <QStringList>

namespace zora {

namespace texts {

inline const QString BadRecordTotal =
    QStringLiteral(" O etilômetro informou um número de testes inválido. Descarga interrompida. ");
inline const QString CountMismatch =
    QStringLiteral("Atenção: o etilômetro anunciou %1 testes e foram recebidos %2.");
inline const QString ExtraRecordsKept = QStringLiteral(
    "O relatório lista os %1 anunciados; todos os %2 recebidos estão no histórico de descargas.");
inline const QString MissingRecordsKept = QStringLiteral(
    "O relatório lista os testes recebidos, sem as estatísticas; eles estão no histórico de descargas.");
inline const QString DamagedPieces = QStringLiteral(
    "Atenção: %1 trecho(s) da transmissão chegaram danificados; foram guardados como chegaram no "
    "histórico de descargas.");
inline const QString NotArchived =
    QStringLiteral("Os testes recebidos NÃO puderam ser guardados no histórico de descargas.");

} // namespace texts

// The paragraphs told at the end of a download whose count of records differs from the
// announced total or that had damaged pieces, in the order they are shown; empty when neither.
// archived: whether the download could be kept in the history.
QStringList CountWarnings(int announced, int received, int damagedPieces, bool archived);

// The same for a download as it was kept. An answer to "D" that was no count gives the message
// that ended it; a download the line cut short is told by its counts, as at the end of a
// download, where the operator was shown the time-out message.
QStringList DownloadWarnings(const DownloadLog& log, bool archived);

} // namespace zora
