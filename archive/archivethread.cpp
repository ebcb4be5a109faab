#include "archive/archivethread.h"

#include "archive/archivelog.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zora {

namespace {
std::atomic<int> stillRunning{0};
} // namespace

// What the owner's thread and the archive thread share; every member under `lock`.
struct ArchiveThread::Shared {
    std::mutex lock;
    std::condition_variable changed; // a job came, the stop was asked, the thread ended
    std::deque<AnsweringJob> jobs;
    std::deque<std::function<void()>> answers;
    ArchiveThread* owner = nullptr; // woken when answers come; none once stopped
    bool stopping = false;
    bool ended = false;
    bool letGo = false; // the owner stopped waiting for it
};

ArchiveThread::ArchiveThread(StoreFactory makeStore, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    thread_ = std::thread(&ArchiveThread::Run, shared_, std::move(makeStore));
}

ArchiveThread::~ArchiveThread() {
    if (!stopped_)
        Stop(kShutdownBoundMs);
}

void ArchiveThread::Post(Job job) {
    PostAnswering([job = std::move(job)](IArchiveStore& store) {
        job(store);
        return std::function<void()>();
    });
}

void ArchiveThread::PostAnswering(AnsweringJob job) {
    if (stopped_)
        return;
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        shared_->jobs.push_back(std::move(job));
    }
    shared_->changed.notify_all();
}

void ArchiveThread::TakeAnswers() {
    std::deque<std::function<void()>> answers;
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        answers.swap(shared_->answers);
    }
    for (std::function<void()>& answer : answers)
        answer();
}

void ArchiveThread::Run(std::shared_ptr<Shared> shared, StoreFactory makeStore) {
    std::unique_ptr<IArchiveStore> store;
    for (;;) {
        AnsweringJob job;
        {
            std::unique_lock<std::mutex> lock(shared->lock);
            shared->changed.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping)
                break;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        if (!store)
            store = makeStore();
        std::function<void()> answer = job(*store);
        job = nullptr; // what it captured goes here, on this thread
        if (!answer)
            continue;
        std::lock_guard<std::mutex> lock(shared->lock);
        if (!shared->owner)
            continue; // stopped meanwhile: nobody to answer
        shared->answers.push_back(std::move(answer));
        if (shared->answers.size() == 1) // one wake-up for the answers that pile up before it runs
            QMetaObject::invokeMethod(shared->owner, "TakeAnswers", Qt::QueuedConnection);
    }
    store.reset(); // the connection ends on the thread that made it
    std::lock_guard<std::mutex> lock(shared->lock);
    shared->ended = true;
    if (shared->letGo)
        --stillRunning;
    shared->changed.notify_all();
}

bool ArchiveThread::Stop(int boundMs) {
    if (stopped_)
        return true;
    stopped_ = true;
    std::unique_lock<std::mutex> lock(shared_->lock);
    shared_->stopping = true;
    shared_->owner = nullptr;
    shared_->jobs.clear();
    shared_->answers.clear();
    shared_->changed.notify_all();
    if (shared_->changed.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return shared_->ended; })) {
        lock.unlock();
        thread_.join();
        return true;
    }
    // a job holds the thread (a connection waiting out its time-out): it ends by itself
    shared_->letGo = true;
    ++stillRunning;
    lock.unlock();
    thread_.detach();
    qCWarning(lcArchive).noquote() << QStringLiteral("SHUTDOWN the archive's thread was busy after %1 ms and is left "
                                                     "to end by itself; what it had not sent waits on this PC")
                                          .arg(boundMs);
    return false;
}

int ArchiveThread::StillRunning() {
    return stillRunning.load();
}

} // namespace zora
