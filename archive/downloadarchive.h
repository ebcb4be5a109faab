#pragma once
// The program's archive of downloads: where it lives, and the rule that it never stands in the
// way. Every download and every report is handed here; when the archive cannot be opened or
// written, the operator is told once per program start and the download, the report and
// everything else go on as if there were no archive.
//
// Two ways to run it:
// - all on the owner's thread, over one store (the local file alone, and tests);
// - with a shared archive, as the program does: the local file keeps every download and report
//   on the owner's thread, before the save dialog opens, and everything that talks to the
//   server (sending what waits, the history window's reads, a report of a download listed from
//   the server) runs on the archive's own thread (archivethread.h) with a store made there.
//   The owner never waits for that thread, except at most ArchiveThread::kShutdownBoundMs when
//   the archive is destroyed.
//
// Threading: made, used and destroyed on one thread (the main thread); Read()'s answers and the
// operator's messages come on that thread too. ReadLong() runs a long read where it cannot hold
// the windows: on the archive's thread, or, without one, on a thread of its own.

#include "archivestore.h"
#include "archivethread.h"
#include "platform/seams.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace zora {

class SharedStore;
class SqliteStore;

// ZORA_ARCHIVE when set (a file path), else archive.sqlite in the application data folder.
QString ArchivePath();

// The program's store: the file at ArchivePath() alone, or, when the configuration file names a
// server, the shared archive there with that file keeping what waits to be sent.
std::unique_ptr<IArchiveStore> MakeArchiveStore(const QString& configPath, const QString& archivePath);

// The program's archive for this configuration: the file alone on this thread, or the shared
// archive with its server talked to on the archive's thread.
class DownloadArchive;
std::unique_ptr<DownloadArchive> MakeDownloadArchive(const QString& configPath, const QString& archivePath,
                                                     const Seams& seams);

class DownloadArchive final : public IDownloadRecorder {
public:
    using SharedStoreFactory = std::function<std::unique_ptr<SharedStore>()>;

    // Everything on this thread, over `store`. The operator hears of a failing archive through
    // seams' message box.
    DownloadArchive(std::unique_ptr<IArchiveStore> store, const Seams& seams);
    // `outbox` (the local file) keeps on this thread; `serverSide` makes, on the archive thread,
    // a shared store over the same file, which sends what waits there and reads for the history
    // window.
    DownloadArchive(std::unique_ptr<SqliteStore> outbox, SharedStoreFactory serverSide, const Seams& seams);
    // Stops the archive thread, waiting at most its shutdown bound.
    ~DownloadArchive() override;
    DownloadArchive(const DownloadArchive&) = delete;
    DownloadArchive& operator=(const DownloadArchive&) = delete;

    // The open store of this thread (with a shared archive: the local file), or nullptr after
    // telling the operator (once) why it is not there. Opening is tried again at every call: a
    // disk that had filled up may have room again.
    IArchiveStore* Store();
    // Whether the downloads listed may come from a shared archive.
    bool Shared() const;

    // Runs job with the store the history reads from, then done(result) on this thread unless
    // `context` is gone by then: on the archive thread when there is one (the answer comes
    // later, from the event loop), else here and now. The job sees only the store and what it
    // captured by value.
    template <typename R>
    void Read(QObject* context, std::function<R(IArchiveStore&)> job, std::function<void(R)> done) {
        if (thread_) {
            thread_->Ask<R>(context, std::move(job), std::move(done));
            return;
        }
        done(job(*store_));
    }
    // Whether Read() answers later.
    bool ReadsElsewhere() const { return thread_ != nullptr; }

    // Keeps the download stamped with a new unique id, this PC's name and the OS user; with a
    // shared archive, in the local file, and has it sent from there.
    std::optional<DownloadKey> DownloadEnded(const DownloadLog& log) override;
    void ReportWritten(const DownloadKey& download, const ReportWrite& report) override;

    // Tells the operator that the archive failed, unless told already in this run.
    void Unavailable(const ArchiveError& error);

    // Sends what waits on this PC to the shared archive, if there is one (at the program's start).
    void SendWaiting();

    // Sendings handed over and not yet answered (tests and benchmarks wait on it).
    int SendsUnderWay() const { return sendsUnderWay_; }

    // As Read(), for the long reads (a report's check, the chain's walk) that must not hold the
    // windows: on the archive's thread when there is one; else on a thread of its own over a
    // store of its own (OffThread), this thread handling its events meanwhile. done(result) comes
    // on this thread either way, unless `context` is gone by then.
    template <typename R>
    void ReadLong(QObject* context, std::function<R(IArchiveStore&)> job, std::function<void(R)> done) {
        if (thread_) {
            thread_->Ask<R>(context, std::move(job), std::move(done));
            return;
        }
        const QPointer<QObject> still(context);
        R result{};
        OffThread([&](IArchiveStore& store) { result = job(store); });
        if (still)
            done(std::move(result));
    }

private:
    // Runs `work` on a thread of its own over a store of its own (IArchiveStore::Another(), its
    // connections made there), and returns when it is done; meanwhile the caller's thread goes
    // on handling its events but the operator's input, so that windows repaint and timers fire.
    void OffThread(const std::function<void(IArchiveStore&)>& work);
    // Shows what the store has for the operator.
    void TellNotice();
    // With the archive thread: keeps the download in the local file and has it sent.
    std::optional<DownloadKey> KeepAndSend(const DownloadLog& stamped);
    // With the archive thread: sends what waits.
    void SendFromThread();
    // Runs job on the archive thread, then tells the operator why it failed, if it did, and
    // what the store there has for them.
    void OnThread(std::function<std::optional<ArchiveError>(IArchiveStore&)> job);

    std::unique_ptr<IArchiveStore> store_;
    const Seams seams_;
    // after seams_: answers that tell the operator stop with it, before seams_ goes
    std::unique_ptr<ArchiveThread> thread_;
    bool shared_ = false;
    bool told_ = false;
    int sendsUnderWay_ = 0;
};

} // namespace zora
