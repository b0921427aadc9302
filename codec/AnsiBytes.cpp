// Text <-> ANSI bytes, by the pairing rule of the component.
#include <array>
#include <bit>
#include <cstring>

#include "codec/Choose.hpp"
#include "codec/Gather.hpp"
#include "codec/Simd.hpp"
#include <korvan/codec/basBase64.hpp>

namespace korvan::basBase64 {
namespace {

constexpr std::size_t kChunk = 4096;  // characters or codes per adapter call

// Writes the one or two bytes packed as the code page's ByteTable packs them at `o`, and gives
// the end. Two bytes are stored every time and the end moves by one or two, with no branch: the
// kinds alternate unpredictably in running text. A single byte is followed by a byte that the
// next one overwrites.
inline char* PutBytes(std::uint32_t bytes, char* o) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto both = static_cast<std::uint16_t>(bytes);
        std::memcpy(o, &both, 2);
    } else {
        o[0] = static_cast<char>(bytes & 0xFF);
        o[1] = static_cast<char>((bytes >> 8) & 0xFF);
    }
    return o + (bytes >> 16);
}

// The bytes of the `n` code units at `c`, one lookup each. Four at a time, each placed by the
// counts of those before it, so that the end moves once for the four: moved after every unit,
// it chains each unit's store to the one before.
inline char* PutEach(const char16_t* c, std::size_t n, const std::uint32_t* table, char* o) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const std::uint32_t e0 = table[c[k]], e1 = table[c[k + 1]], e2 = table[c[k + 2]], e3 = table[c[k + 3]];
        const std::uint32_t at1 = e0 >> 16, at2 = at1 + (e1 >> 16), at3 = at2 + (e2 >> 16);
        PutBytes(e0, o);
        PutBytes(e1, o + at1);
        PutBytes(e2, o + at2);
        o = PutBytes(e3, o + at3);
    }
    for (; k < n; ++k) o = PutBytes(table[c[k]], o);
    return o;
}

// Eight code units a step, four to a 64-bit word.
char* PutAsciiPlain(const char16_t* c, std::size_t n, const std::uint32_t* table, char* o) {
    constexpr std::size_t kBlock = 8;
    for (; n >= kBlock; n -= kBlock, c += kBlock) {
        std::uint64_t four[2];
        std::memcpy(four, c, sizeof four);
        if (((four[0] | four[1]) & 0xFF80FF80FF80FF80u) == 0) {
            for (std::size_t k = 0; k < kBlock; ++k) o[k] = static_cast<char>(c[k]);
            o += kBlock;
        } else {
            o = PutEach(c, kBlock, table, o);
        }
    }
    return PutEach(c, n, table, o);
}

#if defined(__SSE2__)
// Sixteen code units a step. Adding 0x7F80 with saturation sets the top bit of a 16-bit lane
// exactly where the unit is 0x80 or above; the pack then cannot saturate.
char* PutAsciiSse2(const char16_t* c, std::size_t n, const std::uint32_t* table, char* o) {
    constexpr std::size_t kBlock = 16;
    const __m128i toTop = _mm_set1_epi16(0x7F80);
    for (; n >= kBlock; n -= kBlock, c += kBlock) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8));
        if ((_mm_movemask_epi8(_mm_adds_epu16(_mm_or_si128(a, b), toTop)) & 0xAAAA) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
            o += kBlock;
        } else {
            o = PutEach(c, kBlock, table, o);
        }
    }
    return PutEach(c, n, table, o);
}
#endif

#if KORVAN_X86_DISPATCH
// As PutAsciiSse2, 32 code units a step; the pack works within 128-bit halves, so its 64-bit
// quarters are put back in order.
__attribute__((target("avx2"))) char* PutAsciiAvx2(const char16_t* c, std::size_t n, const std::uint32_t* table,
                                                    char* o) {
    constexpr std::size_t kBlock = 32;
    const __m256i toTop = _mm256_set1_epi16(0x7F80);
    for (; n >= kBlock; n -= kBlock, c += kBlock) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16));
        const auto top = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu16(_mm256_or_si256(a, b), toTop)));
        if ((top & 0xAAAAAAAAu) == 0) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
            o += kBlock;
        } else {
            o = PutEach(c, kBlock, table, o);
        }
    }
    return PutEach(c, n, table, o);
}
#endif

}  // namespace

