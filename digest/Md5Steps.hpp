// The 64 steps of RFC 1321 over one block, and the lower/upper-case hexadecimal digits of a digest
// as message words, written once for a single word and for vectors of words alike: the same
// code runs the single-stream digest and the lanes of the batch.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#if defined(__GNUC__) || defined(__clang__)
#define KORVAN_INLINE [[gnu::always_inline]] inline
#else
#define KORVAN_INLINE inline
#endif

namespace korvan::basMD5::steps {

template <int S, class W>
KORVAN_INLINE W Rotl(W x) {
    return (x << S) | (x >> (32 - S));
}

// One step: a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s). The message word and the constant
// are added first, as they do not wait for b; each f is written so that the fewest operations
// wait for b, the value just computed: the step chain is what bounds the speed.
template <int S, class W>
KORVAN_INLINE void F(W& a, W b, W c, W d, W x, std::uint32_t t) {
    a += x + t;
    a += d ^ (b & (c ^ d));
    a = Rotl<S>(a) + b;
}
// G = (b & d) | (c & ~d); the two terms share no bit, so adding them gives the same, and the term
// without b can be added early.
template <int S, class W>
KORVAN_INLINE void G(W& a, W b, W c, W d, W x, std::uint32_t t) {
    a += x + t;
    a += c & ~d;
    a += b & d;
    a = Rotl<S>(a) + b;
}
template <int S, class W>
KORVAN_INLINE void H(W& a, W b, W c, W d, W x, std::uint32_t t) {
    a += x + t;
    a += b ^ (c ^ d);
    a = Rotl<S>(a) + b;
}
template <int S, class W>
KORVAN_INLINE void I(W& a, W b, W c, W d, W x, std::uint32_t t) {
    a += x + t;
    a += c ^ (b | ~d);
    a = Rotl<S>(a) + b;
}

// The digest state a, b, c, d, as words or as vectors of one word per lane.
template <class W>
using State = std::array<W, 4>;

// The 64 steps over the block X[0..15], added to `st`.
template <class W>
KORVAN_INLINE void Compress(State<W>& st, const W* X) {
    W a = st[0], b = st[1], c = st[2], d = st[3];
    F<7>(a, b, c, d, X[0], 0xd76aa478);
    F<12>(d, a, b, c, X[1], 0xe8c7b756);
    F<17>(c, d, a, b, X[2], 0x242070db);
    F<22>(b, c, d, a, X[3], 0xc1bdceee);
    F<7>(a, b, c, d, X[4], 0xf57c0faf);
    F<12>(d, a, b, c, X[5], 0x4787c62a);
    F<17>(c, d, a, b, X[6], 0xa8304613);
    F<22>(b, c, d, a, X[7], 0xfd469501);
    F<7>(a, b, c, d, X[8], 0x698098d8);
    F<12>(d, a, b, c, X[9], 0x8b44f7af);
    F<17>(c, d, a, b, X[10], 0xffff5bb1);
    F<22>(b, c, d, a, X[11], 0x895cd7be);
    F<7>(a, b, c, d, X[12], 0x6b901122);
    F<12>(d, a, b, c, X[13], 0xfd987193);
    F<17>(c, d, a, b, X[14], 0xa679438e);
    F<22>(b, c, d, a, X[15], 0x49b40821);
    G<5>(a, b, c, d, X[1], 0xf61e2562);
    G<9>(d, a, b, c, X[6], 0xc040b340);
    G<14>(c, d, a, b, X[11], 0x265e5a51);
    G<20>(b, c, d, a, X[0], 0xe9b6c7aa);
    G<5>(a, b, c, d, X[5], 0xd62f105d);
    G<9>(d, a, b, c, X[10], 0x02441453);
    G<14>(c, d, a, b, X[15], 0xd8a1e681);
    G<20>(b, c, d, a, X[4], 0xe7d3fbc8);
    G<5>(a, b, c, d, X[9], 0x21e1cde6);
    G<9>(d, a, b, c, X[14], 0xc33707d6);
    G<14>(c, d, a, b, X[3], 0xf4d50d87);
    G<20>(b, c, d, a, X[8], 0x455a14ed);
    G<5>(a, b, c, d, X[13], 0xa9e3e905);
    G<9>(d, a, b, c, X[2], 0xfcefa3f8);
    G<14>(c, d, a, b, X[7], 0x676f02d9);
    G<20>(b, c, d, a, X[12], 0x8d2a4c8a);
    H<4>(a, b, c, d, X[5], 0xfffa3942);
    H<11>(d, a, b, c, X[8], 0x8771f681);
    H<16>(c, d, a, b, X[11], 0x6d9d6122);
    H<23>(b, c, d, a, X[14], 0xfde5380c);
    H<4>(a, b, c, d, X[1], 0xa4beea44);
    H<11>(d, a, b, c, X[4], 0x4bdecfa9);
    H<16>(c, d, a, b, X[7], 0xf6bb4b60);
    H<23>(b, c, d, a, X[10], 0xbebfbc70);
    H<4>(a, b, c, d, X[13], 0x289b7ec6);
    H<11>(d, a, b, c, X[0], 0xeaa127fa);
    H<16>(c, d, a, b, X[3], 0xd4ef3085);
    H<23>(b, c, d, a, X[6], 0x04881d05);
    H<4>(a, b, c, d, X[9], 0xd9d4d039);
    H<11>(d, a, b, c, X[12], 0xe6db99e5);
    H<16>(c, d, a, b, X[15], 0x1fa27cf8);
    H<23>(b, c, d, a, X[2], 0xc4ac5665);
    I<6>(a, b, c, d, X[0], 0xf4292244);
    I<10>(d, a, b, c, X[7], 0x432aff97);
    I<15>(c, d, a, b, X[14], 0xab9423a7);
    I<21>(b, c, d, a, X[5], 0xfc93a039);
    I<6>(a, b, c, d, X[12], 0x655b59c3);
    I<10>(d, a, b, c, X[3], 0x8f0ccc92);
    I<15>(c, d, a, b, X[10], 0xffeff47d);
    I<21>(b, c, d, a, X[1], 0x85845dd1);
    I<6>(a, b, c, d, X[8], 0x6fa87e4f);
    I<10>(d, a, b, c, X[15], 0xfe2ce6e0);
    I<15>(c, d, a, b, X[6], 0xa3014314);
    I<21>(b, c, d, a, X[13], 0x4e0811a1);
    I<6>(a, b, c, d, X[4], 0xf7537e82);
    I<10>(d, a, b, c, X[11], 0xbd3af235);
    I<15>(c, d, a, b, X[2], 0x2ad7d2bb);
    I<21>(b, c, d, a, X[9], 0xeb86d391);
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

template <class W>
KORVAN_INLINE State<W> Initial() {
    return {W{} + 0x67452301u, W{} + 0xEFCDAB89u, W{} + 0x98BADCFEu, W{} + 0x10325476u};
}

// The four hexadecimal digits of the two low bytes of `v`, as one message word: each byte becomes
// two digits, high nibble first, and the first digit is the word's low byte. `upper` picks the
// case of the letters.
template <class W>
KORVAN_INLINE W HexWord(W v, bool upper) {
    const W nibbles = ((v >> 4) & 0xF) | ((v & 0xF) << 8) | (((v >> 12) & 0xF) << 16) | (((v >> 8) & 0xF) << 24);
    // '0' + n, and 39 more ('a' - '0' - 10) or 7 more ('A' - '0' - 10) where n is above 9; no
    // byte carries into the next.
    const W letters = ((nibbles + 0x06060606u) >> 4) & 0x01010101u;
    const W extra = upper ? (letters << 3) - letters : (letters << 5) + (letters << 3) - letters;
    return nibbles + 0x30303030u + extra;
}

// HexWord of one word from a table of the two digits of each byte, placed as the low or as the
// high half of the word: a byte's move, a load and an OR, about 8 cycles where the arithmetic
// takes 12. Between two digests of the chain the next one's steps wait on these digits.
struct HexDigits {
    std::uint32_t low[2][256], high[2][256];  // by case (0 lower, 1 upper), then byte
    constexpr HexDigits() : low(), high() {
        for (int upper = 0; upper < 2; ++upper)
            for (std::uint32_t b = 0; b < 256; ++b) {
                const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
                const std::uint32_t two = std::uint32_t(digits[b >> 4]) | std::uint32_t(digits[b & 15]) << 8;
                low[upper][b] = two;
                high[upper][b] = two << 16;
            }
    }
};
alignas(64) inline constexpr HexDigits kHexDigits{};

KORVAN_INLINE std::uint32_t HexWordOfTable(std::uint32_t v, bool upper) {
    return kHexDigits.low[upper][v & 0xFF] | kHexDigits.high[upper][(v >> 8) & 0xFF];
}

// The message block of the hexadecimal text of words [First, First + Count) of `st` in lower
// case, as the chain digests it: two message words per digest word, then the 0x80 marker and the
// bit length.
template <int First, int Count, class W>
KORVAN_INLINE std::array<W, 16> HexBlock(const State<W>& st) {
    std::array<W, 16> x{};
    for (int w = 0; w < Count; ++w) {
        const W v = st[static_cast<std::size_t>(First + w)];
        if constexpr (std::is_same_v<W, std::uint32_t>) {
            x[static_cast<std::size_t>(2 * w)] = HexWordOfTable(v, false);
            x[static_cast<std::size_t>(2 * w + 1)] = HexWordOfTable(v >> 16, false);
        } else {
            x[static_cast<std::size_t>(2 * w)] = HexWord(v, false);
            x[static_cast<std::size_t>(2 * w + 1)] = HexWord(v >> 16, false);
        }
    }
    x[2 * Count] = W{} + 0x80u;
    x[14] = W{} + static_cast<std::uint32_t>(8 * 8 * Count);
    return x;
}

// The rest of the chain after the digest of the caller's text: the digest of its 32 lower-case
// digits, then the digest of the 16 lower-case middle digits of that.
template <class W>
KORVAN_INLINE State<W> Chain(const State<W>& first) {
    const std::array<W, 16> x2 = HexBlock<0, 4>(first);
    State<W> second = Initial<W>();
    Compress(second, x2.data());
    const std::array<W, 16> x3 = HexBlock<1, 2>(second);
    State<W> third = Initial<W>();
    Compress(third, x3.data());
    return third;
}

}  // namespace korvan::basMD5::steps
