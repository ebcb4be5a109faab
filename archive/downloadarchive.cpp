/*
 * Chooses the archive's file and store, then routes each download and report through
 * DownloadArchive. With one store, everything runs on the owner's thread, and failures or notices
 * are shown straight away. With a server configured, the local file keeps each download on this
 * thread, and OnThread sends jobs to the archive thread. Their answers come back on this thread to
 * report failures and notices. Unavailable keeps a single flag per object, so the operator sees at
 * most one failure message however many calls fail.
 */
#include "archive/downloadarchive.h"

#include "archive/archivetexts.h"
#include "archive/serversettings.h"
#include "archive/sharedstore.h"
#include "archive/sqlitestore.h"
#include "archive/storecommon.h"
#include "platform/workstation.h"

#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QThread>

namespace zora {

QString ArchivePath() {
    const QString chosen = qEnvironmentVariable("ZORA_ARCHIVE");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("archive.sqlite"));
}

std::unique_ptr<IArchiveStore> MakeArchiveStore(const QString& configPath, const QString& archivePath) {
    // Settings are read on every call. Without a configured server, the local file alone is the
    // store.
    const ServerSettings server = ReadServerSettings(configPath);
    auto local = std::make_unique<SqliteStore>(archivePath);
    if (!server.Configured())
        return local;
    return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server), std::move(local));
}

std::unique_ptr<DownloadArchive> MakeDownloadArchive(const QString& configPath, const QString& archivePath,
                                                     const Seams& seams) {
    const ServerSettings server = ReadServerSettings(configPath);
    if (!server.Configured())
        return std::make_unique<DownloadArchive>(std::make_unique<SqliteStore>(archivePath), seams);
    return std::make_unique<DownloadArchive>(
        std::make_unique<SqliteStore>(archivePath),
        [server, archivePath] {
            return std::make_unique<SharedStore>(std::make_unique<PostgresStore>(server),
                                                 std::make_unique<SqliteStore>(archivePath));
        },
        seams);
}

DownloadArchive::DownloadArchive(std::unique_ptr<IArchiveStore> store, const Seams& seams)
    : store_(std::move(store)), seams_(seams), shared_(store_->Shared()) {}

DownloadArchive::DownloadArchive(std::unique_ptr<SqliteStore> outbox, SharedStoreFactory serverSide,
                                 const Seams& seams)
    : store_(std::move(outbox)), seams_(seams),
      thread_(std::make_unique<ArchiveThread>([serverSide = std::move(serverSide)] { return serverSide(); })),
      shared_(true) {}

DownloadArchive::~DownloadArchive() = default;

bool DownloadArchive::Shared() const {
    return shared_;
}

void DownloadArchive::Unavailable(const ArchiveError& error) {
    // This guard makes failures after the first silent for the rest of this object's life.
    if (told_)
        return;
    told_ = true;
    seams_.ShowMessage(ArchiveUnavailableMessage(ReasonText(error)));
}

IArchiveStore* DownloadArchive::Store() {
    // Open is retried on every call rather than once, so an archive that failed earlier can work
    // again later in the same run.
    const ArchiveStatus opened = store_->Open();
    if (opened)
        return store_.get();
    Unavailable(opened.error());
    return nullptr;
}

std::optional<DownloadKey> DownloadArchive::DownloadEnded(const DownloadLog& log) {
    DownloadLog stamped = log;
    // Only empty fields are stamped, so a log that already has a uid, computer or OS user keeps
    // it.
    if (stamped.uid.isEmpty())
        stamped.uid = NewUid();
    if (stamped.computer.isEmpty())
        stamped.computer = ComputerName();
    if (stamped.osUser.isEmpty())
        stamped.osUser = OsUserName();
    if (thread_)
        return KeepAndSend(stamped);
    IArchiveStore* store = Store();
    if (!store)
        return std::nullopt;
    const ArchiveResult<DownloadKey> kept = store->AddDownload(stamped);
    if (!kept) {
        Unavailable(kept.error());
        return std::nullopt;
    }
    TellNotice();
    return *kept;
}