namespace detail {

std::span<const Version<PutAsciiBlocks>> PutAsciiVersions() {
    static constexpr Version<PutAsciiBlocks> versions[] = {
#if KORVAN_X86_DISPATCH
        {"avx2", Isa::Avx2, PutAsciiAvx2},
#endif
#if defined(__SSE2__)
        {"sse2", Isa::Sse2, PutAsciiSse2},
#endif
        {"plain", Isa::Plain, PutAsciiPlain},
    };
    return versions;
}

}  // namespace detail

namespace detail {

void AppendAnsiBytes(TextView text, const CodePage& codePage, ByteString& bytes) {
    // Room for two bytes a character, so that the bytes are never moved; what is not written is
    // never touched, and costs no memory but address space.
    bytes.reserve(bytes.size() + 2 * text.size());
    static const detail::PutAsciiBlocks putAscii = detail::Chosen(detail::PutAsciiVersions());
    const std::uint32_t* table = codePage.ByteTable();
    const bool asciiIsItself = table && codePage.AsciiIsItself();
    std::array<AnsiCode, kChunk> codes;
    char chunkBytes[2 * kChunk];
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const TextView chunk = text.substr(at, kChunk);
        char* o = chunkBytes;
        if (asciiIsItself) {
            o = putAscii(chunk.data(), chunk.size(), table, o);
        } else if (table) {
            o = PutEach(chunk.data(), chunk.size(), table, o);
        } else {
            // One adapter call per chunk, no allocation.
            codePage.AnsiCodes(chunk, codes.data());
            for (std::size_t i = 0; i < chunk.size(); ++i) o = PutBytes(codepage::PackBytes(codes[i]), o);
        }
        bytes.append(chunkBytes, o);
    }
}

}  // namespace detail

ByteString TextToAnsiBytes(TextView text, const CodePage& codePage) {
    ByteString bytes;
    detail::AppendAnsiBytes(text, codePage, bytes);
    return bytes;
}

namespace {

// For each of the 64 bytes at `p`, the code that begins there if a code begins there: the byte
// itself, or for a byte above 127 the pair of it and the byte after (p[64] is read). Gives the
// mask whose bit i says that byte i is above 127.
inline std::uint64_t BlockCodes(const unsigned char* p, std::uint16_t* codes) {
#if defined(__SSE2__)
    std::uint64_t high = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
        high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(first))} << (16 * k);
        for (int half = 0; half < 2; ++half) {
            // 16-bit lanes of first * 256 + next, and of first alone; the pair where first is
            // above 127, which is the lane's sign.
            const __m128i pair = half ? _mm_unpackhi_epi8(next, first) : _mm_unpacklo_epi8(next, first);
            const __m128i single = half ? _mm_unpackhi_epi8(first, zero) : _mm_unpacklo_epi8(first, zero);
            const __m128i isPair = _mm_srai_epi16(pair, 15);
            const __m128i code = _mm_or_si128(_mm_and_si128(isPair, pair), _mm_andnot_si128(isPair, single));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + 16 * k + 8 * half), code);
        }
    }
    return high;
#else
    std::uint64_t high = 0;
    for (int j = 0; j < 64; ++j) {
        const unsigned first = p[j], pair = (first << 8) | p[j + 1];
        high |= static_cast<std::uint64_t>(first >> 7) << j;
        codes[j] = static_cast<std::uint16_t>(first > 127 ? pair : first);
    }
    return high;
#endif
}

// `x`, kept in a general register. Where AVX-512 is on, the compiler would otherwise take the
// and-nots of a block's masks to the mask registers (kandn), moving the values there and back
// every block, which on AVX-512 VBMI2 cost AnsiBytesToText a quarter of its time.
inline std::uint64_t InGpr(std::uint64_t x) {
    asm("" : "+r"(x));
    return x;
}

// Bit i: byte i of the 64 is the second byte of a pair. A byte above 127 takes the next byte with
// it, so in a run of such bytes every second one, counted from the run's first, is a second byte,
// and so is the byte after a run of odd length. `carry` (0 or 1) says that the first byte is the
// second of a pair begun in the block before, and is set for the next block on return.
inline std::uint64_t SecondBytes(std::uint64_t high, std::uint64_t& carry) {
    constexpr std::uint64_t kEven = 0x5555555555555555u;
    high &= InGpr(~carry);
    const std::uint64_t follows = (high << 1) | carry;
    const std::uint64_t oddStarts = high & ~kEven & InGpr(~follows);
    std::uint64_t evenRuns;
    carry = __builtin_add_overflow(oddStarts, high, &evenRuns) ? 1 : 0;
    return (kEven ^ (evenRuns << 1)) & follows;
}

