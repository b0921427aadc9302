// Base64 of byte strings, and the text-level operations around it.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/Base64Blocks.hpp"
#include "codec/Gather.hpp"
#include <korvan/codec/basBase64.hpp>

namespace korvan::basBase64 {
namespace {

using detail::DecodeBlocks;
using detail::EncodeBlocks;

// The alphabet's ANSI bytes are the alphabet itself on every supported code page (all of them
// map ASCII to itself), so they are a constant here rather than converted on each call.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool kLittle = std::endian::native == std::endian::little;

// The two characters of each 12-bit value, first character in the low half: one lookup per half
// group. One table per output width: bytes for EncodeBytes, code units for EncodeText.
template <class Pair, int Shift>
constexpr auto MakePairs() {
    std::array<Pair, 4096> t{};
    for (unsigned v = 0; v < 4096; ++v)
        t[v] = static_cast<Pair>(static_cast<unsigned char>(kAlphabet[v >> 6]) |
                                 (Pair{static_cast<unsigned char>(kAlphabet[v & 63])} << Shift));
    return t;
}
constexpr auto kBytePairs = MakePairs<std::uint16_t, 8>();
constexpr auto kUnitPairs = MakePairs<std::uint32_t, 16>();

// A byte's value is its position in the alphabet; a byte outside it has the value -1, which
// under the decoder's masks gives exactly the bits of 63.
constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(63);
    for (unsigned i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}();

// The decoded bytes of each character at each of the four places of a group, already in output
// order (first byte lowest): the OR of the four gives the group's three bytes.
constexpr auto kPlaced = [] {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const std::uint32_t v = kValues[c];
        t[0][c] = (v << 2) & 0xFF;
        t[1][c] = (v >> 4) | (((v << 4) & 0xFF) << 8);
        t[2][c] = ((v >> 2) << 8) | (((v << 6) & 0xFF) << 16);
        t[3][c] = v << 16;
    }
    return t;
}();

template <class Char>
inline void PutPair(Char* out, unsigned v) {
    if constexpr (sizeof(Char) == 1) {
        const std::uint16_t p = kBytePairs[v];
        out[0] = static_cast<Char>(p & 0xFF);
        out[1] = static_cast<Char>(p >> 8);
    } else {
        const std::uint32_t p = kUnitPairs[v];
        out[0] = static_cast<Char>(p & 0xFFFF);
        out[1] = static_cast<Char>(p >> 16);
    }
}

inline std::uint32_t Group(const unsigned char* in) {
    return kPlaced[0][in[0]] | kPlaced[1][in[1]] | kPlaced[2][in[2]] | kPlaced[3][in[3]];
}

inline std::uint64_t Load64(const unsigned char* in) {
    std::uint64_t x;
    std::memcpy(&x, in, sizeof x);
    return x;
}

inline std::uint64_t SwapBytes(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(x);
#else
    x = ((x & 0x00000000FFFFFFFFull) << 32) | (x >> 32);
    x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
    return ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
#endif
}

// ---- the plain loops: every processor, and the rest after the vector steps -----------------

// Writes the Base64 of the `n` bytes at `in` from byte `i` on (a multiple of three) to `o`.
template <class Char>
void EncodeRest(const unsigned char* in, std::size_t n, std::size_t i, Char* o) {
    const std::size_t full = n - n % 3;
    if constexpr (kLittle) {
        // Six bytes a round, from one eight-byte load (first byte most significant after the
        // swap); the last two loaded bytes belong to the next round.
        for (; i + 8 <= full; i += 6, o += 8) {
            const std::uint64_t x = SwapBytes(Load64(in + i));
            const auto v0 = static_cast<unsigned>(x >> 52), v1 = static_cast<unsigned>(x >> 40) & 0xFFF,
                       v2 = static_cast<unsigned>(x >> 28) & 0xFFF, v3 = static_cast<unsigned>(x >> 16) & 0xFFF;
            if constexpr (sizeof(Char) == 1) {
                const std::uint64_t chars = kBytePairs[v0] | (std::uint64_t{kBytePairs[v1]} << 16) |
                                            (std::uint64_t{kBytePairs[v2]} << 32) | (std::uint64_t{kBytePairs[v3]} << 48);
                std::memcpy(o, &chars, sizeof chars);
            } else {
                const std::uint64_t units[2] = {kUnitPairs[v0] | (std::uint64_t{kUnitPairs[v1]} << 32),
                                                kUnitPairs[v2] | (std::uint64_t{kUnitPairs[v3]} << 32)};
                std::memcpy(o, units, sizeof units);
            }
        }
    }
    for (; i < full; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        PutPair(o, v >> 12);
        PutPair(o + 2, v & 0xFFF);
    }
    if (n % 3 == 1) {
        PutPair(o, std::uint32_t{in[full]} << 4);
        o[2] = o[3] = static_cast<Char>('=');
    } else if (n % 3 == 2) {
        const std::uint32_t v = (std::uint32_t{in[full]} << 10) | (std::uint32_t{in[full + 1]} << 2);
        PutPair(o, v >> 6);
        o[2] = static_cast<Char>(static_cast<unsigned char>(kAlphabet[v & 63]));
        o[3] = static_cast<Char>('=');
    }
}

template <class Char>
std::size_t EncodeNone(const unsigned char*, std::size_t, Char*) { return 0; }
std::size_t DecodeNone(const unsigned char*, std::size_t, char*) { return 0; }

#if KORVAN_X86_DISPATCH
// ---- the vector steps ------------------------------------------------------------------------
//
// Encoding: the bytes d, e, f of each group are shuffled into a 32-bit lane as e, d, f, e, so
// that its low 16 bits hold d:e and its high 16 bits e:f. Of the four 6-bit values, the first
// and third sit at the top of those halves' bits 15-10 and 11-6, and a high multiply brings them
// down to bytes 0 and 2; the second and fourth sit at bits 9-4 and 5-0, and a low multiply
// lifts them to bytes 1 and 3. A value becomes its character by adding the offset of its range
// of the alphabet, picked by a byte shuffle of a 16-byte table.

// The range a value falls in, as the vector step finds it with a saturating subtract and a
// compare: 13 for 0-25, 0 for 26-51, 1 to 12 for 52-63.
constexpr unsigned EncodeRange(unsigned v) { return v >= 52 ? v - 51 : v < 26 ? 13 : 0; }

// Each range's character minus value.
constexpr auto kRangeOffsets = [] {
    std::array<std::int8_t, 16> t{};
    std::array<bool, 16> set{};
    for (unsigned v = 0; v < 64; ++v) {
        const int offset = static_cast<unsigned char>(kAlphabet[v]) - static_cast<int>(v);
        const unsigned range = EncodeRange(v);
        if (set[range] && t[range] != offset) throw "a range of values with more than one offset";
        t[range] = static_cast<std::int8_t>(offset);
        set[range] = true;
    }
    return t;
}();

// Decoding, AVX2, runs of the alphabet: a character is in the alphabet when the entries of its
// high nibble and of its low nibble in two 16-byte tables share no bit. High nibbles that make
// characters of the alphabet with the same low nibbles are one kind, with one bit; a low
// nibble's entry has the bits of the kinds it makes no character of the alphabet with. A
// character's value is the character plus an offset chosen by its high nibble, "/" taking the
// slot of the high nibble 1, which has no character of the alphabet.
struct DecodeTables {
    std::array<std::uint8_t, 16> low{}, high{};
    std::array<std::int8_t, 16> offsets{};
};

constexpr int ValueOf(unsigned c) {
    for (unsigned v = 0; v < 64; ++v)
        if (static_cast<unsigned char>(kAlphabet[v]) == c) return static_cast<int>(v);
    return -1;
}

constexpr unsigned OffsetSlot(unsigned c) { return (c >> 4) - (c == '/' ? 1 : 0); }

constexpr DecodeTables kDecodeTables = [] {
    DecodeTables t;
    std::array<std::uint16_t, 16> valid{};  // for each high nibble, its valid low nibbles
    std::array<bool, 16> set{};
    for (unsigned c = 0; c < 256; ++c) {
        const int v = ValueOf(c);
        if (v < 0) continue;
        valid[c >> 4] = static_cast<std::uint16_t>(valid[c >> 4] | 1u << (c & 15));
        const int offset = v - static_cast<int>(c);
        const unsigned slot = OffsetSlot(c);
        if (set[slot] && t.offsets[slot] != offset) throw "a slot with more than one offset";
        t.offsets[slot] = static_cast<std::int8_t>(offset);
        set[slot] = true;
    }
    std::array<std::uint16_t, 8> kinds{};
    unsigned count = 0;
    for (unsigned h = 0; h < 16; ++h) {
        unsigned k = 0;
        while (k < count && kinds[k] != valid[h]) ++k;
        if (k == count) {
            if (count == kinds.size()) throw "more kinds of high nibble than bits";
            kinds[count++] = valid[h];
        }
        t.high[h] = static_cast<std::uint8_t>(1u << k);
    }
    for (unsigned l = 0; l < 16; ++l)
        for (unsigned k = 0; k < count; ++k)
            if (!(kinds[k] >> l & 1)) t.low[l] = static_cast<std::uint8_t>(t.low[l] | 1u << k);
    return t;
}();

template <class Table>
inline __m128i Load16(const Table& t) {
    static_assert(sizeof t == 16);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
}

__attribute__((target("ssse3"))) inline __m128i Characters(__m128i groups) {
    const __m128i low = _mm_and_si128(groups, _mm_set1_epi32(0x0FC0FC00));
    const __m128i high = _mm_and_si128(groups, _mm_set1_epi32(0x003F03F0));
    const __m128i values = _mm_or_si128(_mm_mulhi_epu16(low, _mm_set1_epi32(0x04000040)),
                                        _mm_mullo_epi16(high, _mm_set1_epi32(0x01000010)));
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    return _mm_add_epi8(values, _mm_shuffle_epi8(Load16(kRangeOffsets), range));
}

__attribute__((target("avx2"))) inline __m256i Characters(__m256i groups) {
    const __m256i low = _mm256_and_si256(groups, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i high = _mm256_and_si256(groups, _mm256_set1_epi32(0x003F03F0));
    const __m256i values = _mm256_or_si256(_mm256_mulhi_epu16(low, _mm256_set1_epi32(0x04000040)),
                                           _mm256_mullo_epi16(high, _mm256_set1_epi32(0x01000010)));
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values), _mm256_set1_epi8(13)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Load16(kRangeOffsets)), range));
}

