#pragma once
// The archive's own thread: where a shared archive's server is talked to, so that a server that
// answers slowly or not at all (a pulled cable, a firewall that drops its packets) never holds
// the window's thread for a connection's time-out.
//
// The thread has a store of its own, made there by the factory at its first job (Qt's database
// connections belong to the thread that made them) and destroyed there before the thread ends.
// Jobs run one at a time, in the order they were handed over.
//
// Threads:
// - The owner's thread (the main thread) makes and destroys the ArchiveThread and calls Post(),
//   Ask() and Stop(). Every answer of Ask() runs there, from its event loop, and only while the
//   context object given with it still lives.
// - The archive thread runs the factory, every job and the store's destruction. A job sees the
//   store and what it captured by value, nothing of the owner's thread.
// - They share one queue of jobs and one of answers, with the stop flags, all under one mutex
//   (Shared in the .cpp); the archive thread wakes the owner's event loop with an empty queued
//   call and the owner takes the answers under the mutex. The queues are the program's own, in
//   standard C++, so that ThreadSanitizer sees every hand-over (it cannot see inside Qt's event
//   queue).
//
// Shutdown: Stop() skips the jobs still queued, lets the one running finish and waits for the
// thread at most the bound given. A job still running then (a connection waiting out its
// time-out) is left to end on its own: the thread is let go with its store, which it destroys
// when the job returns; its answer is dropped. Nothing is lost by that: a sending confirms each
// download in the local file only after the server has it.

#include "archive/archivestore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <thread>

namespace zora {

class ArchiveThread final : public QObject {
    Q_OBJECT

public:
    using StoreFactory = std::function<std::unique_ptr<IArchiveStore>()>;
    using Job = std::function<void(IArchiveStore& store)>;
    // How long the owner waits for a running job at shutdown.
    static constexpr int kShutdownBoundMs = 1000;

    // Starts the thread; the factory runs there at the first job.
    explicit ArchiveThread(StoreFactory makeStore, QObject* parent = nullptr);
    // Stop(kShutdownBoundMs) unless stopped already.
    ~ArchiveThread() override;
    ArchiveThread(const ArchiveThread&) = delete;
    ArchiveThread& operator=(const ArchiveThread&) = delete;

    // Runs the job on the archive thread; nothing comes back.
    void Post(Job job);

    // Runs job(store) on the archive thread, then done(result) on this thread, unless `context`
    // was destroyed meanwhile or the thread was stopped first.
    template <typename R>
    void Ask(QObject* context, std::function<R(IArchiveStore&)> job, std::function<void(R)> done) {
        auto answer = [done = std::move(done), guard = QPointer<QObject>(context)](R result) mutable {
            return std::function<void()>(
                [done = std::move(done), guard = std::move(guard), result = std::move(result)]() mutable {
                    if (guard)
                        done(std::move(result));
                });
        };
        PostAnswering([job = std::move(job), answer = std::move(answer)](IArchiveStore& store) mutable {
            return answer(job(store));
        });
    }

    // Skips what is queued and waits at most boundMs for the job that runs; true when the thread
    // ended within it. Nothing runs after it, and no answer comes.
    bool Stop(int boundMs);

    // Threads let go by Stop() whose job has not returned yet, in the whole process (the program
    // ends without tearing its libraries down under them; tests wait for them).
    static int StillRunning();

private:
    struct Shared;
    using AnsweringJob = std::function<std::function<void()>(IArchiveStore& store)>;
    void PostAnswering(AnsweringJob job);
    // Runs the answers that came, on the owner's thread.
    Q_INVOKABLE void TakeAnswers();
    static void Run(std::shared_ptr<Shared> shared, StoreFactory makeStore);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool stopped_ = false;
};

} // namespace zora
