// The functions of one text: entext, detext (strict or not), getpass and check_password. Each reads
// its text's code units, calls the C interface once, with the GIL released for a long text, and makes the
// result's str.
#include "functions.hpp"

#include <korvan/korvan.h>

#include <cstddef>
#include <cstdint>

#include "args.hpp"
#include "text.hpp"

namespace korvan::python {
namespace {

// The str of a call's result, which it frees, or the exception for its status.
PyObject* Result(korvan_status status, unsigned codepage, std::uint16_t* result, std::size_t length) {
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    PyObject* str = FromUnits(result, length);
    korvan_free(result);
    return str;
}

PyObject* ConvertOne(Convert16 convert, PyObject* text_arg, unsigned codepage) {
    const Units text(ViewOf(text_arg));
    std::uint16_t* result = nullptr;
    std::size_t length = 0;
    const korvan_status status =
        Compute(text.size(), [&] { return convert(codepage, text.data(), text.size(), &result, &length); });
    return Result(status, codepage, result, length);
}

}  // namespace

PyObject* EnText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"text", "codepage"};
    PyObject* a[2];
    unsigned codepage;
    if (!ParseOne("entext", names, 2, args, nargs, kwnames, a, codepage)) return nullptr;
    return ConvertOne(korvan_entext16, a[0], codepage);
}

PyObject* DeText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // strict only by keyword, as in detext_many: a bare True after the code page would read as a
    // second one.
    static const char* const names[] = {"text", "codepage", "strict"};
    PyObject* a[3];
    unsigned codepage;
    bool strict;
    if (!ParseArgs("detext", args, nargs, kwnames, names, 3, 1, a, 2) || !RequireStr(a[0], names[0]) ||
        !CodePageArg(a[1], codepage) || !StrictArg(a[2], strict))
        return nullptr;
    if (!strict) return ConvertOne(korvan_detext16, a[0], codepage);
    const Units text(ViewOf(a[0]));
    std::uint16_t* result = nullptr;
    std::size_t length = 0;
    korvan_problem problem;
    const korvan_status status = Compute(text.size(), [&] {
        return korvan_detext_strict16(codepage, text.data(), text.size(), &result, &length, &problem);
    });
    if (status == KORVAN_E_DAMAGED) return PyErr_SetString(PyExc_ValueError, problem.message), nullptr;
    return Result(status, codepage, result, length);
}

PyObject* GetPass(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"text", "codepage"};
    PyObject* a[2];
    unsigned codepage;
    if (!ParseOne("getpass", names, 2, args, nargs, kwnames, a, codepage)) return nullptr;
    const Units text(ViewOf(a[0]));
    char pass[33];
    const korvan_status status =
        Compute(text.size(), [&] { return korvan_getpass16(codepage, text.data(), text.size(), pass); });
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    PyObject* str = NewPass();
    if (str != nullptr) WritePass(str, pass);
    return str;
}

PyObject* CheckPassword(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"password", "stored", "codepage"};
    PyObject* a[3];
    unsigned codepage;
    if (!ParseOne("check_password", names, 3, args, nargs, kwnames, a, codepage)) return nullptr;
    const Units password(ViewOf(a[0]));
    const StrView stored = ViewOf(a[1]);
    // A stored value of other than ASCII characters is no 32-digit value: the empty one is compared
    // instead, so the digest is computed all the same.
    const bool ascii = PyUnicode_IS_ASCII(a[1]);
    int matches = 0;
    const korvan_status status = Compute(password.size(), [&] {
        return korvan_check_password16(codepage, password.data(), password.size(),
                                       ascii ? static_cast<const char*>(stored.data) : "", ascii ? stored.length : 0,
                                       &matches);
    });
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    return PyBool_FromLong(matches);
}

}  // namespace korvan::python