// The order e, d, f, e of each group's bytes, for the four groups of 12 bytes.
#define KORVAN_SPREAD 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10

template <class Char>
__attribute__((target("ssse3"))) std::size_t EncodeSsse3(const unsigned char* in, std::size_t n, Char* o) {
    const __m128i spread = _mm_setr_epi8(KORVAN_SPREAD);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 12, o += 16) {
        const __m128i groups = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        const __m128i chars = Characters(groups);
        if constexpr (sizeof(Char) == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chars);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(chars, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(chars, _mm_setzero_si128()));
        }
    }
    return i;
}

template <class Char>
__attribute__((target("avx2"))) std::size_t EncodeAvx2(const unsigned char* in, std::size_t n, Char* o) {
    const __m256i spread = _mm256_setr_epi8(KORVAN_SPREAD, KORVAN_SPREAD);
    std::size_t i = 0;
    // 12 bytes to each 128-bit half, from two loads of 16.
    for (; i + 28 <= n; i += 24, o += 32) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)), 1);
        const __m256i chars = Characters(_mm256_shuffle_epi8(bytes, spread));
        if constexpr (sizeof(Char) == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), chars);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(chars)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(chars, 1)));
        }
    }
    return i;
}
#undef KORVAN_SPREAD

// Decoding, SSSE3, every byte: each character's value by ranges, as kValues has it (63 outside
// the alphabet); then the four 6-bit values of each group joined with multiply-adds and its three
// bytes shuffled together. The AVX2 step joins them the same way.

