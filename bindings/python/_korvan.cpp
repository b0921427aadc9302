// korvan._korvan: the package's functions over the C interface, in CPython's limited API so that
// one build loads into every later Python. A str crosses as UTF-16 code units, each a character
// of the component's, so a character above U+FFFF is two of them and a lone surrogate one.
#include <Python.h>

#include <korvan/korvan.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Texts at least this long are computed with the GIL released; shorter ones cost less than the
// release.
constexpr Py_ssize_t kReleaseAt = 1 << 14;
// Bulk forms spread items over threads in runs of at least this many, on at most kMaxThreads.
constexpr std::size_t kItemsPerThread = 2048;
constexpr unsigned kMaxThreads = 8;

// --- Arguments -----------------------------------------------------------------------------

// Fills values[i] with the argument named names[i], positional or by keyword; those not given stay
// NULL. The first `required` must be given. Borrowed references.
bool ParseArgs(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               const char* const* names, Py_ssize_t count, Py_ssize_t required, PyObject** values) {
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", function, count, nargs);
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

std::string TypeName(PyObject* o) {
    PyObject* name = PyType_GetName(Py_TYPE(o));
    std::string s = "object";
    if (name != nullptr) {
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name, nullptr)) s = utf8;
        Py_DECREF(name);
    }
    PyErr_Clear();
    return s;
}

bool RequireStr(PyObject* o, const char* what) {
    if (PyUnicode_Check(o)) return true;
    PyErr_Format(PyExc_TypeError, "%s must be str, not %s", what, TypeName(o).c_str());
    return false;
}

// "874, 932, ..." from the library's own list.
std::string AcceptedCodePages() {
    std::vector<unsigned> pages(korvan_codepages(nullptr, 0));
    pages.resize(korvan_codepages(pages.data(), pages.size()));
    std::string s;
    for (const unsigned p : pages) s += (s.empty() ? "" : ", ") + std::to_string(p);
    return s;
}

// The ValueError for a code page the library refused; 0 is the process default.
void CodePageError(unsigned number) {
    const std::string accepted = AcceptedCodePages();
    if (number != 0) {
        PyErr_Format(PyExc_ValueError, "code page %u is not supported; the supported code pages are %s", number,
                     accepted.c_str());
        return;
    }
    const char* env = std::getenv("KORVAN_CODEPAGE");
    PyObject* setting = PyUnicode_DecodeFSDefault(env != nullptr ? env : "");
    if (setting == nullptr) return;
    PyErr_Format(PyExc_ValueError,
                 "the default code page, KORVAN_CODEPAGE=%R, is not supported; the supported code pages are %s",
                 setting, accepted.c_str());
    Py_DECREF(setting);
}

// None is 0, the process default; an int must be a supported code page.
bool CodePageArg(PyObject* o, unsigned& number) {
    number = 0;
    if (o == nullptr || o == Py_None) return true;
    if (!PyLong_Check(o) || PyBool_Check(o)) {
        PyErr_Format(PyExc_TypeError, "codepage must be int or None, not %s", TypeName(o).c_str());
        return false;
    }
    const long long value = PyLong_AsLongLong(o);
    if (value == -1 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        PyErr_Clear();
    }
    if (value > 0 && value <= 0xFFFF && korvan_codepage_supported(static_cast<unsigned>(value)) != 0) {
        number = static_cast<unsigned>(value);
        return true;
    }
    PyErr_Format(PyExc_ValueError, "code page %R is not supported; the supported code pages are %s", o,
                 AcceptedCodePages().c_str());
    return false;
}

// Raises the exception for a failed call; false, so that callers can return it.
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

// --- Texts ---------------------------------------------------------------------------------

