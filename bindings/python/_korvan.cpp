// korvan._korvan: the package's functions over the C interface. A str crosses as UTF-16 code
// units, each a character of the component's, so a character above U+FFFF is two of them and a
// lone surrogate one. It reads and makes strs in CPython's own layout (not the limited API): the
// bulk forms convert and write them on several threads with the GIL released, which the limited
// API's copying calls would leave to one thread with the GIL held.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <korvan/korvan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Texts at least this long are computed with the GIL released; shorter ones cost less than the
// release.
constexpr std::size_t kReleaseAt = 1 << 14;
// Bulk forms spread items over the processors in runs of at least this many.
constexpr std::size_t kItemsPerThread = 2048;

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

const char* TypeName(PyObject* o) {
    return Py_TYPE(o)->tp_name;
}

// A str whose characters can be read: a str made by an old API may keep them in another form.
bool ReadyStr(PyObject* o) {
    return PyUnicode_Check(o) && PyUnicode_READY(o) == 0;
}

bool RequireStr(PyObject* o, const char* what) {
    if (ReadyStr(o)) return true;
    if (PyErr_Occurred()) return false;
    PyErr_Format(PyExc_TypeError, "%s must be str, not %s", what, TypeName(o));
    return false;
}

// The ValueError for a code page the library refused, in the library's words; for 0, the process
// default's reason: the library read KORVAN_CODEPAGE once, when it was loaded, and the variable
// may have changed since.
void CodePageError(long long number) {
    const char* text = korvan_codepage_error(number);
    PyErr_SetString(PyExc_ValueError, text != nullptr ? text : korvan_status_text(KORVAN_E_CODEPAGE));
}