// Whether each byte of `t` (a character minus its range's first) is at most `span`.
inline __m128i Within(__m128i t, char span) { return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t); }

// The three bytes of each group of a lane's four groups of values, to bytes 0-11 of the lane.
#define KORVAN_PACK 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const unsigned char* in, std::size_t n, char* o) {
    const __m128i toBytes = _mm_setr_epi8(KORVAN_PACK);
    std::size_t i = 0;
    for (; i + 24 <= n; i += 16, o += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i upper = _mm_sub_epi8(c, _mm_set1_epi8('A')), lower = _mm_sub_epi8(c, _mm_set1_epi8('a')),
                      digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
        const __m128i isUpper = Within(upper, 25), isLower = Within(lower, 25), isDigit = Within(digit, 9),
                      isPlus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
        const __m128i known = _mm_or_si128(_mm_or_si128(isUpper, isLower), _mm_or_si128(isDigit, isPlus));
        __m128i v = _mm_andnot_si128(known, _mm_set1_epi8(63));
        v = _mm_or_si128(v, _mm_and_si128(isUpper, upper));
        v = _mm_or_si128(v, _mm_and_si128(isLower, _mm_add_epi8(lower, _mm_set1_epi8(26))));
        v = _mm_or_si128(v, _mm_and_si128(isDigit, _mm_add_epi8(digit, _mm_set1_epi8(52))));
        v = _mm_or_si128(v, _mm_and_si128(isPlus, _mm_set1_epi8(62)));
        // 16-bit lanes of a * 64 + b, then 32-bit lanes of ab * 4096 + cd: a group's 24 bits.
        const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(groups, toBytes));
    }
    return i;
}