// Appends the UTF-16 code units of a str: above U+FFFF a surrogate pair, a lone surrogate as itself.
bool AppendUnits(PyObject* str, std::vector<std::uint32_t>& scratch, std::vector<std::uint16_t>& units) {
    const Py_ssize_t length = PyUnicode_GetLength(str);
    if (length < 0) return false;
    scratch.resize(static_cast<std::size_t>(length));
    if (length > 0 && PyUnicode_AsUCS4(str, scratch.data(), length, 0) == nullptr) return false;
    units.reserve(units.size() + scratch.size());
    for (const std::uint32_t c : scratch) {
        if (c < 0x10000) {
            units.push_back(static_cast<std::uint16_t>(c));
        } else {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return true;
}

// One text's code units, for the single-text functions.
struct Units {
    std::vector<std::uint32_t> scratch;
    std::vector<std::uint16_t> data;
    bool Load(PyObject* str) { return AppendUnits(str, scratch, data); }
};

PyObject* FromUnits(const std::uint16_t* units, std::size_t length) {
    int order = std::endian::native == std::endian::little ? -1 : 1;
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(length * 2),
                                 "surrogatepass", &order);
}

// Runs call with the GIL released when the text is long.
template <class F>
auto WithoutGil(F&& call) {
    PyThreadState* state = PyEval_SaveThread();
    struct Restore {
        PyThreadState* state;
        ~Restore() { PyEval_RestoreThread(state); }
    } restore{state};
    return call();
}

template <class F>
korvan_status Compute(std::size_t length, F&& call) {
    return static_cast<Py_ssize_t>(length) < kReleaseAt ? call() : WithoutGil(call);
}

// --- Single texts --------------------------------------------------------------------------

using Convert16 = korvan_status (*)(unsigned, const uint16_t*, size_t, uint16_t**, size_t*);

PyObject* ConvertOne(const char* function, Convert16 convert, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
    static const char* const names[] = {"text", "codepage"};
    PyObject* a[2];
    unsigned codepage;
    if (!ParseArgs(function, args, nargs, kwnames, names, 2, 1, a) || !RequireStr(a[0], "text") ||
        !CodePageArg(a[1], codepage))
        return nullptr;
    Units text;
    if (!text.Load(a[0])) return nullptr;
    std::uint16_t* result = nullptr;
    std::size_t length = 0;
    const korvan_status status = Compute(text.data.size(), [&] {
        return convert(codepage, text.data.data(), text.data.size(), &result, &length);
    });
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    PyObject* str = FromUnits(result, length);
    korvan_free(result);
    return str;
}

PyObject* EnText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertOne("entext", korvan_entext16, args, nargs, kwnames);
}

PyObject* DeText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertOne("detext", korvan_detext16, args, nargs, kwnames);
}

PyObject* GetPass(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"text", "codepage"};
    PyObject* a[2];
    unsigned codepage;
    if (!ParseArgs("getpass", args, nargs, kwnames, names, 2, 1, a) || !RequireStr(a[0], "text") ||
        !CodePageArg(a[1], codepage))
        return nullptr;
    Units text;
    if (!text.Load(a[0])) return nullptr;
    char pass[33];
    const korvan_status status = Compute(text.data.size(), [&] {
        return korvan_getpass16(codepage, text.data.data(), text.data.size(), pass);
    });
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    return PyUnicode_FromStringAndSize(pass, 32);
}

PyObject* CheckPassword(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"password", "stored", "codepage"};
    PyObject* a[3];
    unsigned codepage;
    if (!ParseArgs("check_password", args, nargs, kwnames, names, 3, 2, a) || !RequireStr(a[0], "password") ||
        !RequireStr(a[1], "stored") || !CodePageArg(a[2], codepage))
        return nullptr;
    Units password;
    if (!password.Load(a[0])) return nullptr;
    // A stored value that is not ASCII is no 32-digit value: an empty one is compared instead, so
    // the digest is computed all the same.
    Py_ssize_t stored_size = 0;
    const char* stored = PyUnicode_AsUTF8AndSize(a[1], &stored_size);
    if (stored == nullptr || PyUnicode_GetLength(a[1]) != stored_size) {
        PyErr_Clear();
        stored = "";
        stored_size = 0;
    }
    int matches = 0;
    const korvan_status status = Compute(password.data.size(), [&] {
        return korvan_check_password16(codepage, password.data.data(), password.data.size(), stored,
                                       static_cast<std::size_t>(stored_size), &matches);
    });
    if (status != KORVAN_OK) return StatusError(status, codepage), nullptr;
    return PyBool_FromLong(matches);
}

// --- Bulk forms ----------------------------------------------------------------------------

