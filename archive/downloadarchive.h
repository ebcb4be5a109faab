#pragma once
// The program's archive of downloads: where it lives, and the rule that it never stands in the
// way. Every download and every report is handed here; when the archive cannot be opened or
// written, the operator is told once per program start and the download, the report and
// everything else go on as if there were no archive.
//
// Main thread only.

#include "archivestore.h"
#include "platform/seams.h"

#include <QString>

#include <memory>

namespace zora {

// ZORA_ARCHIVE when set (a file path), else archive.sqlite in the application data folder.
QString ArchivePath();

// The program's store: the file at ArchivePath() alone, or, when the configuration file names a
// server, the shared archive there with that file keeping what waits to be sent.
std::unique_ptr<IArchiveStore> MakeArchiveStore(const QString& configPath, const QString& archivePath);

class DownloadArchive final : public IDownloadRecorder {
public:
    // The operator hears of a failing archive through seams' message box.
    DownloadArchive(std::unique_ptr<IArchiveStore> store, const Seams& seams);

    // The open store, or nullptr after telling the operator (once) why it is not there.
    // Opening is tried again at every call: a disk that had filled up may have room again.
    IArchiveStore* Store();

    // Keeps the download stamped with a new unique id, this PC's name and the OS user.
    std::optional<DownloadKey> DownloadEnded(const DownloadLog& log) override;
    void ReportWritten(const DownloadKey& download, const ReportWrite& report) override;

    // Tells the operator that the archive failed, unless told already in this run.
    void Unavailable(const ArchiveError& error);

    // Sends what waits on this PC to the shared archive, if there is one (at the program's start).
    void SendWaiting();

private:
    void TellNotice();

    std::unique_ptr<IArchiveStore> store_;
    const Seams seams_;
    bool told_ = false;
};

} // namespace zora
