#include "archive/gui/archivedprint.h"

#include "archive/history.h"

namespace zora {

// Reads the download, then its first report's SHA-256, from one store, and stops at whichever read
// fails first. Both values and the download's history place then make the printed copy.
ArchiveResult<PrintedDownload> ArchivedPrint(IArchiveStore& store, const DownloadKey& key) {
    const ArchiveResult<StoredDownload> download = store.Download(key);
    if (!download)
        return download.error();
    const ArchiveResult<QString> sha = FirstReportSha256(store, key);
    if (!sha)
        return sha.error();
    return PrintedDownloadOf(download->log, *sha, ArchivePlaceText(key, store.Shared()));
}

} // namespace zora
