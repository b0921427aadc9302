// The bulk forms: getpass_many, entext_many and detext_many. The texts are computed in runs on
// every processor, or on as many threads as threads= allows, with the GIL released (bulk.hpp),
// while the calling thread, which alone may make Python objects, makes the result strs; the runs
// then write the results into them.
#include "functions.hpp"

#include <korvan/korvan.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "args.hpp"
#include "bulk.hpp"
#include "text.hpp"

namespace korvan::python {
namespace {

bool ParseMany(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Batch& batch,
               unsigned& codepage, std::size_t& threads) {
    // threads only by keyword: a bare number after the code page would read as a second one.
    static const char* const names[] = {"texts", "codepage", "threads"};
    PyObject* a[3];
    if (!ParseArgs(function, args, nargs, kwnames, names, 3, 1, a, 2) || !CodePageArg(a[1], codepage) ||
        !ThreadsArg(a[2], threads))
        return false;
    // The default is looked up once here, so that the runs meet no code page error.
    if (!ResolveDefault(codepage)) return false;
    return batch.Gather(a[0]);
}

// GetPass of texts [begin, end) into passes, through the library's batch form in groups: it
// digests many short texts side by side. A str of two-byte characters is read where it is; the
// others are widened into one buffer a group. The status of the first text that failed.
korvan_status GetPassRange(unsigned codepage, const Batch& batch, std::size_t begin, std::size_t end,
                           char (*passes)[33]) {
    // The library's own group size; the units bound the buffer when the texts are long.
    constexpr std::size_t kGroup = 1024, kGroupUnits = 1 << 16;
    try {
        std::vector<const std::uint16_t*> texts;
        std::vector<std::size_t> lengths;
        std::vector<std::uint16_t> units;
        for (std::size_t at = begin; at < end;) {
            std::size_t stop = at, widened = 0;
            lengths.clear();
            for (; stop < end && stop - at < kGroup && widened < kGroupUnits; ++stop) {
                const StrView s = batch[stop];
                lengths.push_back(UnitCount(s));
                if (s.kind != PyUnicode_2BYTE_KIND) widened += lengths.back();
            }
            units.resize(widened);
            texts.clear();
            std::uint16_t* out = units.data();
            for (std::size_t i = at; i < stop; ++i) {
                const StrView s = batch[i];
                if (s.kind == PyUnicode_2BYTE_KIND) {
                    texts.push_back(static_cast<const std::uint16_t*>(s.data));
                } else {
                    texts.push_back(out);
                    WriteUnits(s, out);
                    out += lengths[i - at];
                }
            }
            if (const korvan_status s =
                    korvan_getpass_many16(codepage, texts.data(), lengths.data(), stop - at, passes + (at - begin)))
                return s;
            at = stop;
        }
        return KORVAN_OK;
    } catch (const std::bad_alloc&) {
        return KORVAN_E_NOMEM;  // on a run's own thread, where nothing else would catch it
    }
}

PyObject* ConvertMany(const char* function, Convert16 convert, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
    Batch batch;
    unsigned codepage;
    std::size_t threads;
    if (!ParseMany(function, args, nargs, kwnames, batch, codepage, threads)) return nullptr;
    const std::size_t n = batch.size();
    // Each run keeps its results' code units in one buffer of its own.
    struct Result {
        std::size_t run = 0, offset = 0, length = 0;
        std::uint16_t max = 0;
        korvan_status status = KORVAN_OK;
    };
    std::vector<Result> results(n);
    Runs runs(n, threads);
    std::vector<std::vector<std::uint16_t>> buffers(runs.size());
    runs.Run([&](std::size_t run, std::size_t begin, std::size_t end) {
        auto& buffer = buffers[run];
        for (std::size_t i = begin; i < end; ++i) {
            const Units text(batch[i]);
            std::uint16_t* units = nullptr;
            Result& r = results[i];
            r.status = convert(codepage, text.data(), text.size(), &units, &r.length);
            r.run = run;
            r.offset = buffer.size();
            for (std::size_t k = 0; k < r.length; ++k) r.max = std::max(r.max, units[k]);
            try {
                buffer.insert(buffer.end(), units, units + r.length);
            } catch (const std::bad_alloc&) {
                r.status = KORVAN_E_NOMEM;
            }
            korvan_free(units);
        }
    });
    if (const korvan_status s = FirstFailure(results, [](const Result& r) { return r.status; }))
        return StatusError(s, codepage), nullptr;
    // The strs are made with the GIL, and filled without it.
    PyObject* list = MakeList(n, [&](std::size_t i) {
        return PyUnicode_New(static_cast<Py_ssize_t>(results[i].length), results[i].max);
    });
    if (list == nullptr) return nullptr;
    runs.Run([&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            PyObject* str = PyList_GET_ITEM(list, static_cast<Py_ssize_t>(i));
            const std::uint16_t* units = buffers[results[i].run].data() + results[i].offset;
            if (PyUnicode_KIND(str) == PyUnicode_2BYTE_KIND) {
                std::memcpy(PyUnicode_2BYTE_DATA(str), units, results[i].length * 2);
            } else {
                Py_UCS1* out = PyUnicode_1BYTE_DATA(str);
                for (std::size_t k = 0; k < results[i].length; ++k) out[k] = static_cast<Py_UCS1>(units[k]);
            }
        }
    });
    return list;
}

}  // namespace

PyObject* GetPassMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Batch batch;
    unsigned codepage;
    std::size_t threads;
    if (!ParseMany("getpass_many", args, nargs, kwnames, batch, codepage, threads)) return nullptr;
    const std::size_t n = batch.size();
    // Left unset: the runs write every byte, on their own processors.
    const std::unique_ptr<char[][33]> passes(new char[n][33]);
    Runs runs(n, threads);
    std::vector<korvan_status> status(runs.size(), KORVAN_OK);
    runs.Start([&](std::size_t run, std::size_t begin, std::size_t end) {
        status[run] = GetPassRange(codepage, batch, begin, end, &passes[begin]);
    });
    // The results' strs are made while the runs compute, and filled by runs after.
    PyObject* list = MakeList(n, [](std::size_t) { return NewPass(); });
    runs.Finish();
    if (list == nullptr) return nullptr;
    // The runs are in the texts' order, so this is the first text's failure.
    if (const korvan_status s = FirstFailure(status, [](korvan_status s) { return s; }))
        return Py_DECREF(list), StatusError(s, codepage), nullptr;
    runs.Run([&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) WritePass(PyList_GET_ITEM(list, static_cast<Py_ssize_t>(i)), passes[i]);
    });
    return list;
}

PyObject* EnTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertMany("entext_many", korvan_entext16, args, nargs, kwnames);
}

PyObject* DeTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertMany("detext_many", korvan_detext16, args, nargs, kwnames);
}

}  // namespace korvan::python