std::size_t GatherPlain(const unsigned char* b, std::size_t n, std::size_t at, std::uint64_t& carry, AnsiCode*& out,
                        const AnsiCode* end) {
    // `carry` and `out` are kept in locals while the loop runs: as far as the compiler knows, the
    // stores of codes could change them, and it would read both again after every store.
    std::uint64_t pending = carry;
    AnsiCode* o = out;
    alignas(16) std::uint16_t codes[64];
    for (; at + 64 < n && o + 72 <= end; at += 64) {
        const std::uint64_t high = BlockCodes(b + at, codes);
        for (std::uint64_t starts = ~SecondBytes(high, pending); starts != 0; starts &= starts - 1)
            *o++ = static_cast<AnsiCode>(codes[std::countr_zero(starts)]);
    }
    carry = pending;
    out = o;
    return at;
}

#if KORVAN_X86_DISPATCH
using detail::Choose;
using detail::ChooseLanes;

__attribute__((target("ssse3"))) std::size_t GatherSsse3(const unsigned char* b, std::size_t n, std::size_t at,
                                                          std::uint64_t& carry, AnsiCode*& out,
                                                          const AnsiCode* end) {
    std::uint64_t pending = carry;  // as in GatherPlain
    alignas(16) std::uint16_t codes[64];
    AnsiCode* o = out;
    for (; at + 64 < n && o + 72 <= end; at += 64) {
        const std::uint64_t high = BlockCodes(b + at, codes);
        const std::uint64_t starts = ~SecondBytes(high, pending);
        for (int g = 0; g < 8; ++g)
            Choose(_mm_load_si128(reinterpret_cast<const __m128i*>(codes + 8 * g)),
                   static_cast<unsigned>(starts >> (8 * g)) & 0xFF, o);
    }
    out = o;
    carry = pending;
    return at;
}

// As BlockCodes, 32 bytes to a step, and the codes chosen straight from the registers.
__attribute__((target("avx2"))) std::size_t GatherAvx2(const unsigned char* b, std::size_t n, std::size_t at,
                                                        std::uint64_t& carry, AnsiCode*& out,
                                                        const AnsiCode* end) {
    std::uint64_t pending = carry;  // as in GatherPlain
    const __m256i zero = _mm256_setzero_si256();
    AnsiCode* o = out;
    for (; at + 64 < n && o + 72 <= end; at += 64) {
        const unsigned char* p = b + at;
        const __m256i first[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
        const std::uint64_t high = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(first[0]))} |
                                   std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(first[1]))} << 32;
        const std::uint64_t starts = ~SecondBytes(high, pending);
        for (int k = 0; k < 2; ++k) {
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
            // The unpacks work within each 128-bit half: `low` holds the codes of bytes 0-7 and
            // 16-23 of the 32, `high` those of 8-15 and 24-31.
            __m256i code[2];
            for (int h = 0; h < 2; ++h) {
                const __m256i pair = h ? _mm256_unpackhi_epi8(next, first[k]) : _mm256_unpacklo_epi8(next, first[k]);
                const __m256i single = h ? _mm256_unpackhi_epi8(first[k], zero) : _mm256_unpacklo_epi8(first[k], zero);
                code[h] = _mm256_blendv_epi8(single, pair, _mm256_srai_epi16(pair, 15));
            }
            const auto bits = static_cast<std::uint32_t>(starts >> (32 * k));
            Choose(_mm256_castsi256_si128(code[0]), bits & 0xFF, o);
            Choose(_mm256_castsi256_si128(code[1]), (bits >> 8) & 0xFF, o);
            Choose(_mm256_extracti128_si256(code[0], 1), (bits >> 16) & 0xFF, o);
            Choose(_mm256_extracti128_si256(code[1], 1), bits >> 24, o);
        }
    }
    out = o;
    carry = pending;
    return at;
}

