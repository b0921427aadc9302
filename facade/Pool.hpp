// The threads the batches compute on: one pool for the process, started when a batch first asks for
// more than the calling thread and kept for the next, so that a program that calls many batches
// (the tool calls one a megabyte) does not pay for starting threads each time.
#pragma once

#include <atomic>
#include <cstddef>

namespace korvan::facade {

// The most threads a call computes on, the calling one among them: more would be a caller's slip,
// and the pool keeps every thread it starts.
constexpr unsigned kMaxThreads = 1024;

// Work of `tasks` parts, taken in turn by the calling thread and by up to `threads` - 1 of the
// pool's, so that a slow part holds back no other. Start hands it to the pool and returns at once;
// Finish joins in and returns when every part is done. The caller can always do every part alone,
// so a call never waits for a thread to be free: not when the pool's threads are all busy with
// other callers' work, not when a thread cannot be started, not when the caller is itself one of
// the pool's threads. `run` takes parts (Next) until there are none; it must not throw.
class Work {
public:
    Work(std::size_t tasks, unsigned threads, void (*run)(Work&, void*), void* context) noexcept
        : tasks_(tasks), threads_(threads), run_(run), context_(context) {}
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { Finish(); }

    void Start() noexcept;
    void Finish() noexcept;

    // The next part to do, or a number >= the parts' count when none is left.
    std::size_t Next() noexcept { return next_.fetch_add(1, std::memory_order_relaxed); }
    std::size_t Tasks() const noexcept { return tasks_; }

private:
    friend class Pool;
    void Run() noexcept { run_(*this, context_); }

    const std::size_t tasks_;
    const unsigned threads_;
    void (*const run_)(Work&, void*);
    void* const context_;
    std::atomic<std::size_t> next_{0};
    class Pool* pool_ = nullptr;  // the pool it was handed to, until Finish
    bool finished_ = false;
    // Guarded by the pool's lock: the pool's threads that joined in, and those still at it.
    unsigned joined_ = 0, active_ = 0;
};

// The pool's threads now, for tests: none before a batch has asked for one, in this process.
unsigned PoolThreads() noexcept;

}  // namespace korvan::facade
