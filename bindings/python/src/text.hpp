// Texts between Python and the C interface. A str crosses as UTF-16 code units, each a character
// of the component's, so a character above U+FFFF is two of them and a lone surrogate one. The
// strs are read in CPython's own layout (not the limited API): the bulk forms hand the library's
// batch each str where it is held, to be read on the batch's threads with the GIL released, which
// the limited API's copying calls would leave to one thread with the GIL held.
//
// All of it is inline: every single call goes through these steps, and a call into another file
// for each would be a visible share of a call that takes under a hundred nanoseconds.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace korvan::python {

// Texts at least this long are computed with the GIL released; shorter ones cost less than the
// release.
inline constexpr std::size_t kReleaseAt = 1 << 14;

// A str whose characters can be read: a str made by an old API may keep them in another form.
inline bool ReadyStr(PyObject* o) {
    return PyUnicode_Check(o) && PyUnicode_READY(o) == 0;
}

// A str's characters where CPython keeps them. Reading them needs no GIL while a reference is
// held: a str never changes once made.
struct StrView {
    int kind = PyUnicode_1BYTE_KIND;
    const void* data = nullptr;
    std::size_t length = 0;
};

inline StrView ViewOf(PyObject* str) {
    return {static_cast<int>(PyUnicode_KIND(str)), PyUnicode_DATA(str),
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
}

// How many UTF-16 code units the text is: above U+FFFF a surrogate pair, a lone surrogate itself.
inline std::size_t UnitCount(const StrView& s) {
    std::size_t count = s.length;
    if (s.kind == PyUnicode_4BYTE_KIND) {
        const auto* c = static_cast<const Py_UCS4*>(s.data);
        for (std::size_t i = 0; i < s.length; ++i) count += c[i] > 0xFFFF;
    }
    return count;
}

// Writes the text's UnitCount(s) code units to out.
inline void WriteUnits(const StrView& s, std::uint16_t* out) {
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
inline PyObject* FromUnits(const std::uint16_t* units, std::size_t length) {
    return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units, static_cast<Py_ssize_t>(length));
}

// A str of 32 ASCII digits, to be written before anyone else sees it: the bulk form makes them
// with the GIL and has them written on other threads.
inline PyObject* NewPass() {
    return PyUnicode_New(32, 127);
}
inline void WritePass(PyObject* str, const char pass[33]) {
    std::memcpy(PyUnicode_1BYTE_DATA(str), pass, 32);
}

// call() with the GIL released, taken back however call() ends.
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
auto Compute(std::size_t length, F&& call) {
    return length < kReleaseAt ? call() : WithoutGil(call);
}

}  // namespace korvan::python