// Runs of the alphabet, 64 characters a step; it stops at the first step with any other byte.
__attribute__((target("avx2"))) std::size_t DecodeAvx2(const unsigned char* in, std::size_t n, char* o) {
    const __m256i low = _mm256_broadcastsi128_si256(Load16(kDecodeTables.low));
    const __m256i high = _mm256_broadcastsi128_si256(Load16(kDecodeTables.high));
    const __m256i offsets = _mm256_broadcastsi128_si256(Load16(kDecodeTables.offsets));
    const __m256i nibble = _mm256_set1_epi8(0x0F), slash = _mm256_set1_epi8('/');
    const __m256i toBytes = _mm256_setr_epi8(KORVAN_PACK, KORVAN_PACK);
    const __m256i joinHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    // 32 bytes stored for 24: the last 8 within the result, overwritten by the next store.
    for (; i + 76 <= n; i += 64, o += 48) {
        __m256i c[2], hi[2];
        __m256i outside = _mm256_setzero_si256();
        for (int k = 0; k < 2; ++k) {
            c[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32 * k));
            hi[k] = _mm256_and_si256(_mm256_srli_epi32(c[k], 4), nibble);
            outside = _mm256_or_si256(outside, _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(c[k], nibble)),
                                                                _mm256_shuffle_epi8(high, hi[k])));
        }
        if (!_mm256_testz_si256(outside, outside)) break;
        for (int k = 0; k < 2; ++k) {
            const __m256i v = _mm256_add_epi8(
                c[k], _mm256_shuffle_epi8(offsets, _mm256_add_epi8(hi[k], _mm256_cmpeq_epi8(c[k], slash))));
            const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
            const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 24 * k),
                                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, toBytes), joinHalves));
        }
    }
    return i;
}
#undef KORVAN_PACK

