#include "cli/Pool.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace korvan::cli {

unsigned DefaultThreads() {
    // hardware_concurrency counts the machine's processors, not the ones this process may use.
    cpu_set_t usable;
    const int count = ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    const unsigned processors = count > 0 ? static_cast<unsigned>(count) : std::thread::hardware_concurrency();
    return std::clamp(processors, 1u, 8u);
}

Pool::Pool(const Job& job, Output& out, unsigned threads) : job_(job), out_(out), slices_(std::max(threads, 1u)) {}

void Pool::Process(std::string_view records) {
    // Small runs are not worth a thread; larger ones are split at terminators.
    const std::size_t count = records.size() < (1u << 16) ? 1 : slices_.size();
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t end = k + 1 == count ? records.size() : std::max(at, records.size() * (k + 1) / count);
        if (end < records.size()) {
            const std::size_t next = records.find(job_.terminator, end);
            end = next == std::string_view::npos ? records.size() : next + 1;
        }
        Slice& slice = slices_[k];
        slice.records = records.substr(at, end - at);
        slice.results.out.clear();
        slice.results.done = 0;
        slice.results.failure.reset();
        at = end;
    }
    {
        std::vector<std::jthread> workers;
        workers.reserve(count);
        std::size_t started = 1;
        // A thread that cannot be started (a process or container limit) leaves its slice and
        // the later ones to this thread: slower, never a lost run.
        try {
            for (; started < count; ++started)
                workers.emplace_back([this, k = started] { ComputeRecords(job_, slices_[k].records, slices_[k].results); });
        } catch (const std::system_error&) {
        }
        ComputeRecords(job_, slices_[0].records, slices_[0].results);
        for (std::size_t k = started; k < count; ++k) ComputeRecords(job_, slices_[k].records, slices_[k].results);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const Results& r = slices_[k].results;
        out_.Write(r.out, r.done);
        if (r.failure) out_.Stop(out_.Count() + 1, *r.failure);
    }
}

}  // namespace korvan::cli
