#include "codec/Utf8.hpp"

#include "codec/Choose.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace korvan {

namespace {

using simd::Isa;
using simd::Version;
using detail::Utf8Blocks;

// Decodes the one character at b[i] (i < n) to `out`, moving both past it; false, moving neither,
// where the character is bad.
inline bool DecodeOne(const unsigned char* b, std::size_t n, std::size_t& i, char16_t*& out) {
    const unsigned c = b[i];
    if (c < 0x80) {
        *out++ = static_cast<char16_t>(c);
        ++i;
        return true;
    }
    std::size_t len;
    char32_t cp, min;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return false;
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(cp);
    }
    i += len;
    return true;
}

// The plain loop, from b[i] to the end or the first bad byte.
char16_t* DecodeRest(const unsigned char* b, std::size_t n, std::size_t i, char16_t* out, std::size_t& bad) {
    while (i < n) {
        // Runs of ASCII, most of most texts, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t eight;
            std::memcpy(&eight, b + i, sizeof eight);
            if ((eight & 0x8080808080808080u) != 0) break;
            for (std::size_t k = 0; k < 8; ++k) out[k] = static_cast<char16_t>(b[i + k]);
            out += 8;
            i += 8;
        }
        if (i == n) break;
        if (!DecodeOne(b, n, i, out)) {
            bad = i;
            return out;
        }
    }
    return out;
}

std::size_t BlocksNone(const unsigned char*, std::size_t, std::size_t at, char16_t*&) { return at; }

// What the vector versions share. Within a window of W bytes starting at a character, bit j of
// each mask stands for byte j. A window is taken up to its last byte `p` (1 <= p < W) that begins
// a character, the characters before p being whole; they are valid exactly where
//  - no byte before p is C0, C1 or F0 and above (four-byte characters are left to the plain loop),
//  - the continuation bytes up to p are exactly those that the lead bytes before them claim (one
//    after C2-DF, two after E0-EF), so that none is missing or stray and p is no continuation,
//  - no E0 is followed by a byte below A0 (an overlong form) and no ED by one from A0 (a
//    surrogate).
// Where some byte up to p breaks a rule, the window is taken only up to the last character that
// begins before the first such byte, and the plain loop goes on from there: it decodes or refuses
// the next character as it would have without the window.
//
// Gives how many bytes of the window to take (0: none), from the masks of the continuation bytes,
// the lead bytes of two and of three bytes, the other bytes above 7F, and the bytes that follow
// an E0 or ED wrongly.
inline unsigned TakenBytes(std::uint64_t cont, std::uint64_t lead2, std::uint64_t lead3, std::uint64_t other,
                           std::uint64_t wrongAfter, unsigned window) {
    const std::uint64_t all = window == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << window) - 1;
    const std::uint64_t starts = ~cont & all & ~std::uint64_t{1};  // bytes 1 and on that begin a character
    if (starts == 0) return 0;
    unsigned p = 63 - static_cast<unsigned>(std::countl_zero(starts));
    const std::uint64_t claimed = (lead2 << 1) | (lead3 << 1) | (lead3 << 2);
    // The claims are checked up to p itself, the bytes' values only before it.
    const std::uint64_t upToP = (std::uint64_t{2} << p) - 1;  // bits 0 to p (all of them for p = 63)
    const std::uint64_t wrong = ((other | wrongAfter) & (upToP >> 1)) | ((claimed ^ cont) & upToP);
    if (wrong != 0) {
        const std::uint64_t before = starts & ((std::uint64_t{1} << std::countr_zero(wrong)) - 1);
        if (before == 0) return 0;
        p = 63 - static_cast<unsigned>(std::countl_zero(before));
    }
    return p;
}

// The bytes of the window that end a character, among the first `taken`: those followed by one
// that begins a character.
inline std::uint64_t Ends(std::uint64_t cont, unsigned taken) {
    return (~cont >> 1) & ((std::uint64_t{1} << taken) - 1);
}

#if KORVAN_X86_DISPATCH
#define KORVAN_AVX2 __attribute__((target("avx2")))
KORVAN_AVX2 inline std::uint64_t Bits(__m256i m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); }
// Where the signed bytes of `v` are below and above `c`.
KORVAN_AVX2 inline __m256i Below(__m256i v, int c) { return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(c)), v); }
KORVAN_AVX2 inline __m256i Above(__m256i v, int c) { return _mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(c))); }
KORVAN_AVX2 inline __m256i Bytes(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }

// 32 bytes a window. At every byte the code unit is computed as if a character ended there (an
// ASCII byte; the second of two; the third of three, the first two being the bytes one and two
// before), and those of the bytes that do end one are kept.
KORVAN_AVX2 std::size_t BlocksAvx2(const unsigned char* b, std::size_t n, std::size_t at, char16_t*& out) {
    using basBase64::detail::Choose;
    constexpr unsigned kWindow = 32;
    char16_t* o = out;
    while (at + kWindow <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at));
        const std::uint64_t high = Bits(v);
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
            o += kWindow;
            at += kWindow;
            continue;
        }
        // The bytes one and two before each (zero before the window's first): the unpacks and
        // shifts work within 128-bit halves, so the low half is brought beside the high one.
        const __m256i lowUp = _mm256_permute2x128_si256(v, v, 0x08);
        const __m256i prev1 = _mm256_alignr_epi8(v, lowUp, 15), prev2 = _mm256_alignr_epi8(v, lowUp, 14);
        // Signed bytes: continuation bytes are below -64 (C0), and so on.
        const __m256i contV = Below(v, -64);
        const std::uint64_t cont = Bits(contV);
        const std::uint64_t c0c1 = Bits(Below(v, -62)) & ~cont;
        const std::uint64_t fromE0 = Bits(Above(v, -33)) & high, fromF0 = Bits(Above(v, -17)) & high;
        const std::uint64_t lead2 = high & ~cont & ~c0c1 & ~fromE0, lead3 = fromE0 & ~fromF0;
        const std::uint64_t belowA0 = Bits(Below(v, -96));
        const std::uint64_t afterE0 = Bits(_mm256_cmpeq_epi8(prev1, Bytes(0xE0)));
        const std::uint64_t afterED = Bits(_mm256_cmpeq_epi8(prev1, Bytes(0xED)));
        const unsigned taken = TakenBytes(cont, lead2, lead3, c0c1 | fromF0,
                                          (afterE0 & belowA0) | (afterED & ~belowA0), kWindow);
        if (taken == 0) break;
        // The unit's low byte: the byte itself where it is ASCII, else its six bits under the two
        // low bits of the byte before. Its high byte: bits 2-5 of the byte before (bits 2-4 of a
        // lead byte of two, whose bit 5 is 0), under the four bits of the byte two before where
        // the byte before is a continuation byte. (The 16-bit shifts carry bits across bytes that
        // the masks then drop.)
        const __m256i low = _mm256_blendv_epi8(
            v,
            _mm256_or_si256(_mm256_and_si256(v, Bytes(0x3F)),
                            _mm256_and_si256(_mm256_slli_epi16(prev1, 6), Bytes(0xC0))),
            v);
        const __m256i third = _mm256_and_si256(Below(prev1, -64),
                                               _mm256_and_si256(_mm256_slli_epi16(prev2, 4), Bytes(0xF0)));
        const __m256i upper = _mm256_and_si256(
            Below(v, 0),
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(prev1, 2), Bytes(0x0F)), third));
        // Units of bytes 0-7 and 16-23, and of 8-15 and 24-31.
        const __m256i first = _mm256_unpacklo_epi8(low, upper), second = _mm256_unpackhi_epi8(low, upper);
        const auto ends = static_cast<std::uint32_t>(Ends(cont, taken));
        Choose(_mm256_castsi256_si128(first), ends & 0xFF, o);
        Choose(_mm256_castsi256_si128(second), (ends >> 8) & 0xFF, o);
        Choose(_mm256_extracti128_si256(first, 1), (ends >> 16) & 0xFF, o);
        Choose(_mm256_extracti128_si256(second, 1), ends >> 24, o);
        at += taken;
    }
    out = o;
    return at;
}
#undef KORVAN_AVX2

// The bytes one and two before each, for BlocksVbmi2's byte permutes.
struct BackIndices {
    alignas(64) std::uint8_t back[2][64];
    constexpr BackIndices() : back{} {
        for (unsigned j = 0; j < 64; ++j) {
            back[0][j] = static_cast<std::uint8_t>((j + 63) % 64);
            back[1][j] = static_cast<std::uint8_t>((j + 62) % 64);
        }
    }
};
constexpr BackIndices kBack;

KORVAN_VBMI2 inline __m512i Set(int c) { return _mm512_set1_epi8(static_cast<char>(c)); }