// ---- AVX-512 VBMI: 48 bytes to 64 characters a step, and back --------------------------------
//
// Encoding: a byte permute spreads each group d, e, f to a 32-bit lane as e, d, f, e (as above);
// a multishift then takes each of the four 6-bit values straight out of its bits (15-10, 9-4,
// 27-22 and 21-16 of the lane) to a byte of its own, and a second byte permute, which reads only
// a byte's low six bits, turns each value into its character from the 64 of the alphabet.
// Decoding: a two-table byte permute gives each character below 128 its value as kValues has it
// (63 outside the alphabet), a byte above 127 gets 63 too; so every byte is decoded as the plain
// rule decodes it, with no stop. The values are joined as in the SSSE3 step and a byte permute
// packs the 48 bytes together.
#define KORVAN_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The bytes e, d, f, e of each of the 16 groups of 48 bytes, lane by lane.
constexpr auto kVbmiSpread = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned g = 0; g < 16; ++g) {
        t[4 * g] = static_cast<std::uint8_t>(3 * g + 1);
        t[4 * g + 1] = static_cast<std::uint8_t>(3 * g);
        t[4 * g + 2] = static_cast<std::uint8_t>(3 * g + 2);
        t[4 * g + 3] = static_cast<std::uint8_t>(3 * g + 1);
    }
    return t;
}();

// The three bytes of each group, bytes 2, 1 and 0 of its 32-bit lane, to bytes 0-47.
constexpr auto kVbmiPack = [] {
    std::array<std::uint8_t, 64> t{};
    for (unsigned g = 0; g < 16; ++g)
        for (unsigned k = 0; k < 3; ++k) t[3 * g + k] = static_cast<std::uint8_t>(4 * g + 2 - k);
    return t;
}();

template <class Table>
KORVAN_VBMI inline __m512i Load64Bytes(const Table& t) {
    static_assert(sizeof t >= 64);
    return _mm512_loadu_si512(t.data());
}

// The unmasked byte permute, multishift and half extract go through their zero-masked forms with
// every lane kept: GCC 12's headers start the unmasked forms from an undefined register, which its
// -Wmaybe-uninitialized reports in every build. The instructions are the same.
constexpr __mmask64 kAllBytes = ~__mmask64{0};
KORVAN_VBMI inline __m512i PermuteBytes(__m512i index, __m512i bytes) {
    return _mm512_maskz_permutexvar_epi8(kAllBytes, index, bytes);
}
KORVAN_VBMI inline __m512i Multishift(__m512i shifts, __m512i bytes) {
    return _mm512_maskz_multishift_epi64_epi8(kAllBytes, shifts, bytes);
}

template <class Char>
KORVAN_VBMI std::size_t EncodeVbmi(const unsigned char* in, std::size_t n, Char* o) {
    const __m512i spread = Load64Bytes(kVbmiSpread);
    const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);  // 10, 4, 22, 16 in each half
    const __m512i alphabet = _mm512_loadu_si512(kAlphabet);
    constexpr __mmask64 k48 = (std::uint64_t{1} << 48) - 1;
    std::size_t i = 0;
    for (; i + 48 <= n; i += 48, o += 64) {
        const __m512i groups = PermuteBytes(spread, _mm512_maskz_loadu_epi8(k48, in + i));
        const __m512i chars = PermuteBytes(Multishift(shifts, groups), alphabet);
        if constexpr (sizeof(Char) == 1) {
            _mm512_storeu_si512(o, chars);
        } else {
            _mm512_storeu_si512(o, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, chars, 0)));
            _mm512_storeu_si512(o + 32, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, chars, 1)));
        }
    }
    return i;
}

KORVAN_VBMI std::size_t DecodeVbmi(const unsigned char* in, std::size_t n, char* o) {
    const __m512i low = _mm512_loadu_si512(kValues.data()), high = _mm512_loadu_si512(kValues.data() + 64);
    const __m512i outside = _mm512_set1_epi8(63);
    const __m512i pack = Load64Bytes(kVbmiPack);
    std::size_t i = 0;
    // 64 bytes stored for 48: the last 16 within the result, overwritten by the next store.
    for (; i + 88 <= n; i += 64, o += 48) {
        const __m512i c = _mm512_loadu_si512(in + i);
        const __m512i v = _mm512_mask_blend_epi8(_mm512_movepi8_mask(c), _mm512_permutex2var_epi8(low, c, high), outside);
        const __m512i pairs = _mm512_maddubs_epi16(v, _mm512_set1_epi32(0x01400140));
        const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
        _mm512_storeu_si512(o, PermuteBytes(pack, groups));
    }
    return i;
}
#undef KORVAN_VBMI
#endif

