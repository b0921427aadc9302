// Moving chosen 16-bit lanes of a register to the front, for the codec's SIMD steps that keep only
// some of the values they computed at every position (the codes that start a pair, the code units
// that end a character). Internal to the codec.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/Simd.hpp"

namespace korvan::basBase64::detail {

#if KORVAN_X86_DISPATCH
// Eight lanes at a time: a byte shuffle moves the chosen ones to the front, from a table of the
// 256 ways to choose among eight.
struct ChooseTable {
    alignas(16) std::uint8_t shuffle[256][16];
    std::uint8_t count[256];
    constexpr ChooseTable() : shuffle{}, count{} {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned n = 0;
            for (unsigned lane = 0; lane < 8; ++lane)
                if (m >> lane & 1) {
                    shuffle[m][2 * n] = static_cast<std::uint8_t>(2 * lane);
                    shuffle[m][2 * n + 1] = static_cast<std::uint8_t>(2 * lane + 1);
                    ++n;
                }
            for (unsigned rest = 2 * n; rest < 16; ++rest) shuffle[m][rest] = 0x80;  // zero
            count[m] = static_cast<std::uint8_t>(n);
        }
    }
};
inline constexpr ChooseTable kChoose;

// Writes at `out` the lanes of the eight of `v` that the bits of `m` choose, and moves `out` past
// them; all 16 bytes at `out` are written.
template <class Lane>
__attribute__((target("ssse3"))) inline void Choose(__m128i v, unsigned m, Lane*& out) {
    static_assert(sizeof(Lane) == 2);
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kChoose.shuffle[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    out += kChoose.count[m];
}

// The codec's functions for AVX-512 with VBMI and VBMI2 (simd::Isa::Avx512Vbmi).
#define KORVAN_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")))

// The permutes that set the lanes of two registers side by side, as lanes of twice the width,
// the first register's the low halves: of `Lanes` lanes a register, the first half's, and the
// second's (indices from `Lanes` take the second register).
template <class Index, unsigned Lanes>
struct SideBySide {
    alignas(64) Index half[2][Lanes];
    constexpr SideBySide() : half{} {
        for (unsigned h = 0; h < 2; ++h)
            for (unsigned j = 0; j < Lanes; ++j) half[h][j] = static_cast<Index>(Lanes / 2 * h + j / 2 + (j % 2 ? Lanes : 0));
    }
};
// Bytes as 16-bit lanes: lanes 0-31, and 32-63.
inline constexpr SideBySide<std::uint8_t, 64> kLaneIndices;

// Of the 64 16-bit lanes whose low bytes are `low` and high bytes `high`, writes at `out` those
// that the bits of `m` choose, in order, and moves `out` past them; up to 64 lanes at `out` are
// written, however few are chosen.
template <class Lane>
KORVAN_VBMI2 inline void ChooseLanes(__m512i low, __m512i high, std::uint64_t m, Lane*& out) {
    static_assert(sizeof(Lane) == 2);
    for (unsigned h = 0; h < 2; ++h) {
        const __m512i lanes = _mm512_permutex2var_epi8(low, _mm512_load_si512(kLaneIndices.half[h]), high);
        const auto chosen = static_cast<__mmask32>(m >> (32 * h));
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(chosen, lanes));
        out += std::popcount(static_cast<std::uint32_t>(chosen));
    }
}
#endif

}  // namespace korvan::basBase64::detail
