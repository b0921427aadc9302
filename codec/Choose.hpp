// Moving chosen 16-bit lanes of a register to the front, for the codec's SIMD steps that keep only
// some of the values they computed at every position (the codes that start a pair, the code units
// that end a character). Internal to the codec.
#pragma once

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
#endif

}  // namespace korvan::basBase64::detail
