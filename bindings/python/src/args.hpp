// The arguments of the module's functions: parsing METH_FASTCALL | METH_KEYWORDS arguments by
// name, the text and code page arguments, and the exceptions for what the library refuses. It is
// written out by hand for METH_FASTCALL, where the arguments arrive as an array:
// PyArg_ParseTupleAndKeywords wants METH_VARARGS, a tuple and a dict made for every call, and a
// single call of this module takes only a hundred to a few hundred nanoseconds.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <korvan/korvan.h>

#include <cstddef>

namespace korvan::python {

// Fills values[i] with the argument named names[i], positional or by keyword; those not given stay
// NULL. The first `required` must be given; those after the first `positional` (all, when it is
// negative) only by keyword. Borrowed references.
bool ParseArgs(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               const char* const* names, Py_ssize_t count, Py_ssize_t required, PyObject** values,
               Py_ssize_t positional = -1);

// The arguments of a function of single texts: the count - 1 strs named first, then the code page.
bool ParseOne(const char* function, const char* const* names, Py_ssize_t count, PyObject* const* args,
              Py_ssize_t nargs, PyObject* kwnames, PyObject** values, unsigned& codepage);

// The name a TypeError gives for the type of o.
inline const char* TypeName(PyObject* o) {
    return Py_TYPE(o)->tp_name;
}

// True for a str whose characters can be read; else false with a TypeError naming `what`.
bool RequireStr(PyObject* o, const char* what);

// A code page argument: None and 0 are 0, the process default; any other int must be a supported
// code page. False with the exception raised.
bool CodePageArg(PyObject* o, unsigned& number);

// A bulk form's threads argument, as the library's batch takes it: None is 0, every processor; any
// other int must be 1 or more, and one beyond the library's range is its largest. False with the
// exception raised.
bool ThreadsArg(PyObject* o, unsigned& threads);

// The strict argument of detext and detext_many: absent is false, else the object's truth, as a
// Python flag is. False with the exception of an object that has no truth.
bool StrictArg(PyObject* o, bool& strict);

// Replaces a code page of 0 by the process default's number, for callers that must hold a real
// one; false with the exception raised when the default is refused.
bool ResolveDefault(unsigned& codepage);

// Raises the exception for a failed call; false, so that callers can return it.
bool StatusError(korvan_status status, unsigned codepage);

}  // namespace korvan::python