// 64 bytes to a step: the codes at every byte as 16-bit lanes, in order, from the byte and the
// one after, and those that start a code moved together by a compress.
KORVAN_VBMI2 std::size_t GatherVbmi2(const unsigned char* b, std::size_t n, std::size_t at, std::uint64_t& carry,
                                     AnsiCode*& out, const AnsiCode* end) {
    std::uint64_t pending = carry;  // as in GatherPlain
    AnsiCode* o = out;
    for (; at + 64 < n && o + 72 <= end; at += 64) {
        const __m512i first = _mm512_loadu_si512(b + at), next = _mm512_loadu_si512(b + at + 1);
        const std::uint64_t high = _mm512_movepi8_mask(first);
        const std::uint64_t starts = ~SecondBytes(high, pending);
        // A byte above 127 is the high byte of its code, the byte after the low one.
        ChooseLanes(_mm512_mask_blend_epi8(high, first, next), _mm512_maskz_mov_epi8(high, first), starts, o);
    }
    out = o;
    carry = pending;
    return at;
}

// The bytes 0 to 63.
struct ByteNumbers {
    alignas(64) std::uint8_t lane[64];
    constexpr ByteNumbers() : lane{} {
        for (unsigned j = 0; j < 64; ++j) lane[j] = static_cast<std::uint8_t>(j);
    }
};
inline constexpr ByteNumbers kByteNumbers;

// 16-bit lanes as 32-bit lanes: lanes 0-15, and 16-31.
inline constexpr detail::SideBySide<std::uint16_t, 32> kInterleave;

// As GatherVbmi2, with the first bytes of each block's codes written where their characters go,
// the bytes below 0x80 being their own characters; whether a block holds a pair of other than
// one character is seen for all 64 bytes at once. Each pair's code is noted with its place, and
// the pairs' characters are read in at the end, in one loop with no other branch (one load of
// the note, one of the character): reading the code back from where the character goes would
// wait on the store of the character beside it.
KORVAN_VBMI2 std::size_t CharsVbmi2(const unsigned char* b, std::size_t n, std::size_t at, std::uint64_t& carry,
                                    const PairTables& tables, char16_t*& out, const char16_t* end) {
    std::uint32_t pairs[detail::kCharBlocksRoom];  // each its place, which fits in 16 bits, and code
    std::uint32_t* p = pairs;
    std::uint64_t pending = carry;  // as in GatherPlain
    char16_t* const start = out;
    char16_t* o = out;
    const __m512i lanesOf[2] = {_mm512_load_si512(detail::kLaneIndices.half[0]),
                                _mm512_load_si512(detail::kLaneIndices.half[1])};
    const __m512i lanes = _mm512_load_si512(kByteNumbers.lane), zero = _mm512_setzero_si512();
    const __m512i interleave[2] = {_mm512_load_si512(kInterleave.half[0]), _mm512_load_si512(kInterleave.half[1])};
    // Whether each byte above 127 is a lead byte, by its low seven bits.
    const __m512i leadLow = _mm512_loadu_si512(tables.lead + 128), leadHigh = _mm512_loadu_si512(tables.lead + 192);
    for (; at + 64 < n && o + 64 <= end; at += 64) {
        const __m512i first = _mm512_loadu_si512(b + at), next = _mm512_loadu_si512(b + at + 1);
        const std::uint64_t high = _mm512_movepi8_mask(first);
        std::uint64_t after = pending;
        const std::uint64_t starts = ~SecondBytes(high, after);
        const __m512i lead = _mm512_permutex2var_epi8(leadLow, first, leadHigh);
        const std::uint64_t fine = _mm512_test_epi8_mask(lead, lead) & ~_mm512_testn_epi8_mask(next, next);
        const std::uint64_t leads = InGpr(high & starts);
        if ((leads & InGpr(~fine)) != 0) break;
        // The first bytes of the codes that start here, moved together, as 16-bit lanes: the
        // characters of the single bytes.
        const __m512i firsts = _mm512_maskz_compress_epi8(starts, first);
        _mm512_storeu_si512(o, _mm512_permutex2var_epi8(firsts, lanesOf[0], zero));
        _mm512_storeu_si512(o + 32, _mm512_permutex2var_epi8(firsts, lanesOf[1], zero));
        // The places of the pairs, no more than 32, as each takes two bytes, each with its code.
        const std::uint64_t paired = _mm512_movepi8_mask(firsts);
        const __m512i places = _mm512_add_epi16(
            _mm512_permutex2var_epi8(_mm512_maskz_compress_epi8(paired, lanes), lanesOf[0], zero),
            _mm512_set1_epi16(static_cast<short>(o - start)));
        const __m512i pairCodes = _mm512_permutex2var_epi8(_mm512_maskz_compress_epi8(leads, next), lanesOf[0],
                                                           _mm512_maskz_compress_epi8(leads, first));
        _mm512_storeu_si512(p, _mm512_permutex2var_epi16(places, interleave[0], pairCodes));
        _mm512_storeu_si512(p + 16, _mm512_permutex2var_epi16(places, interleave[1], pairCodes));
        p += std::popcount(leads);
        o += std::popcount(starts);
        pending = after;
    }
#pragma GCC unroll 4
    for (const std::uint32_t* q = pairs; q < p; ++q) start[*q & 0xFFFF] = tables.chars[*q >> 16];
    out = o;
    carry = pending;
    return at;
}
#endif

}  // namespace