template <class Char>
void Encode(const EncodeBlocks& blocks, const unsigned char* in, std::size_t n, Char* o) {
    std::size_t i;
    if constexpr (sizeof(Char) == 1)
        i = blocks.bytes(in, n, o);
    else
        i = blocks.units(in, n, o);
    EncodeRest(in, n, i, o + i / 3 * 4);
}

// Decodes the `full` characters at `in` (a multiple of four), each group a whole one, to the
// `full / 4 * 3` bytes at `o`; gives their end.
char* DecodeGroups(DecodeBlocks blocks, const unsigned char* in, std::size_t full, char* o) {
    std::size_t i = blocks(in, full, o);
    o += i / 4 * 3;
    if constexpr (kLittle) {
        // Four bytes stored per group, the fourth overwritten by the next group; so the last
        // whole group is left to the three-byte loop.
        for (; i + 4 < full; i += 4, o += 3) {
            const std::uint32_t v = Group(in + i);
            std::memcpy(o, &v, 4);
        }
    }
    for (; i < full; i += 4, o += 3) {
        const std::uint32_t v = Group(in + i);
        o[0] = static_cast<char>(v);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v >> 16);
    }
    return o;
}

// A string of `size` characters, every one of them written by `write(data)`. Where the standard
// library has resize_and_overwrite (C++23), the buffer is handed to `write` unwritten: zeroing it
// first costs a second pass of stores over the whole result, which for 1 MiB of input no longer
// fits the core's cache (a quarter of EncodeBytes' time).
template <class String, class Write>
String Written(std::size_t size, Write write) {
    String s;
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(size, [&](typename String::value_type* data, std::size_t) {
        write(data);
        return size;
    });
#else
    s.resize(size);
    write(s.data());
#endif
    return s;
}

const EncodeBlocks& ChosenEncode() {
    static const EncodeBlocks blocks = detail::Chosen(detail::EncodeVersions());
    return blocks;
}

DecodeBlocks ChosenDecode() {
    static const DecodeBlocks blocks = detail::Chosen(detail::DecodeVersions());
    return blocks;
}

}  // namespace