// 64 bytes a window, as BlocksAvx2; the bytes before come from a byte permute, and the units kept
// are moved together by a compress.
KORVAN_VBMI2 std::size_t BlocksVbmi2(const unsigned char* b, std::size_t n, std::size_t at, char16_t*& out) {
    constexpr unsigned kWindow = 64;
    char16_t* o = out;
    const __m512i back1 = _mm512_load_si512(kBack.back[0]), back2 = _mm512_load_si512(kBack.back[1]);
    while (at + kWindow <= n) {
        const __m512i v = _mm512_loadu_si512(b + at);
        const std::uint64_t high = _mm512_movepi8_mask(v);
        if (high == 0) {
            // The halves loaded again, which GCC 12 builds without its warnings on extracting them.
            _mm512_storeu_si512(o, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at))));
            _mm512_storeu_si512(o + 32, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at + 32))));
            o += kWindow;
            at += kWindow;
            continue;
        }
        const __m512i prev1 = _mm512_maskz_permutexvar_epi8(~std::uint64_t{1}, back1, v);
        const __m512i prev2 = _mm512_maskz_permutexvar_epi8(~std::uint64_t{3}, back2, v);
        const std::uint64_t cont = _mm512_cmplt_epi8_mask(v, Set(-64));
        const std::uint64_t c0c1 = _mm512_cmplt_epi8_mask(v, Set(-62)) & ~cont;
        const std::uint64_t fromE0 = _mm512_cmpgt_epi8_mask(v, Set(-33)) & high;
        const std::uint64_t fromF0 = _mm512_cmpgt_epi8_mask(v, Set(-17)) & high;
        const std::uint64_t lead2 = high & ~cont & ~c0c1 & ~fromE0, lead3 = fromE0 & ~fromF0;
        const std::uint64_t belowA0 = _mm512_cmplt_epi8_mask(v, Set(-96));
        const std::uint64_t afterE0 = _mm512_cmpeq_epi8_mask(prev1, Set(0xE0));
        const std::uint64_t afterED = _mm512_cmpeq_epi8_mask(prev1, Set(0xED));
        const unsigned taken = TakenBytes(cont, lead2, lead3, c0c1 | fromF0,
                                          (afterE0 & belowA0) | (afterED & ~belowA0), kWindow);
        if (taken == 0) break;
        const __m512i low = _mm512_mask_mov_epi8(
            v, high,
            _mm512_or_si512(_mm512_and_si512(v, Set(0x3F)), _mm512_and_si512(_mm512_slli_epi16(prev1, 6), Set(0xC0))));
        const __m512i third =
            _mm512_maskz_mov_epi8(_mm512_cmplt_epi8_mask(prev1, Set(-64)), _mm512_and_si512(_mm512_slli_epi16(prev2, 4), Set(0xF0)));
        const __m512i upper =
            _mm512_maskz_mov_epi8(high, _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(prev1, 2), Set(0x0F)), third));
        basBase64::detail::ChooseLanes(low, upper, Ends(cont, taken), o);
        at += taken;
    }
    out = o;
    return at;
}
#endif

// Past the last window: the plain loop decodes the rest.
constexpr std::size_t kLongestWindow = 64;

}  // namespace

namespace detail {

std::span<const Version<Utf8Blocks>> Utf8Versions() {
    static constexpr Version<Utf8Blocks> versions[] = {
#if KORVAN_X86_DISPATCH
        {"avx512vbmi", Isa::Avx512Vbmi, BlocksVbmi2},
        {"avx2", Isa::Avx2, BlocksAvx2},
#endif
        {"plain", Isa::Plain, BlocksNone},
    };
    return versions;
}

char16_t* DecodeUtf8UnitsWith(Utf8Blocks blocks, std::string_view bytes, char16_t* out, std::size_t& bad) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    bad = std::string_view::npos;
    std::size_t i = 0;
    if (n < kLongestWindow) return DecodeRest(b, n, i, out, bad);  // a password: no call for windows
    for (;;) {
        i = blocks(b, n, i, out);
        if (n - i < kLongestWindow) return DecodeRest(b, n, i, out, bad);
        // The character that stopped the windows, then windows again.
        if (!DecodeOne(b, n, i, out)) {
            bad = i;
            return out;
        }
    }
}

}  // namespace detail

char16_t* DecodeUtf8Units(std::string_view bytes, char16_t* out, std::size_t& bad) {
    static const Utf8Blocks blocks = simd::Chosen(detail::Utf8Versions());
    return detail::DecodeUtf8UnitsWith(blocks, bytes, out, bad);
}

std::size_t DecodeUtf8(std::string_view bytes, Text& out) {
    out.clear();
    // Pieces of up to 1024 bytes, decoded into a small buffer and appended a buffer at a time;
    // a piece ends at the start of a character (Utf8PieceEnd), so the pieces decode as the whole.
    char16_t buffer[1024];
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view rest = bytes.substr(at);
        const std::size_t n = Utf8PieceEnd(rest, std::size(buffer));
        std::size_t bad;
        out.append(buffer, DecodeUtf8Units(rest.substr(0, n), buffer, bad));
        if (bad != std::string_view::npos) return at + bad;
        at += n;
    }
    return std::string_view::npos;
}

std::size_t Utf8PieceEnd(std::string_view bytes, std::size_t size) {
    if (bytes.size() <= size) return bytes.size();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t back = 0; back < 4; ++back)
        if ((b[size - back] & 0xC0) != 0x80) return size - back;
    return size;
}

bool AppendUtf8(TextView text, std::string& out) {
    const std::size_t start = out.size();
    // A leading run of ASCII, all of most results, is one byte per code unit.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    out.resize(start + ascii);
    char* const front = out.data() + start;
    for (std::size_t i = 0; i < ascii; ++i) front[i] = static_cast<char>(text[i]);
    // The rest is gathered in a small buffer (room for one more character at its end) and
    // appended a buffer at a time.
    char buffer[2048 + 4];
    std::size_t used = 0;
    for (std::size_t i = ascii; i < text.size(); ++i) {
        if (used >= 2048) {
            out.append(buffer, used);
            used = 0;
        }
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                out.resize(start);
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        char* o = buffer + used;
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        used = static_cast<std::size_t>(o - buffer);
    }
    out.append(buffer, used);
    return true;
}

}  // namespace korvan