// Every text of an iterable as code units in one buffer: text i is units[ends[i - 1], ends[i]).
struct Batch {
    std::vector<std::uint16_t> units;
    std::vector<std::size_t> ends;
    const std::uint16_t* Text(std::size_t i) const { return units.data() + Begin(i); }
    std::size_t Begin(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    std::size_t Length(std::size_t i) const { return ends[i] - Begin(i); }
};

bool Gather(PyObject* iterable, Batch& batch) {
    PyObject* iterator = PyObject_GetIter(iterable);
    if (iterator == nullptr) return false;
    std::vector<std::uint32_t> scratch;
    bool ok = true;
    while (PyObject* item = PyIter_Next(iterator)) {
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "texts[%zu] must be str, not %s", batch.ends.size(), TypeName(item).c_str());
            ok = false;
        } else {
            ok = AppendUnits(item, scratch, batch.units);
            batch.ends.push_back(batch.units.size());
        }
        Py_DECREF(item);
        if (!ok) break;
    }
    Py_DECREF(iterator);
    return ok && PyErr_Occurred() == nullptr;
}

// Calls work(begin, end) over [0, count) in runs on up to kMaxThreads threads, the last run on the
// calling thread. Where a thread cannot be started, its run is done here.
template <class F>
void ForRuns(std::size_t count, F&& work) {
    const std::size_t cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    const std::size_t runs = std::max<std::size_t>(1, std::min(cores, count / kItemsPerThread));
    const std::size_t step = (count + runs - 1) / runs;
    std::vector<std::thread> threads;
    std::size_t begin = 0;
    for (; begin + step < count; begin += step) {
        try {
            threads.emplace_back(work, begin, begin + step);
        } catch (const std::exception&) {
            work(begin, begin + step);
        }
    }
    work(begin, count);
    for (auto& t : threads) t.join();
}

struct ManyArgs {
    Batch batch;
    unsigned codepage = 0;
};

bool ParseMany(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, ManyArgs& m) {
    static const char* const names[] = {"texts", "codepage"};
    PyObject* a[2];
    if (!ParseArgs(function, args, nargs, kwnames, names, 2, 1, a) || !CodePageArg(a[1], m.codepage)) return false;
    // The default is checked once here, so that the runs find no code page error.
    if (m.codepage == 0 && korvan_codepage_supported(0) == 0) return StatusError(KORVAN_E_CODEPAGE, 0);
    return Gather(a[0], m.batch);
}

// A list of n results, the i-th made by make(i); NULL when one fails.
template <class F>
PyObject* MakeList(std::size_t n, F&& make) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = make(i);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);  // steals the reference
    }
    return list;
}

PyObject* GetPassMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    ManyArgs m;
    if (!ParseMany("getpass_many", args, nargs, kwnames, m)) return nullptr;
    const std::size_t n = m.batch.ends.size();
    std::vector<char> passes(n * 33);
    std::vector<korvan_status> status(n, KORVAN_OK);
    WithoutGil([&] {
        ForRuns(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                status[i] = korvan_getpass16(m.codepage, m.batch.Text(i), m.batch.Length(i), &passes[i * 33]);
        });
    });
    for (const korvan_status s : status)
        if (s != KORVAN_OK) return StatusError(s, m.codepage), nullptr;
    return MakeList(n, [&](std::size_t i) { return PyUnicode_FromStringAndSize(&passes[i * 33], 32); });
}

PyObject* ConvertMany(const char* function, Convert16 convert, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
    ManyArgs m;
    if (!ParseMany(function, args, nargs, kwnames, m)) return nullptr;
    const std::size_t n = m.batch.ends.size();
    struct Result {
        std::uint16_t* units = nullptr;
        std::size_t length = 0;
        korvan_status status = KORVAN_OK;
    };
    std::vector<Result> results(n);
    WithoutGil([&] {
        ForRuns(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                Result& r = results[i];
                r.status = convert(m.codepage, m.batch.Text(i), m.batch.Length(i), &r.units, &r.length);
            }
        });
    });
    PyObject* list = nullptr;
    const auto failed = std::find_if(results.begin(), results.end(), [](const Result& r) { return r.status; });
    if (failed != results.end()) {
        StatusError(failed->status, m.codepage);
    } else {
        list = MakeList(n, [&](std::size_t i) { return FromUnits(results[i].units, results[i].length); });
    }
    for (const Result& r : results) korvan_free(r.units);
    return list;
}

