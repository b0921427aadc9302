// The bulk forms' batches: each str as a text of the library's batch.
// Python.h (through bulk.hpp) first, as CPython asks: it sets the feature macros for the system
// headers.
#include "bulk.hpp"

#include "args.hpp"

namespace korvan::python {

namespace {

// Whether the batch can read the str where it is: one byte a character is the library's Latin-1
// form, ASCII or not, and two bytes a character its UTF-16.
bool Held(PyObject* str) {
    return PyUnicode_KIND(str) != PyUnicode_4BYTE_KIND;
}

}  // namespace

bool Batch::Gather(PyObject* iterable) {
    tuple_ = PySequence_Tuple(iterable);
    if (tuple_ == nullptr) return false;
    const auto item = [&](std::size_t i) { return PyTuple_GET_ITEM(tuple_, static_cast<Py_ssize_t>(i)); };
    texts_.resize(static_cast<std::size_t>(PyTuple_GET_SIZE(tuple_)));
    std::size_t widened = 0;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        PyObject* str = item(i);
        if (!ReadyStr(str)) {
            if (PyErr_Occurred()) return false;
            PyErr_Format(PyExc_TypeError, "texts[%zu] must be str, not %s", i, TypeName(str));
            return false;
        }
        const StrView s = ViewOf(str);
        if (!Held(str)) {
            texts_[i] = {nullptr, UnitCount(s), KORVAN_FORM_UTF16};
            widened += texts_[i].length;
        } else {
            texts_[i] = {s.data, s.length, s.kind == PyUnicode_1BYTE_KIND ? KORVAN_FORM_LATIN1 : KORVAN_FORM_UTF16};
        }
    }
    if (widened == 0) return true;
    // Sized once, so that the texts can point into it.
    widened_.resize(widened);
    std::uint16_t* out = widened_.data();
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        if (Held(item(i))) continue;
        WriteUnits(ViewOf(item(i)), out);
        texts_[i].units = out;
        out += texts_[i].length;
    }
    return true;
}

}  // namespace korvan::python
