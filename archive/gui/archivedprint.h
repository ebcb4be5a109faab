#pragma once
// A kept download as it prints: its log as the archive keeps it, the SHA-256 of the first report
// written for it and its place in the history, all read from the store, so that a paper copy
// names what "Verificar relatório..." and the history find. Runs on the thread of the store it is
// given (the history window has it read on the archive's thread).

#include "archive/archivestore.h"
#include "printing/printeddownload.h"

namespace zora {

ArchiveResult<PrintedDownload> ArchivedPrint(IArchiveStore& store, const DownloadKey& key);

} // namespace zora
