// korvan._korvan: the package's functions over the C interface, written against CPython's own
// API rather than a binding library: a pybind11 build measured 1.4 to 2.3 times slower a call and
// refuses strs with lone surrogates, which are characters of the component's. This file is the
// module itself: its method table with the docstrings, the small queries about the library, and
// the module's creation. The functions over texts are in single.cpp and many.cpp, on args.hpp
// (arguments and errors), text.hpp (strs in CPython's layout) and bulk.hpp (the texts of a batch).
#include "functions.hpp"

#include <korvan/korvan.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "args.hpp"

namespace korvan::python {
namespace {

// Under METH_NOARGS CPython passes NULL as the second argument, so neither parameter is named or
// read. The str is a new reference owned by the caller, and a failed creation returns NULL with
// its exception set.
PyObject* Version(PyObject*, PyObject*) {
    return PyUnicode_FromString(korvan_version());
}

// Each step with versions for the processor's vector instructions, and the one this processor runs.
PyObject* SimdVersions(PyObject*, PyObject*) {
    PyObject* dict = PyDict_New();
    // Steps are numbered from 0 without gaps, and the first NULL name ends them. A dict that could
    // not be created, or was cleared below after a failure, ends the loop too, so the final return
    // hands back NULL with the exception still set.
    for (int step = 0; dict != nullptr && korvan_step_name(step) != nullptr; ++step) {
        const char* version = korvan_step_version(step);
        // A step that has a name but no version is reported as MemoryError, and the NULL then
        // takes the same path as a str that could not be made.
        PyObject* name = version != nullptr ? PyUnicode_FromString(version) : PyErr_NoMemory();
        if (name == nullptr || PyDict_SetItemString(dict, korvan_step_name(step), name) != 0) Py_CLEAR(dict);
        // The dict holds its own reference to the value, unlike PyList_SET_ITEM, which takes the
        // caller's. This one is therefore dropped whether the insertion worked or not.
        Py_XDECREF(name);
    }
    return dict;
}

PyObject* CodePages(PyObject*, PyObject*) {
    // Asked twice: the call without a buffer only gives the count to allocate, the second fills
    // the buffer, and the vector then takes the length that call returned.
    std::vector<unsigned> pages(korvan_codepages(nullptr, 0));
    pages.resize(korvan_codepages(pages.data(), pages.size()));
    PyObject* list = PyList_New(0);
    for (const unsigned p : pages) {
        PyObject* number = PyLong_FromUnsignedLong(p);
        // A failed PyList_New is caught here on the first pass, which is why both releases accept
        // NULL. Append adds its own reference, so the number is released on success as well.
        if (list == nullptr || number == nullptr || PyList_Append(list, number) != 0) {
            Py_XDECREF(number);
            Py_XDECREF(list);
            return nullptr;
        }
        Py_DECREF(number);
    }
    return list;
}

PyObject* ResolveCodePage(PyObject*, PyObject* codepage) {
    unsigned number;
    // The order matters: CodePageArg turns None and 0 into 0 and refuses unsupported numbers, then
    // ResolveDefault replaces only a 0. With a default of 936, None gives 936, while a supported
    // nonzero number passes through unchanged.
    if (!CodePageArg(codepage, number) || !ResolveDefault(number)) return nullptr;
    return PyLong_FromUnsignedLong(number);
}

// Memory that runs out in the C++ code raises MemoryError instead of ending the process.
template <PyObject* (*F)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>
PyObject* Guarded(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // A C++ exception must not unwind into the interpreter's C frames. Unwinding to here runs the
    // destructors in F, so a Batch releases its tuple and the vectors their buffers. An array size
    // too large for new[] in getpass_many arrives as a bad_alloc too.
    try {
        return F(self, args, nargs, kwnames);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::length_error&) {
        // Thrown by a vector asked for more elements than it can ever hold, which to the Python
        // caller is also a lack of memory.
        return PyErr_NoMemory();
    }
}

// Expands to two fields of a PyMethodDef, the function and its flags. The flags tell CPython the
// real signature behind the cast, so the two must change together; the step through void (*)()
// avoids compiler warnings about mismatched function types.
#define KORVAN_FASTCALL(f) \
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Guarded<f>)), METH_FASTCALL | METH_KEYWORDS

