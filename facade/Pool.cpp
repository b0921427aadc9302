#include "facade/Pool.hpp"

#include <algorithm>
#include <new>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
// A build without threads (mingw-w64's win32 flavour): the caller does every part.
#define KORVAN_THREADS 0
#else
#define KORVAN_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <pthread.h>
#endif

namespace korvan::facade {

#if KORVAN_THREADS

namespace {

long ProcessId() noexcept {
#ifdef _WIN32
    return 0;  // no fork
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace

class Pool {
public:
    Pool(long pid, Pool* before) noexcept : pid_(pid), before_(before) {}

    // The process's pool, made at the first call, and made afresh in a child of fork: there the
    // parent's threads do not exist, and its lock may have been held by one of them when the child
    // was made. nullptr when there is no memory for one.
    static Pool* Current() noexcept {
        const long me = ProcessId();
        Pool* pool = current_.load(std::memory_order_acquire);
        while (pool == nullptr || pool->pid_ != me) {
            // The pool left by a fork is never touched again, nor freed: it stays reachable from
            // the new one, so that a leak checker does not count it.
            Pool* fresh = new (std::nothrow) Pool(me, pool);
            if (fresh == nullptr) return nullptr;
            if (current_.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return fresh;
            delete fresh;  // another thread of this process made one first: `pool` is it
        }
        return pool;
    }

    static unsigned Threads() noexcept {
        Pool* pool = current_.load(std::memory_order_acquire);
        if (pool == nullptr || pool->pid_ != ProcessId()) return 0;
        const std::lock_guard lock(pool->mutex_);
        return pool->threads_;
    }

    // Hands `work` to the threads, starting as many as it may use beyond those there are; false
    // when it could not be queued, and the caller does it alone.
    bool Post(Work& work) noexcept {
        std::unique_lock lock(mutex_);
        try {
            queue_.push_back(&work);
        } catch (...) {
            return false;
        }
        const unsigned helpers = work.threads_ - 1;
        while (threads_ < helpers) {
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (...) {
                break;  // a process or container limit: the threads there are, and the caller, do it
            }
            ++threads_;
        }
        // Each waiting thread that is woken takes a share; those busy with other work come to
        // this one when they are done with theirs.
        if (helpers >= idle_) wake_.notify_all();
        else
            for (unsigned k = 0; k < helpers; ++k) wake_.notify_one();
        return true;
    }

    // Takes `work` off the queue once the caller has run out of parts, and waits for the threads
    // still on its last parts.
    void Withdraw(Work& work) noexcept {
        std::unique_lock lock(mutex_);
        queue_.erase(std::find(queue_.begin(), queue_.end(), &work));
        done_.wait(lock, [&] { return work.active_ == 0; });
    }

private:
    void Serve() noexcept {
#ifdef __linux__
        // So that top, a debugger and the tests tell the library's threads from the program's.
        ::pthread_setname_np(::pthread_self(), "korvan-pool");
#endif
        std::unique_lock lock(mutex_);
        for (;;) {
            Work* work = nullptr;
            for (Work* w : queue_)
                if (w->joined_ + 1 < w->threads_ && w->next_.load(std::memory_order_relaxed) < w->tasks_) {
                    work = w;
                    break;
                }
            if (work == nullptr) {
                ++idle_;
                wake_.wait(lock);
                --idle_;
                continue;
            }
            ++work->joined_;
            ++work->active_;
            lock.unlock();
            work->Run();
            lock.lock();
            // The caller may free `work` as soon as the lock is let go.
            if (--work->active_ == 0) done_.notify_all();
        }
    }

    static inline std::atomic<Pool*> current_{nullptr};

    const long pid_;
    [[maybe_unused]] Pool* const before_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<Work*> queue_;  // the work taken from the front first, so that the oldest ends first
    unsigned threads_ = 0, idle_ = 0;
};

void Work::Start() noexcept {
    if (pool_ != nullptr || finished_ || threads_ <= 1 || tasks_ <= 1) return;
    pool_ = Pool::Current();
    if (pool_ != nullptr && !pool_->Post(*this)) pool_ = nullptr;
}

void Work::Finish() noexcept {
    if (finished_) return;
    finished_ = true;
    Run();
    if (pool_ != nullptr) pool_->Withdraw(*this);
}

unsigned PoolThreads() noexcept { return Pool::Threads(); }

#else

class Pool {};

void Work::Start() noexcept {}

void Work::Finish() noexcept {
    if (finished_) return;
    finished_ = true;
    Run();
}

unsigned PoolThreads() noexcept { return 0; }

#endif

}  // namespace korvan::facade
