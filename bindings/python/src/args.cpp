// The arguments of the module's functions and the exceptions for what the library refuses. Every
// message about a code page is the library's own sentence, so that Python says word for word what
// the other front ends say.
#include "args.hpp"

#include <climits>

#include "text.hpp"

namespace korvan::python {

bool ParseArgs(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               const char* const* names, Py_ssize_t count, Py_ssize_t required, PyObject** values,
               Py_ssize_t positional) {
    if (positional < 0) positional = count;
    if (nargs > positional) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd %sarguments (%zd given)", function, positional,
                     positional < count ? "positional " : "", nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < count; ++i) values[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GetItem(kwnames, k);
        Py_ssize_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(key, names[i]) != 0) ++i;
        if (i == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
            return false;
        }
        if (values[i] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, names[i]);
            return false;
        }
        values[i] = args[nargs + k];
    }
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (values[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function, names[i]);
            return false;
        }
    }
    return true;
}

bool ParseOne(const char* function, const char* const* names, Py_ssize_t count, PyObject* const* args,
              Py_ssize_t nargs, PyObject* kwnames, PyObject** values, unsigned& codepage) {
    if (!ParseArgs(function, args, nargs, kwnames, names, count, count - 1, values)) return false;
    for (Py_ssize_t i = 0; i + 1 < count; ++i)
        if (!RequireStr(values[i], names[i])) return false;
    return CodePageArg(values[count - 1], codepage);
}

bool RequireStr(PyObject* o, const char* what) {
    if (ReadyStr(o)) return true;
    if (PyErr_Occurred()) return false;
    PyErr_Format(PyExc_TypeError, "%s must be str, not %s", what, TypeName(o));
    return false;
}

namespace {

// The ValueError for a code page the library refused, in the library's words; for 0, the process
// default's reason: the library read KORVAN_CODEPAGE once, when it was loaded, and the variable
// may have changed since.
void CodePageError(long long number) {
    const char* text = korvan_codepage_error(number);
    PyErr_SetString(PyExc_ValueError, text != nullptr ? text : korvan_status_text(KORVAN_E_CODEPAGE));
}

// An int argument that may also be None, here not: its value, or overflow -1 or 1 beyond 64 bits.
// False with a TypeError naming `what` (a bool is no number here), or Python's own exception.
bool IntArg(PyObject* o, const char* what, long long& value, int& overflow) {
    if (!PyLong_Check(o) || PyBool_Check(o)) {
        PyErr_Format(PyExc_TypeError, "%s must be int or None, not %s", what, TypeName(o));
        return false;
    }
    overflow = 0;
    value = PyLong_AsLongLongAndOverflow(o, &overflow);
    return !(value == -1 && PyErr_Occurred());
}

}  // namespace

bool CodePageArg(PyObject* o, unsigned& number) {
    number = 0;
    if (o == nullptr || o == Py_None) return true;
    long long value;
    int overflow;
    if (!IntArg(o, "codepage", value, overflow)) return false;
    if (overflow != 0) {
        // Beyond the library's 64 bits: the library's sentence, with the number as Python writes it.
        PyObject* written = PyObject_Str(o);
        if (written == nullptr) return false;
        const char* name = PyUnicode_AsUTF8(written);
        if (name != nullptr) PyErr_SetString(PyExc_ValueError, korvan_codepage_error_named(name));
        Py_DECREF(written);
        return false;
    }
    if (value == 0) return true;
    if (korvan_codepage_error(value) != nullptr) return CodePageError(value), false;
    number = static_cast<unsigned>(value);
    return true;
}

bool ThreadsArg(PyObject* o, unsigned& threads) {
    threads = 0;
    if (o == nullptr || o == Py_None) return true;
    long long value;
    int overflow;
    if (!IntArg(o, "threads", value, overflow)) return false;
    if (overflow < 0 || (overflow == 0 && value < 1)) {
        PyErr_Format(PyExc_ValueError, "threads must be 1 or more, not %R", o);
        return false;
    }
    threads = overflow == 0 && static_cast<unsigned long long>(value) < UINT_MAX ? static_cast<unsigned>(value)
                                                                                  : UINT_MAX;
    return true;
}

bool StrictArg(PyObject* o, bool& strict) {
    const int truth = o != nullptr ? PyObject_IsTrue(o) : 0;
    strict = truth > 0;
    return truth >= 0;
}

bool ResolveDefault(unsigned& codepage) {
    if (codepage == 0 && (codepage = korvan_default_codepage()) == 0) return StatusError(KORVAN_E_CODEPAGE, 0);
    return true;
}

bool StatusError(korvan_status status, unsigned codepage) {
    if (status == KORVAN_E_CODEPAGE) {
        CodePageError(codepage);
    } else if (status == KORVAN_E_NOMEM) {
        PyErr_NoMemory();
    } else {
        PyErr_SetString(PyExc_RuntimeError, korvan_status_text(status));
    }
    return false;
}

}  // namespace korvan::python
