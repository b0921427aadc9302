// What the bulk forms (getpass_many and the others) are made of: the texts held where other threads
// can read them without the GIL, the runs that share them out over the processors on threads of
// their own, and the list of results made with the GIL held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <korvan/korvan.h>

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "text.hpp"

namespace korvan::python {

// Bulk forms spread items over the processors in runs of at least this many: fewer would cost
// more in starting a thread than they gain.
inline constexpr std::size_t kItemsPerThread = 2048;

// The items of an iterable, as one tuple: no other thread can change a tuple, so its strs can be
// read with the GIL released.
class Batch {
public:
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { Py_XDECREF(tuple_); }

    // Takes the items; false with a TypeError naming the first that is not a str, or the iterable's
    // own exception.
    bool Gather(PyObject* iterable);

    std::size_t size() const { return tuple_ != nullptr ? static_cast<std::size_t>(PyTuple_GET_SIZE(tuple_)) : 0; }
    StrView operator[](std::size_t i) const { return ViewOf(PyTuple_GET_ITEM(tuple_, static_cast<Py_ssize_t>(i))); }

private:
    PyObject* tuple_ = nullptr;
};

// A batch of count items split into runs, one to a processor, and no more runs than limit (the
// caller's threads=, SIZE_MAX for none). Start(work) calls work(run, begin, end) for each run, each
// on a thread of its own started at once, so that the calling thread can do other work meanwhile;
// Finish() waits for them with the GIL released, and does itself a single run (a batch too small
// to share, or a limit of 1: no thread is started) and any run whose thread could not be started.
// The number of runs is taken once, when the batch is made, and serves every Start: the
// processors this thread may use change whenever its affinity does (taskset -p, a cpuset, a
// processor going offline), and arrays indexed by run are sized from size().
class Runs {
public:
    using Work = std::function<void(std::size_t run, std::size_t begin, std::size_t end)>;

    Runs(std::size_t count, std::size_t limit);
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;
    ~Runs() { Join(); }

    std::size_t size() const { return runs_; }

    void Start(Work work);
    void Finish();
    void Run(Work work) {
        Start(std::move(work));
        Finish();
    }

private:
    struct Pending {
        std::size_t run, begin, end;
    };
    void Join();

    const std::size_t count_, runs_;
    Work work_;
    std::vector<std::thread> threads_;
    std::vector<Pending> pending_;
};

// Lets other Python threads in now and then during a long loop that needs the GIL.
inline void LetOthersRun(std::size_t i) {
    if ((i & 0xFFFF) == 0xFFFF) WithoutGil([] { return 0; });
}

// The first status that is not KORVAN_OK, or KORVAN_OK.
template <class Range, class Status>
korvan_status FirstFailure(const Range& results, Status status) {
    for (const auto& r : results)
        if (status(r) != KORVAN_OK) return status(r);
    return KORVAN_OK;
}

// A new list of n strs, the i-th made by make(i) with the GIL held; NULL when one fails.
template <class F>
PyObject* MakeList(std::size_t n, F&& make) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    for (std::size_t i = 0; list != nullptr && i < n; ++i) {
        PyObject* str = make(i);
        if (str == nullptr) Py_CLEAR(list);
        else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), str);
        LetOthersRun(i);
    }
    return list;
}

}  // namespace korvan::python