namespace detail {

std::span<const Version<TextBlocks>> GatherVersions() {
    static constexpr Version<TextBlocks> versions[] = {
#if KORVAN_X86_DISPATCH
        {"avx512vbmi", Isa::Avx512Vbmi, {GatherVbmi2, CharsVbmi2}},
        {"avx2", Isa::Avx2, {GatherAvx2, nullptr}},
        {"ssse3", Isa::Ssse3, {GatherSsse3, nullptr}},
#endif
        {"plain", Isa::Plain, {GatherPlain, nullptr}},
    };
    return versions;
}

}  // namespace detail

namespace detail {

std::size_t AppendAnsiText(ByteView bytes, bool last, const CodePage& codePage, Text& text) {
    static const TextBlocks steps = Chosen(GatherVersions());
    return AppendAnsiTextWith(steps, bytes, last, codePage, text);
}

std::size_t AppendAnsiTextWith(const TextBlocks& steps, ByteView bytes, bool last, const CodePage& codePage,
                               Text& text) {
    text.reserve(text.size() + bytes.size());  // never more characters than bytes
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::array<AnsiCode, kChunk + 72> codes;
    AnsiCode* const end = codes.data() + codes.size();
    // Whole blocks of 64 bytes first: the codes that would start at each byte, and which bytes do
    // start one, are found for all 64 at once, with no branch per byte.
    std::uint64_t carry = 0;
    std::size_t i = 0;
    AnsiCode* o = codes.data();
    const PairTables* tables = steps.chars ? codePage.CharTables() : nullptr;
    if (tables) {
        // Their characters straight from the tables; a block with a pair of two characters goes
        // the long way on its own.
        std::array<char16_t, kCharBlocksRoom> chars;
        for (;;) {
            char16_t* c = chars.data();
            const std::size_t at = steps.chars(b, n, i, carry, *tables, c, chars.data() + chars.size());
            text.append(chars.data(), c);
            i = at;
            if (at + 64 >= n) break;
            if (c + 64 <= chars.data() + chars.size()) {
                i = steps.codes(b, at + 65, at, carry, o, end);
                codePage.AppendCharsOfCodes(codes.data(), static_cast<std::size_t>(o - codes.data()), text);
                o = codes.data();
            }
        }
    }
    for (;;) {
        const std::size_t at = steps.codes(b, n, i, carry, o, end);
        if (at == i) break;
        i = at;
        codePage.AppendCharsOfCodes(codes.data(), static_cast<std::size_t>(o - codes.data()), text);
        o = codes.data();
    }
    // The rest one byte at a time; the pair test is the byte's value alone, and the last byte
    // has no partner, unless more bytes follow.
    for (i += static_cast<std::size_t>(carry); i < n;) {
        if (b[i] > 127 && i + 1 < n) {
            *o++ = static_cast<AnsiCode>((b[i] << 8) | b[i + 1]);
            i += 2;
        } else if (b[i] > 127 && !last) {
            break;
        } else {
            *o++ = b[i];
            i += 1;
        }
    }
    codePage.AppendCharsOfCodes(codes.data(), static_cast<std::size_t>(o - codes.data()), text);
    return i;
}

}  // namespace detail

Text AnsiBytesToText(ByteView bytes, const CodePage& codePage) {
    Text text;
    detail::AppendAnsiText(bytes, true, codePage, text);
    return text;
}

}  // namespace korvan::basBase64