PyObject* EnTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertMany("entext_many", korvan_entext16, args, nargs, kwnames);
}

PyObject* DeTextMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return ConvertMany("detext_many", korvan_detext16, args, nargs, kwnames);
}

// --- The rest ------------------------------------------------------------------------------

PyObject* Version(PyObject*, PyObject*) {
    return PyUnicode_FromString(korvan_version());
}

PyObject* CodePages(PyObject*, PyObject*) {
    std::vector<unsigned> pages(korvan_codepages(nullptr, 0));
    pages.resize(korvan_codepages(pages.data(), pages.size()));
    PyObject* list = PyList_New(0);
    for (const unsigned p : pages) {
        PyObject* number = PyLong_FromUnsignedLong(p);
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
    if (!CodePageArg(codepage, number)) return nullptr;
    if (number == 0 && (number = korvan_default_codepage()) == 0) return StatusError(KORVAN_E_CODEPAGE, 0), nullptr;
    return PyLong_FromUnsignedLong(number);
}

// Memory that runs out in the C++ code raises MemoryError instead of ending the process.
template <PyObject* (*F)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>
PyObject* Guarded(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        return F(self, args, nargs, kwnames);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::length_error&) {
        return PyErr_NoMemory();
    }
}

#define KORVAN_FASTCALL(f) \
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Guarded<f>)), METH_FASTCALL | METH_KEYWORDS

PyMethodDef kMethods[] = {
    {"entext", KORVAN_FASTCALL(EnText),
     "entext($module, /, text, codepage=None)\n--\n\n"
     "Base64 of the text's bytes in the ANSI code page, as KORVAN.URL's EnText gives it.\n\n"
     "Each UTF-16 code unit of the text is one character: a character above U+FFFF is two\n"
     "code units and becomes two '?', and so does any character the code page cannot write.\n"
     "codepage is a Windows ANSI code page number (see codepages()); None is the process\n"
     "default, the KORVAN_CODEPAGE environment variable, else 936.\n\n"
     "Raises TypeError when text is not a str, ValueError for an unsupported code page."},
    {"detext", KORVAN_FASTCALL(DeText),
     "detext($module, /, text, codepage=None)\n--\n\n"
     "The text whose ANSI bytes the Base64 text encodes, as KORVAN.URL's DeText gives it.\n\n"
     "Malformed Base64 gives the empty or a best-effort text, never an error; the result\n"
     "may hold U+0000. codepage as for entext()."},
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
     "getpass_many($module, /, texts, codepage=None)\n--\n\n"
     "[getpass(t) for t in texts] for any iterable of str (a list, a pandas Series), computed\n"
     "on several threads with the GIL released. Raises TypeError naming the first item that\n"
     "is not a str."},
    {"entext_many", KORVAN_FASTCALL(EnTextMany),
     "entext_many($module, /, texts, codepage=None)\n--\n\n"
     "[entext(t) for t in texts], computed as getpass_many() computes."},
    {"detext_many", KORVAN_FASTCALL(DeTextMany),
     "detext_many($module, /, texts, codepage=None)\n--\n\n"
     "[detext(t) for t in texts], computed as getpass_many() computes."},
    {"version", Version, METH_NOARGS,
     "version($module, /)\n--\n\nThe component's version, as KORVAN.URL's Version gives it: \"1.0\"."},
    {"codepages", CodePages, METH_NOARGS,
     "codepages($module, /)\n--\n\nThe supported Windows ANSI code page numbers, ascending."},
    {"resolve_codepage", ResolveCodePage, METH_O,
     "resolve_codepage($module, codepage, /)\n--\n\n"
     "The number of a code page argument: None gives the process default's number.\n"
     "Raises as entext() does for a code page it refuses."},
    {nullptr, nullptr, 0, nullptr},
};

int AddVersion(PyObject* module) {
    return PyModule_AddStringConstant(module, "__version__", KORVAN_PACKAGE_VERSION);
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(AddVersion)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "korvan._korvan", "The compiled part of korvan, over the C interface.", 0, kMethods,
    kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__korvan(void) {
    return PyModuleDef_Init(&kModule);
}
