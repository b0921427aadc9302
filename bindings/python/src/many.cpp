// The bulk forms: getpass_many, entext_many and detext_many. Each is one call of the library's
// batch, with the GIL released, on as many threads as threads= allows; the calling thread, which
// alone may make Python objects, then makes the result strs.
#include "functions.hpp"

#include <korvan/korvan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "args.hpp"
#include "bulk.hpp"
#include "text.hpp"

namespace korvan::python {
namespace {

// The arguments of a bulk form; strict, where it is not NULL, takes detext_many's strict=.
bool ParseMany(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Batch& batch,
               unsigned& codepage, unsigned& threads, bool* strict = nullptr) {
    // threads and strict only by keyword: a bare number after the code page would read as a second one.
    static const char* const names[] = {"texts", "codepage", "threads", "strict"};
    PyObject* a[4];
    const Py_ssize_t count = strict != nullptr ? 4 : 3;
    return ParseArgs(function, args, nargs, kwnames, names, count, 1, a, 2) && CodePageArg(a[1], codepage) &&
           ThreadsArg(a[2], threads) && (strict == nullptr || StrictArg(a[3], *strict)) && batch.Gather(a[0]);
}

// The ValueError for the first text of a strict batch that failed: its index and the problem that
// the single strict decode of it names, as the batch gives no problems of its own.
void DamagedError(const Batch& batch, const korvan_result* results, unsigned codepage) {
    std::size_t i = 0;
    while (results[i].status != KORVAN_E_DAMAGED) ++i;
    const Units text(ViewOf(batch.item(i)));
    std::uint16_t* result = nullptr;
    std::size_t length = 0;
    korvan_problem problem;
    const korvan_status status = Compute(text.size(), [&] {
        return korvan_detext_strict16(codepage, text.data(), text.size(), &result, &length, &problem);
    });
    korvan_free(result);
    if (status == KORVAN_E_DAMAGED) {
        PyErr_Format(PyExc_ValueError, "texts[%zu]: %s", i, problem.message);
    } else {
        // The batch and the single decode disagree: a fault of the library, never a silent pass.
        PyErr_Format(PyExc_RuntimeError, "texts[%zu]: the strict batch found it damaged, the strict decode %s", i,
                     status == KORVAN_OK ? "sound" : korvan_status_text(status));
    }
}

using ConvertBatch = korvan_status (*)(unsigned, const korvan_text*, size_t, unsigned, korvan_form, void**,
                                       korvan_result*);

struct Free {
    void operator()(void* units) const { korvan_free(units); }
};

// A str of UTF-8 bytes; ASCII, as every Base64 text is, is copied as it is.
PyObject* FromUtf8(const char* bytes, std::size_t length) {
    return PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(length), nullptr);
}

// `form` is the one whose results make strs fastest: CPython copies ASCII bytes into a str as
// they are, and the characters of a decoded text are two-byte ones wherever any is beyond Latin-1.
PyObject* ConvertMany(const char* function, ConvertBatch convert, korvan_form form, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames, ConvertBatch strict_convert = nullptr) {
    Batch batch;
    unsigned codepage, threads;
    bool strict = false;
    if (!ParseMany(function, args, nargs, kwnames, batch, codepage, threads,
                   strict_convert != nullptr ? &strict : nullptr))
        return nullptr;
    if (strict) convert = strict_convert;
    const std::size_t n = batch.size();
    std::vector<korvan_result> results(n);
    void* units = nullptr;
    const korvan_status status = WithoutGil(
        [&] { return convert(codepage, batch.texts(), n, threads, form, &units, results.data()); });
    const std::unique_ptr<void, Free> block(units);
    if (status == KORVAN_E_DAMAGED) return DamagedError(batch, results.data(), codepage), nullptr;
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    if (form == KORVAN_FORM_UTF8) {
        return MakeList(n, [&](std::size_t i) {
            return FromUtf8(static_cast<const char*>(units) + results[i].offset, results[i].length);
        });
    }
    return MakeList(n, [&](std::size_t i) {
        return FromUnits(static_cast<const std::uint16_t*>(units) + results[i].offset, results[i].length);
    });
}

}  // namespace

PyObject* GetPassMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Batch batch;
    unsigned codepage, threads;
    if (!ParseMany("getpass_many", args, nargs, kwnames, batch, codepage, threads)) return nullptr;
    const std::size_t n = batch.size();
    // Left unset: the batch writes every byte.
    const std::unique_ptr<char[][33]> passes(new char[n][33]);
    const korvan_status status = WithoutGil(
        [&] { return korvan_getpass_batch(codepage, batch.texts(), n, threads, passes.get(), nullptr); });
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    return MakeList(n, [&](std::size_t i) {
        PyObject* str = NewPass();
        if (str != nullptr) WritePass(str, passes[i]);
        return str;
    });
}

PyObject* EnTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertMany("entext_many", korvan_entext_batch, KORVAN_FORM_UTF8, args, nargs, kwnames);
}

PyObject* DeTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertMany("detext_many", korvan_detext_batch, KORVAN_FORM_UTF16, args, nargs, kwnames,
                       korvan_detext_strict_batch);
}

}  // namespace korvan::python
