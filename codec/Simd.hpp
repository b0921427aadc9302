// What the codec uses of the processor's vector instructions. SSE2 is there on every x86-64
// processor and is used directly where the compiler targets it. Where the compiler can build
// SSSE3 and AVX2 code for functions of their own (GCC and clang on x86), such functions are
// chosen at run time by what the processor has.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KORVAN_X86_DISPATCH 1
#include <immintrin.h>
#else
#define KORVAN_X86_DISPATCH 0
#endif