// CPython takes the part of each docstring before "--" as the signature shown by help() and
// inspect. It is not used for parsing, so names, defaults and the keyword-only star must be kept
// in step with the ParseArgs calls by hand.
PyMethodDef kMethods[] = {
    {"entext", KORVAN_FASTCALL(EnText),
     "entext($module, /, text, codepage=None)\n--\n\n"
     "Base64 of the text's bytes in the ANSI code page, as KORVAN.URL's EnText gives it.\n\n"
     "Each UTF-16 code unit of the text is one character: a character above U+FFFF is two\n"
     "code units and becomes two '?', and so does any character the code page cannot write.\n"
     "codepage is a Windows ANSI code page number (see codepages()); None is the process\n"
     "default: the KORVAN_CODEPAGE environment variable as it was when korvan was imported,\n"
     "else 936.\n\n"
     "Raises TypeError when text is not a str, ValueError for an unsupported code page."},
    {"detext", KORVAN_FASTCALL(DeText),
     "detext($module, /, text, codepage=None, *, strict=False)\n--\n\n"
     "The text whose ANSI bytes the Base64 text encodes, as KORVAN.URL's DeText gives it.\n\n"
     "Malformed Base64 gives the empty or a best-effort text, never an error; the result\n"
     "may hold U+0000. codepage as for entext().\n\n"
     "strict=True finds damaged stored values instead: a text passes only when it is exactly\n"
     "what entext() writes for some text of the code page; any other raises ValueError\n"
     "naming its first problem, such as 'a line break at character 5'."},
    {"getpass", KORVAN_FASTCALL(GetPass),
     "getpass($module, /, text, codepage=None)\n--\n\n"
     "The 32 upper-case hexadecimal digits of KORVAN.URL's GetPass: three chained MD5 digests\n"
     "of the text's ANSI character codes. codepage as for entext().\n\n"
     "An unsalted, fast value: fit to check stored values, not to protect new passwords."},
    {"check_password", KORVAN_FASTCALL(CheckPassword),
     "check_password($module, /, password, stored, codepage=None)\n--\n\n"
     "True when getpass(password) equals the stored value, compared in constant time and in\n"
     "either case of the hexadecimal digits; a stored value that is not 32 hexadecimal\n"
     "digits is False. codepage as for entext()."},
    {"getpass_many", KORVAN_FASTCALL(GetPassMany),
     "getpass_many($module, /, texts, codepage=None, *, threads=None)\n--\n\n"
     "[getpass(t) for t in texts] for any iterable of str (a list, a pandas Series), computed\n"
     "on several threads with the GIL released: one to a processor this thread may use, or at\n"
     "most `threads`, the calling thread among them (1 computes on it alone). Raises TypeError\n"
     "naming the first item that is not a str."},
    {"entext_many", KORVAN_FASTCALL(EnTextMany),
     "entext_many($module, /, texts, codepage=None, *, threads=None)\n--\n\n"
     "[entext(t) for t in texts], computed as getpass_many() computes."},
    {"detext_many", KORVAN_FASTCALL(DeTextMany),
     "detext_many($module, /, texts, codepage=None, *, threads=None, strict=False)\n--\n\n"
     "[detext(t, strict=strict) for t in texts], computed as getpass_many() computes; with\n"
     "strict=True the ValueError names the first damaged item: 'texts[3]: a line break at\n"
     "character 5'."},
    {"version", Version, METH_NOARGS,
     "version($module, /)\n--\n\nThe component's version, as KORVAN.URL's Version gives it: \"1.0\"."},
    {"simd_versions", SimdVersions, METH_NOARGS,
     "simd_versions($module, /)\n--\n\n"
     "The steps that have versions for the processor's vector instructions, each with the\n"
     "version this processor runs: {'base64-encode': 'avx2', ...}."},
    {"codepages", CodePages, METH_NOARGS,
     "codepages($module, /)\n--\n\nThe supported Windows ANSI code page numbers, ascending."},
    {"resolve_codepage", ResolveCodePage, METH_O,
     "resolve_codepage($module, codepage, /)\n--\n\n"
     "The number of a code page argument: None and 0 give the process default's number.\n"
     "Raises as entext() does for a code page it refuses."},
    {nullptr, nullptr, 0, nullptr},
};

// An exec slot returns 0, or -1 with an exception set. The || stops at the first failure, so the
// second constant is not added while an exception is pending.
int AddVersions(PyObject* module) {
    return PyModule_AddStringConstant(module, "__version__", KORVAN_PACKAGE_VERSION) != 0 ||
                   PyModule_AddStringConstant(module, "library_version", korvan_library_version()) != 0
               ? -1
               : 0;
}

// Run by the import system once the module object exists; the zero entry ends the list.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(AddVersions)},
    {0, nullptr},
};

// The size of 0 means no per-module state, and multi-phase initialization refuses a negative one.
// CPython keeps pointers to this definition and its tables, so they must have static storage.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "korvan._korvan", "The compiled part of korvan, over the C interface.", 0, kMethods,
    kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace korvan::python

// Returns the definition rather than a finished module: the import system creates the module from
// it and then runs the slots. The part after PyInit_ must match the last part of the module's
// name, or the import fails.
PyMODINIT_FUNC PyInit__korvan(void) {
    return PyModuleDef_Init(&korvan::python::kModule);
}
