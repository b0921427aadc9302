// The bulk forms' batches and runs. Only the number of runs and the threads' lifetimes are kept
// here; what a run computes is the caller's (many.cpp).
// Python.h (through bulk.hpp) first, as CPython asks: it sets the feature macros for the system
// headers.
#include "bulk.hpp"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <exception>
#include <utility>

#include "args.hpp"

namespace korvan::python {

bool Batch::Gather(PyObject* iterable) {
    tuple_ = PySequence_Tuple(iterable);
    if (tuple_ == nullptr) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        PyObject* item = PyTuple_GET_ITEM(tuple_, static_cast<Py_ssize_t>(i));
        if (!ReadyStr(item)) {
            if (PyErr_Occurred()) return false;
            PyErr_Format(PyExc_TypeError, "texts[%zu] must be str, not %s", i, TypeName(item));
            return false;
        }
    }
    return true;
}

namespace {

// The processors this thread may run on.
unsigned Processors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

Runs::Runs(std::size_t count, std::size_t limit)
    : count_(count),
      runs_(count < 2 * kItemsPerThread || limit <= 1
                ? 1
                : std::min({static_cast<std::size_t>(Processors()), limit, count / kItemsPerThread})) {}

void Runs::Start(Work work) {
    work_ = std::move(work);
    const std::size_t step = (count_ + runs_ - 1) / runs_;
    threads_.reserve(runs_);
    for (std::size_t run = 0; run < runs_; ++run) {
        const std::size_t begin = std::min(count_, run * step), end = std::min(count_, begin + step);
        if (runs_ > 1) {
            try {
                threads_.emplace_back(work_, run, begin, end);
                continue;
            } catch (const std::exception&) {
            }
        }
        pending_.push_back({run, begin, end});
    }
}

void Runs::Finish() {
    WithoutGil([&] {
        for (const auto& [run, begin, end] : pending_) work_(run, begin, end);
        pending_.clear();
        Join();
        return 0;
    });
}

void Runs::Join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
}

}  // namespace korvan::python