std::optional<DownloadKey> DownloadArchive::KeepAndSend(const DownloadLog& stamped) {
    const ArchiveStatus opened = store_->Open();
    // A failed open is folded into the same result as a failed add, so both reach the fallback
    // below.
    const ArchiveResult<DownloadKey> kept =
        opened ? store_->AddDownload(stamped) : ArchiveResult<DownloadKey>(opened.error());
    if (kept) {
        // The key is sent from the local file on the archive thread. The cast relies on that
        // thread's store being the one serverSide made.
        OnThread([key = *kept](IArchiveStore& s) -> std::optional<ArchiveError> {
            static_cast<SharedStore&>(s).SendKept(key);
            return std::nullopt;
        });
        return *kept;
    }
    // This PC's file cannot keep it: the server may still take it (the report is not tied to it
    // then). The operator hears why only when neither can.
    OnThread([stamped](IArchiveStore& s) -> std::optional<ArchiveError> {
        const ArchiveResult<DownloadKey> sent = s.AddDownload(stamped);
        return sent ? std::nullopt : std::optional(sent.error());
    });
    return std::nullopt;
}

void DownloadArchive::ReportWritten(const DownloadKey& download, const ReportWrite& report) {
    // Reports of server-listed downloads skip the local file and go to the server directly.
    if (thread_ && download.origin == DownloadKey::Origin::Server) {
        // a download listed from the server: the shared store there keeps its report
        OnThread([download, report](IArchiveStore& s) -> std::optional<ArchiveError> {
            const ArchiveStatus kept = s.AddReport(download, report);
            return kept ? std::nullopt : std::optional(kept.error());
        });
        return;
    }
    IArchiveStore* store = Store();
    if (!store)
        return;
    if (const ArchiveStatus kept = store->AddReport(download, report); !kept) {
        Unavailable(kept.error());
        return;
    }
    // With the archive thread, the new local report is sent at once. Without it, only the local
    // store's notices are shown.
    if (thread_)
        SendFromThread();
    else
        TellNotice();
}

void DownloadArchive::SendWaiting() {
    if (!shared_)
        return; // the local file alone: nothing to send, and nothing to open before it is needed
    if (thread_) {
        SendFromThread();
        return;
    }
    if (IArchiveStore* store = Store()) {
        store->SendWaiting();
        TellNotice();
    }
}

void DownloadArchive::SendFromThread() {
    OnThread([](IArchiveStore& s) -> std::optional<ArchiveError> {
        s.SendWaiting();
        return std::nullopt;
    });
}

void DownloadArchive::OnThread(std::function<std::optional<ArchiveError>(IArchiveStore&)> job) {
    struct Answer {
        std::optional<ArchiveError> failed;
        QList<ArchiveNotice> notices;
    };
    // This counter goes up when a job is handed over and down when its answer arrives. Tests can
    // wait on it reaching zero.
    ++sendsUnderWay_;
    // answers stop with the thread, which goes before this object
    thread_->Ask<Answer>(
        thread_.get(),
        [job = std::move(job)](IArchiveStore& s) {
            // Notices are drained on the archive thread, inside the job, because the store there
            // belongs to that thread. They travel back with the answer.
            Answer a{job(s), {}};
            while (const std::optional<ArchiveNotice> notice = s.TakeNotice())
                a.notices.append(*notice);
            return a;
        },
        [this](const Answer& a) {
            --sendsUnderWay_;
            if (a.failed)
                Unavailable(*a.failed);
            for (const ArchiveNotice& notice : a.notices)
                seams_.ShowMessage(NoticeMessage(notice));
        });
}

void DownloadArchive::OffThread(const std::function<void(IArchiveStore&)>& work) {
    // made here, used and destroyed there: a store's connections belong to the thread that uses them
    std::unique_ptr<IArchiveStore> own = store_->Another();
    // Capturing by reference is sound only because this function does not return until the thread
    // has finished. Resetting there destroys the store on the thread that made its connections.
    std::unique_ptr<QThread> thread(QThread::create([&own, &work] {
        work(*own);
        own.reset();
    }));
    QEventLoop loop;
    // The connection is made before start, so a thread that finishes very quickly still ends the
    // loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Finished ends the loop, but wait makes sure the thread has fully stopped before the QThread
    // is destroyed.
    thread->wait();}

void DownloadArchive::TellNotice() {
    // Every waiting notice is shown, one message box each, until the store has none left.
    while (const std::optional<ArchiveNotice> notice = store_->TakeNotice())
        seams_.ShowMessage(NoticeMessage(*notice));
}

} // namespace zora
