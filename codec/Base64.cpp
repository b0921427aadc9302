// Base64 of byte strings, and the text-level operations around it.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/Simd.hpp"
#include "codec/basBase64.hpp"

namespace korvan::basBase64 {
namespace {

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

// Writes the 4 * ceil(n / 3) characters of the Base64 of `n` bytes to `out`.
template <class Char>
void Encode(const unsigned char* in, std::size_t n, Char* o) {
    const std::size_t full = n - n % 3;
    std::size_t i = 0;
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

// Decodes whole groups of the `n` characters at `in` to `o`, 16 characters at a time, while 16
// bytes can be stored at `o` within the `n / 4 * 3` of the result; gives how many characters
// were decoded. The scalar loops take the rest.
using DecodeGroups = std::size_t (*)(const unsigned char* in, std::size_t n, char* o);

std::size_t DecodeNone(const unsigned char*, std::size_t, char*) { return 0; }

#if KORVAN_X86_DISPATCH
// Each character's value by ranges, as kValues has it (63 outside the alphabet); then the four
// 6-bit values of each group joined with multiply-adds and its three bytes shuffled together.
// Whether each byte of `t` (a character minus its range's first) is at most `span`.
inline __m128i Within(__m128i t, char span) { return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t); }

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const unsigned char* in, std::size_t n, char* o) {
    const __m128i toBytes = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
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
#endif

DecodeGroups ChooseDecode() {
#if KORVAN_X86_DISPATCH
    if (__builtin_cpu_supports("ssse3")) return DecodeSsse3;
#endif
    return DecodeNone;
}

}  // namespace

ByteString EncodeBytes(ByteView bytes) {
    const std::size_t n = bytes.size();
    if (n < 1) return {};
    ByteString out((n + 2) / 3 * 4, '\0');
    Encode(reinterpret_cast<const unsigned char*>(bytes.data()), n, out.data());
    return out;
}

ByteString DecodeBytes(ByteView base64) {
    const std::size_t n = base64.size();
    if (n < 1 || n % 4 != 0) return {};
    const auto* in = reinterpret_cast<const unsigned char*>(base64.data());
    // r: how many characters of the last group are read (0: the group is a full one). The test
    // of the byte before the last comes second and wins.
    std::size_t r = 0;
    if (in[n - 1] == '=') r = 3;
    if (in[n - 2] == '=') r = 2;
    const std::size_t full = r == 0 ? n : n - 4;
    ByteString out(full / 4 * 3 + (r == 0 ? 0 : r - 1), '\0');
    char* o = out.data();
    static const DecodeGroups decode = ChooseDecode();
    std::size_t i = decode(in, full, o);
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
    if (r > 0) {
        // The tail's first r characters, completed with "A", decode to r - 1 bytes.
        unsigned char tail[4] = {'A', 'A', 'A', 'A'};
        for (std::size_t k = 0; k < r; ++k) tail[k] = in[full + k];
        const std::uint32_t v = Group(tail);
        o[0] = static_cast<char>(v);
        if (r == 3) o[1] = static_cast<char>(v >> 8);
    }
    return out;
}

Text EncodeText(TextView text, const CodePage& codePage) {
    // Every Base64 character is ASCII, which AnsiBytesToText turns into the same value: the
    // characters are written as code units at once, with no byte string in between.
    const ByteString bytes = TextToAnsiBytes(text, codePage);
    Text out((bytes.size() + 2) / 3 * 4, u'\0');
    Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

Text DecodeText(TextView text, const CodePage& codePage) {
    // The ANSI bytes are released before the text is built.
    const ByteString bytes = DecodeBytes(TextToAnsiBytes(text, codePage));
    return AnsiBytesToText(bytes, codePage);
}

}  // namespace korvan::basBase64
