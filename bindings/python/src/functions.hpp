// The module's functions over texts, as METH_FASTCALL | METH_KEYWORDS calls them: single.cpp has
// those of one text, many.cpp the bulk forms. module.cpp lists them with their docstrings.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <korvan/korvan.h>

namespace korvan::python {

// korvan_entext16 or korvan_detext16, which the text and bulk forms share.
using Convert16 = korvan_status (*)(unsigned, const uint16_t*, size_t, uint16_t**, size_t*);

PyObject* EnText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* DeText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* GetPass(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* CheckPassword(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

PyObject* GetPassMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* EnTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* DeTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace korvan::python