// None and 0 are 0, the process default; any other int must be a supported code page.
bool CodePageArg(PyObject* o, unsigned& number) {
    number = 0;
    if (o == nullptr || o == Py_None) return true;
    if (!PyLong_Check(o) || PyBool_Check(o)) {
        PyErr_Format(PyExc_TypeError, "codepage must be int or None, not %s", TypeName(o));
        return false;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (value == -1 && PyErr_Occurred()) return false;
    if (overflow != 0) {
        // Beyond the library's 64 bits: its sentence for a number it refuses, with this one in place
        // of the 0 that the sentence is asked for.
        const char* sentence = korvan_codepage_error_no_default(0);
        const char* after = std::strstr(sentence, " 0 ");
        if (after == nullptr) return PyErr_SetString(PyExc_ValueError, sentence), false;
        const std::string before(sentence, after);
        PyErr_Format(PyExc_ValueError, "%s %R%s", before.c_str(), o, after + 2);
        return false;
    }
    if (value == 0) return true;
    if (korvan_codepage_error(value) != nullptr) return CodePageError(value), false;
    number = static_cast<unsigned>(value);
    return true;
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

// A str's characters where CPython keeps them. Reading them needs no GIL while a reference is
// held: a str never changes once made.
struct StrView {
    int kind = PyUnicode_1BYTE_KIND;
    const void* data = nullptr;
    std::size_t length = 0;
};

StrView ViewOf(PyObject* str) {
    return {static_cast<int>(PyUnicode_KIND(str)), PyUnicode_DATA(str),
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
}

// How many UTF-16 code units the text is: above U+FFFF a surrogate pair, a lone surrogate itself.
std::size_t UnitCount(const StrView& s) {
    std::size_t count = s.length;
    if (s.kind == PyUnicode_4BYTE_KIND) {
        const auto* c = static_cast<const Py_UCS4*>(s.data);
        for (std::size_t i = 0; i < s.length; ++i) count += c[i] > 0xFFFF;
    }
    return count;
}

// Writes the text's UnitCount(s) code units to out.
void WriteUnits(const StrView& s, std::uint16_t* out) {
    if (s.kind == PyUnicode_1BYTE_KIND) {
        const auto* c = static_cast<const Py_UCS1*>(s.data);
        for (std::size_t i = 0; i < s.length; ++i) out[i] = c[i];
    } else if (s.kind == PyUnicode_2BYTE_KIND) {
        std::memcpy(out, s.data, s.length * 2);
    } else {
        const auto* c = static_cast<const Py_UCS4*>(s.data);
        for (std::size_t i = 0; i < s.length; ++i) {
            if (c[i] < 0x10000) {
                *out++ = static_cast<std::uint16_t>(c[i]);
            } else {
                *out++ = static_cast<std::uint16_t>(0xD800 + ((c[i] - 0x10000) >> 10));
                *out++ = static_cast<std::uint16_t>(0xDC00 + (c[i] & 0x3FF));
            }
        }
    }
}

// The text's UTF-16 code units. Short texts stay in the object's own buffer.
class Units {
public:
    explicit Units(const StrView& s) : length_(UnitCount(s)) {
        data_ = length_ <= std::size(small_) ? small_ : (large_.resize(length_), large_.data());
        WriteUnits(s, data_);
    }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    const std::uint16_t* data() const { return data_; }
    std::size_t size() const { return length_; }

private:
    std::uint16_t small_[256];
    std::vector<std::uint16_t> large_;
    std::size_t length_;
    std::uint16_t* data_;
};

// A str of UTF-16 code units; the library's results hold no surrogates.
PyObject* FromUnits(const std::uint16_t* units, std::size_t length) {
    return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units, static_cast<Py_ssize_t>(length));
}

// A str of 32 ASCII digits, to be written before anyone else sees it.
PyObject* NewPass() {
    return PyUnicode_New(32, 127);
}
void WritePass(PyObject* str, const char pass[33]) {
    std::memcpy(PyUnicode_1BYTE_DATA(str), pass, 32);
}

template <class F>
auto WithoutGil(F&& call) {
    struct Restore {
        PyThreadState* state;
        ~Restore() { PyEval_RestoreThread(state); }
    } restore{PyEval_SaveThread()};
    return call();
}

// Runs call with the GIL released when the text is long.
template <class F>
korvan_status Compute(std::size_t length, F&& call) {
    return length < kReleaseAt ? call() : WithoutGil(call);
}

// --- Single texts --------------------------------------------------------------------------

using Convert16 = korvan_status (*)(unsigned, const uint16_t*, size_t, uint16_t**, size_t*);

// The text argument and the code page, for the functions of one text.
bool ParseOne(const char* function, const char* const* names, Py_ssize_t count, PyObject* const* args,
              Py_ssize_t nargs, PyObject* kwnames, PyObject** values, unsigned& codepage) {
    if (!ParseArgs(function, args, nargs, kwnames, names, count, count - 1, values)) return false;
    for (Py_ssize_t i = 0; i + 1 < count; ++i)
        if (!RequireStr(values[i], names[i])) return false;
    return CodePageArg(values[count - 1], codepage);
}

PyObject* ConvertOne(const char* function, Convert16 convert, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
    static const char* const names[] = {"text", "codepage"};
    PyObject* a[2];
    unsigned codepage;
    if (!ParseOne(function, names, 2, args, nargs, kwnames, a, codepage)) return nullptr;
    const Units text(ViewOf(a[0]));
    std::uint16_t* result = nullptr;
    std::size_t length = 0;
    const korvan_status status =
        Compute(text.size(), [&] { return convert(codepage, text.data(), text.size(), &result, &length); });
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

// --- Bulk forms ----------------------------------------------------------------------------

// The items of an iterable, as one tuple: no other thread can change a tuple, so its strs can be
// read with the GIL released.
class Batch {
public:
    Batch() = default;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { Py_XDECREF(tuple_); }

    bool Gather(PyObject* iterable) {
        tuple_ = PySequence_Tuple(iterable);
        if (tuple_ == nullptr) return false;
        for (std::size_t i = 0; i < size(); ++i) {
            PyObject* item = PyTuple_GET_ITEM(tuple_, static_cast<Py_ssize_t>(i));
            if (!ReadyStr(item)) {
                if (PyErr_Occurred()) return false;
                PyErr_Format(PyExc_TypeError, "texts[%zu] must be str, not %s", i, TypeName(item));
                return false;
            }
        }
        return true;
    }

    std::size_t size() const { return tuple_ != nullptr ? static_cast<std::size_t>(PyTuple_GET_SIZE(tuple_)) : 0; }
    StrView operator[](std::size_t i) const { return ViewOf(PyTuple_GET_ITEM(tuple_, static_cast<Py_ssize_t>(i))); }

private:
    PyObject* tuple_ = nullptr;
};

// The processors this thread may run on.
unsigned Processors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// A batch of count items split into runs, one to a processor. Start(work) calls work(run, begin,
// end) for each run, each on a thread of its own started at once, so that the calling thread can
// do other work meanwhile; Finish() waits for them with the GIL released, and does itself a batch
// too small to share and any run whose thread could not be started. The number of runs is taken
// once, when the batch is made, and serves every Start: the processors this thread may use change
// whenever its affinity does (taskset -p, a cpuset, a processor going offline), and arrays indexed
// by run are sized from size().
class Runs {
public:
    using Work = std::function<void(std::size_t run, std::size_t begin, std::size_t end)>;

    explicit Runs(std::size_t count)
        : count_(count),
          runs_(count < 2 * kItemsPerThread ? 1 : std::min<std::size_t>(Processors(), count / kItemsPerThread)) {}
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;
    ~Runs() { Join(); }

    std::size_t size() const { return runs_; }

    void Start(Work work) {
        work_ = std::move(work);
        const std::size_t step = (count_ + runs_ - 1) / runs_;
        threads_.reserve(runs_);
        for (std::size_t run = 0; run < runs_; ++run) {
            const std::size_t begin = std::min(count_, run * step), end = std::min(count_, begin + step);
            if (runs_ > 1) {
                try {
                    threads_.emplace_back(work_, run, begin, end);
                    continue;
                } catch (const std::exception&) {
                }
            }
            pending_.push_back({run, begin, end});
        }
    }

    void Finish() {
        WithoutGil([&] {
            for (const auto& [run, begin, end] : pending_) work_(run, begin, end);
            pending_.clear();
            Join();
            return 0;
        });
    }

    void Run(Work work) {
        Start(std::move(work));
        Finish();
    }

private:
    struct Pending {
        std::size_t run, begin, end;
    };
    void Join() {
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    const std::size_t count_, runs_;
    Work work_;
    std::vector<std::thread> threads_;
    std::vector<Pending> pending_;
};

// Lets other Python threads in now and then during a long loop that needs the GIL.
void LetOthersRun(std::size_t i) {
    if ((i & 0xFFFF) == 0xFFFF) WithoutGil([] { return 0; });
}

bool ParseMany(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Batch& batch,
               unsigned& codepage) {
    static const char* const names[] = {"texts", "codepage"};
    PyObject* a[2];
    if (!ParseArgs(function, args, nargs, kwnames, names, 2, 1, a) || !CodePageArg(a[1], codepage)) return false;
    // The default is looked up once here, so that the runs meet no code page error.
    if (codepage == 0 && (codepage = korvan_default_codepage()) == 0) return StatusError(KORVAN_E_CODEPAGE, 0);
    return batch.Gather(a[0]);
}

// The first status that is not KORVAN_OK, or KORVAN_OK.
template <class Range, class Status>
korvan_status FirstFailure(const Range& results, Status status) {
    for (const auto& r : results)
        if (status(r) != KORVAN_OK) return status(r);
    return KORVAN_OK;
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

PyObject* GetPassMany(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Batch batch;
    unsigned codepage;
    if (!ParseMany("getpass_many", args, nargs, kwnames, batch, codepage)) return nullptr;
    const std::size_t n = batch.size();
    // Left unset: the runs write every byte, on their own processors.
    const std::unique_ptr<char[][33]> passes(new char[n][33]);
    Runs runs(n);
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

PyObject* ConvertMany(const char* function, Convert16 convert, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
    Batch batch;
    unsigned codepage;
    if (!ParseMany(function, args, nargs, kwnames, batch, codepage)) return nullptr;
    const std::size_t n = batch.size();
    // Each run keeps its results' code units in one buffer of its own.
    struct Result {
        std::size_t run = 0, offset = 0, length = 0;
        std::uint16_t max = 0;
        korvan_status status = KORVAN_OK;
    };
    std::vector<Result> results(n);
    Runs runs(n);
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
     "default: the KORVAN_CODEPAGE environment variable as it was when korvan was imported,\n"
     "else 936.\n\n"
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
     "The number of a code page argument: None and 0 give the process default's number.\n"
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