namespace detail {

std::span<const Version<EncodeBlocks>> EncodeVersions() {
    static constexpr Version<EncodeBlocks> versions[] = {
#if KORVAN_X86_DISPATCH
        {"avx512vbmi", Isa::Avx512Vbmi, {EncodeVbmi<char>, EncodeVbmi<char16_t>}},
        {"avx2", Isa::Avx2, {EncodeAvx2<char>, EncodeAvx2<char16_t>}},
        {"ssse3", Isa::Ssse3, {EncodeSsse3<char>, EncodeSsse3<char16_t>}},
#endif
        {"plain", Isa::Plain, {EncodeNone<char>, EncodeNone<char16_t>}},
    };
    return versions;
}

std::span<const Version<DecodeBlocks>> DecodeVersions() {
    static constexpr Version<DecodeBlocks> versions[] = {
#if KORVAN_X86_DISPATCH
        {"avx512vbmi", Isa::Avx512Vbmi, DecodeVbmi},
        {"avx2", Isa::Avx2, DecodeAvx2},
        {"ssse3", Isa::Ssse3, DecodeSsse3},
#endif
        {"plain", Isa::Plain, DecodeNone},
    };
    return versions;
}

ByteString EncodeBytesWith(const EncodeBlocks& blocks, ByteView bytes) {
    const std::size_t n = bytes.size();
    if (n < 1) return {};
    return Written<ByteString>((n + 2) / 3 * 4, [&](char* out) {
        Encode(blocks, reinterpret_cast<const unsigned char*>(bytes.data()), n, out);
    });
}

Text EncodeUnitsWith(const EncodeBlocks& blocks, ByteView bytes) {
    return Written<Text>((bytes.size() + 2) / 3 * 4, [&](char16_t* out) {
        Encode(blocks, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    });
}

ByteString DecodeBytesWith(DecodeBlocks blocks, ByteView base64) {
    const std::size_t n = base64.size();
    if (n < 1 || n % 4 != 0) return {};
    const auto* in = reinterpret_cast<const unsigned char*>(base64.data());
    // r: how many characters of the last group are read (0: the group is a full one). The test
    // of the byte before the last comes second and wins.
    std::size_t r = 0;
    if (in[n - 1] == '=') r = 3;
    if (in[n - 2] == '=') r = 2;
    const std::size_t full = r == 0 ? n : n - 4;
    return Written<ByteString>(full / 4 * 3 + (r == 0 ? 0 : r - 1), [&](char* out) {
        char* o = DecodeGroups(blocks, in, full, out);
        if (r > 0) {
            // The tail's first r characters, completed with "A", decode to r - 1 bytes.
            unsigned char tail[4] = {'A', 'A', 'A', 'A'};
            for (std::size_t k = 0; k < r; ++k) tail[k] = in[full + k];
            const std::uint32_t v = Group(tail);
            o[0] = static_cast<char>(v);
            if (r == 3) o[1] = static_cast<char>(v >> 8);
        }
    });
}

}  // namespace detail

ByteString EncodeBytes(ByteView bytes) { return detail::EncodeBytesWith(ChosenEncode(), bytes); }

ByteString DecodeBytes(ByteView base64) { return detail::DecodeBytesWith(ChosenDecode(), base64); }

Text EncodeText(TextView text, const CodePage& codePage) {
    // Every Base64 character is ASCII, which AnsiBytesToText turns into the same value: the
    // characters are written as code units at once, with no byte string in between.
    return detail::EncodeUnitsWith(ChosenEncode(), TextToAnsiBytes(text, codePage));
}

Text DecodeText(TextView text, const CodePage& codePage) {
    // The ANSI bytes are released before the text is built.
    const ByteString bytes = DecodeBytes(TextToAnsiBytes(text, codePage));
    return AnsiBytesToText(bytes, codePage);
}

template <class Out>
void TextEncoder::EncodeFirst(std::size_t count, Out& base64) {
    const std::size_t at = base64.size();
    base64.resize(at + (count + 2) / 3 * 4);
    Encode(ChosenEncode(), reinterpret_cast<const unsigned char*>(bytes_.data()), count, base64.data() + at);
    bytes_.erase(0, count);
}

template <class Out>
void TextEncoder::PutInto(TextView piece, Out& base64) {
    detail::AppendAnsiBytes(piece, codePage_, bytes_);
    EncodeFirst(bytes_.size() - bytes_.size() % 3, base64);
}

void TextEncoder::Put(TextView piece, ByteString& base64) { PutInto(piece, base64); }
void TextEncoder::Put(TextView piece, Text& base64) { PutInto(piece, base64); }
void TextEncoder::Finish(ByteString& base64) { EncodeFirst(bytes_.size(), base64); }
void TextEncoder::Finish(Text& base64) { EncodeFirst(bytes_.size(), base64); }

void TextDecoder::Put(TextView piece, Text& text) {
    detail::AppendAnsiBytes(piece, codePage_, base64_);
    if (base64_.empty()) return;
    // Every group but the last begun, which may be the last of the whole text.
    const std::size_t groups = (base64_.size() - 1) / 4 * 4;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + groups / 4 * 3);
    DecodeGroups(ChosenDecode(), reinterpret_cast<const unsigned char*>(base64_.data()), groups, bytes_.data() + at);
    base64_.erase(0, groups);
    bytes_.erase(0, detail::AppendAnsiText(bytes_, false, codePage_, text));
}

bool TextDecoder::Finish(Text& text) {
    if (base64_.size() % 4 != 0) return false;
    bytes_ += DecodeBytes(base64_);  // the last group, by the rule of the last
    detail::AppendAnsiText(bytes_, true, codePage_, text);
    base64_.clear();
    bytes_.clear();
    return true;
}

}  // namespace korvan::basBase64
