// What the bulk forms (getpass_many and the others) are made of: the texts, held where the
// library's batch reads them on its own threads while the GIL is released, and the list of
// results made with the GIL held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <korvan/korvan.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text.hpp"

namespace korvan::python {

// The items of an iterable, as one tuple, and each as the library's batch takes it. No other
// thread can change a tuple or a str, so the batch reads them with the GIL released. A str is
// passed where CPython holds it wherever its layout is a form of the library's: one-byte
// characters (ASCII or not) are Latin-1, which the batch reads without the checks of UTF-8, and
// two-byte characters are UTF-16. Only the others (characters above U+FFFF, which become
// surrogate pairs) are widened, all into one buffer.
class Batch {
public:
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { Py_XDECREF(tuple_); }

    // Takes the items; false with a TypeError naming the first that is not a str, or the iterable's
    // own exception.
    bool Gather(PyObject* iterable);

    std::size_t size() const { return texts_.size(); }
    const korvan_text* texts() const { return texts_.data(); }
    // The i-th item, a str, borrowed.
    PyObject* item(std::size_t i) const { return PyTuple_GET_ITEM(tuple_, static_cast<Py_ssize_t>(i)); }

private:
    PyObject* tuple_ = nullptr;
    std::vector<korvan_text> texts_;
    std::vector<std::uint16_t> widened_;
};

// Lets other Python threads in now and then during a long loop that needs the GIL.
inline void LetOthersRun(std::size_t i) {
    if ((i & 0xFFFF) == 0xFFFF) WithoutGil([] { return 0; });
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
