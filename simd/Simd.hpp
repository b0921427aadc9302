// What the library uses of the processor's vector instructions (the codec and the digest's batch
// alike). SSE2 is there on every x86-64 processor and is used directly where the compiler targets
// it. Where the compiler can build SSSE3 and AVX2 code for functions of their own (GCC and clang
// on x86), such functions are chosen at run time by what the processor has.
//
// Each operation with such versions keeps them in one table, fastest first; the operation runs
// the first that the processor runs (within KORVAN_SIMD's limit), and the tests run every one of
// them.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KORVAN_X86_DISPATCH 1
#include <immintrin.h>
#else
#define KORVAN_X86_DISPATCH 0
#endif

namespace korvan::simd {

// What a version is built for, in order: a processor that runs one level runs those before it.
// Avx512Vbmi is Avx512 with the byte permutes and the multishift (VBMI) and the compress and expand
// of bytes and 16-bit lanes (VBMI2): Ice Lake, Zen 4 and later.
enum class Isa { Plain, Sse2, Ssse3, Avx2, Avx512, Avx512Vbmi };

// The highest level the operations may choose: KORVAN_SIMD names one ("plain", "sse2", "ssse3",
// "avx2", "avx512", "avx512vbmi"), so that one machine can run and measure each lower version; unset
// or any other value, no limit. The variable is read once, when the library is loaded; KORVAN.dll,
// which reads no settings, never reads it.
Isa Cap();

// Whether this processor runs code built for `isa`. (The compiler's checks of AVX2 and of the
// AVX-512 features include the system's saving of the wide registers: a feature whose registers
// the system does not save is reported missing.) The features are read first, so that the answer holds
// even when asked before the runtime's own constructors have run.
inline bool Runs(Isa isa) {
#if KORVAN_X86_DISPATCH
    __builtin_cpu_init();
#endif
    switch (isa) {
#if KORVAN_X86_DISPATCH
        case Isa::Avx512Vbmi:
            return Runs(Isa::Avx512) && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
        case Isa::Avx512:
            // F for 32-bit lanes, BW for bytes, VL for the narrower registers: what GCC's
            // "x86-64-v4" and every AVX-512 processor since Skylake-SP have.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
        case Isa::Avx2: return __builtin_cpu_supports("avx2");
        case Isa::Ssse3: return __builtin_cpu_supports("ssse3");
#endif
#if defined(__SSE2__)
        case Isa::Sse2: return true;  // built for every processor this build runs on
#endif
        case Isa::Plain: return true;
        default: return false;
    }
}

template <class Code>
struct Version {
    const char* name;
    Isa isa;
    Code code;
};

// The versions of `table` that this processor runs, in the table's order (the tests run each).
template <class Code>
std::vector<Version<Code>> Runnable(std::span<const Version<Code>> table) {
    std::vector<Version<Code>> runnable;
    for (const auto& v : table)
        if (Runs(v.isa)) runnable.push_back(v);
    return runnable;
}

// The version an operation uses: the first of `table` that this processor runs, within Cap().
template <class Code>
Version<Code> ChosenVersion(std::span<const Version<Code>> table) {
    const auto runnable = Runnable(table);
    for (const auto& v : runnable)
        if (v.isa <= Cap()) return v;
    return runnable.back();  // the plain version, which every table ends with
}

template <class Code>
Code Chosen(std::span<const Version<Code>> table) {
    return ChosenVersion(table).code;
}

}  // namespace korvan::simd
