#pragma once
// The operator's words about the archive, made where they are shown (the program's archive and
// the history window) from what the stores answer; no store holds a sentence of its own.

#include "archive/archivestore.h"

#include <QString>

namespace zora {

// Why the archive failed, for "O histórico ... não está disponível: %1." and the window's
// "Não foi possível ...: %1."; empty for a plain not found.
QString ReasonText(const ArchiveError& error);

// "O histórico de descargas não está disponível: <reason>. Os relatórios continuam ..."
QString ArchiveUnavailableMessage(const QString& reason);

// What the operator is told of a notice of the shared archive (archivestore.h).
QString NoticeMessage(const ArchiveNotice& notice);

} // namespace zora
