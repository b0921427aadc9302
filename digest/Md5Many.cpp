// GetPass of many texts at once. The digest of a short text is a chain of 64 dependent steps, each
// waiting for the one before, which leaves most of a core idle; the digests of independent texts
// side by side in vector lanes fill it. Each lane digests the caller's texts one after another:
// a lane whose text is done takes the next one, so texts of different lengths share the lanes.
// The two digests of hexadecimal digits that follow are one block each for every text, and are
// computed for a whole vector of texts at a time.
//
// Each processor family has its versions in one table, fastest first; the first one the running
// processor supports is used. The lanes are the compiler's generic vectors, four times the width
// of the machine's registers, so that four independent chains interleave in each step: a step's
// operations wait 2 cycles each for the one before, and four chains keep the vector units busy
// through that wait. The same code is built once for each instruction set.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__GNUC__)
// The vectors never cross a call: every function taking or giving one is inlined into a version.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "codec/Utf8.hpp"
#include "digest/Md5Steps.hpp"
#include "digest/Md5Detail.hpp"

namespace korvan::basMD5 {
namespace {

using detail::Digest;
using steps::State;

constexpr std::size_t kChunk = 1024;     // texts whose first digests are kept at a time
constexpr std::size_t kLaneChars = 512;  // a longer text is digested on its own
constexpr std::size_t kAhead = 16;       // texts between the one taken and the one asked for

using detail::WritePass;

void ManySingle(const TextView* texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    for (std::size_t i = 0; i < count; ++i) detail::GetPassInto(texts[i], codePage, results[i]);
}

// The UTF-16 of `bytes` in `wide`, or false where they are not UTF-8.
bool Decode(std::string_view bytes, std::vector<char16_t>& wide, TextView& text) {
    if (wide.size() < bytes.size()) wide.resize(bytes.size());
    std::size_t bad;
    const char16_t* end = DecodeUtf8Units(bytes, wide.data(), bad);
    text = TextView(wide.data(), static_cast<std::size_t>(end - wide.data()));
    return bad == std::string_view::npos;
}

void ManySingleUtf8(const std::string_view* texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    std::vector<char16_t> wide;
    for (std::size_t i = 0; i < count; ++i) {
        TextView text;
        if (Decode(texts[i], wide, text))
            detail::GetPassInto(text, codePage, results[i]);
        else
            results[i][0] = '\0';
    }
}

#if KORVAN_X86_DISPATCH

// Four registers' worth of lanes for each instruction set: 16 lanes in SSE2's, 32 in AVX2's, 64 in
// AVX-512's.
using V16 = std::uint32_t __attribute__((vector_size(64)));
using V32 = std::uint32_t __attribute__((vector_size(128)));
using V64 = std::uint32_t __attribute__((vector_size(256)));

#define KORVAN_AVX512_TARGET "avx512f,avx512bw,avx512vl"

// `yes` where `pick`, else `no`, by masks: the compilers make a branch of the plain choice of a
// pointer to load from, and the choice below is on a text's length, which a branch would guess
// wrong for half the texts.
template <class T>
KORVAN_INLINE const T* Choose(bool pick, const T* yes, const T* no) {
    const std::uintptr_t mask = std::uintptr_t{0} - static_cast<std::uintptr_t>(pick);
    return reinterpret_cast<const T*>((reinterpret_cast<std::uintptr_t>(yes) & mask) |
                                      (reinterpret_cast<std::uintptr_t>(no) & ~mask));
}

// The one block of an ASCII text of n < 56 characters, as the block's 16 words: its bytes, the
// 0x80 marker, the bit length. A character past the text is never read, and no step depends on
// the length but the masks: the lanes are filled without a branch on it. False, and nothing
// written, where a character is not ASCII (its code then comes from the code page).
struct AsciiByMasks512 {
    [[gnu::target(KORVAN_AVX512_TARGET)]] static bool Block(const char16_t* c, std::size_t n,
                                                                                    std::uint32_t* words) {
        const std::uint64_t in = (std::uint64_t{1} << n) - 1;
        const __m512i lo = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(in), c);
        const __m512i hi = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(in >> 32), c + 32);
        if (_mm512_test_epi16_mask(_mm512_or_si512(lo, hi), _mm512_set1_epi16(static_cast<short>(0xFF80))) != 0)
            return false;
        // packus packs each 128-bit quarter of the two into one, eight characters of each: the
        // permute puts the eight-byte groups back in order. (The masked forms, with every bit
        // set, are the plain ones without GCC's warning about their undefined inputs.)
        const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        __m512i block = _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(lo, hi));
        block = _mm512_mask_blend_epi8(std::uint64_t{1} << n, block, _mm512_set1_epi8(static_cast<char>(0x80)));
        block = _mm512_mask_blend_epi32(1 << 14, block, _mm512_set1_epi32(static_cast<int>(n << 3)));
        _mm512_store_si512(words, block);
        return true;
    }
};

struct AsciiByMasks512Bytes {
    [[gnu::target(KORVAN_AVX512_TARGET)]] static bool Block(const char* c, std::size_t n, std::uint32_t* words) {
        __m512i block = _mm512_maskz_loadu_epi8((std::uint64_t{1} << n) - 1, c);
        if (_mm512_movepi8_mask(block) != 0) return false;
        block = _mm512_mask_blend_epi8(std::uint64_t{1} << n, block, _mm512_set1_epi8(static_cast<char>(0x80)));
        block = _mm512_mask_blend_epi32(1 << 14, block, _mm512_set1_epi32(static_cast<int>(n << 3)));
        _mm512_store_si512(words, block);
        return true;
    }
};

struct AsciiByMasks256 {
    [[gnu::target("avx2")]] static bool Block(const char16_t* c, std::size_t n,
                                                                      std::uint32_t* words) {
        // The masked loads take pairs of characters; an odd last one is read on its own, from a
        // zero in its place when there is none.
        static constexpr char16_t kNone = 0;
        const __m256i pairs = _mm256_set1_epi32(static_cast<int>(n / 2));
        const __m256i at = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i v[4], any = _mm256_setzero_si256();
        for (int q = 0; q < 4; ++q) {
            const __m256i mask = _mm256_cmpgt_epi32(pairs, _mm256_add_epi32(at, _mm256_set1_epi32(8 * q)));
            v[q] = _mm256_maskload_epi32(reinterpret_cast<const int*>(c) + 8 * q, mask);
            any = _mm256_or_si256(any, v[q]);
        }
        const std::size_t odd = n & 1;
        const char16_t last = *Choose(odd != 0, c + (n - odd), &kNone);
        if (!_mm256_testz_si256(any, _mm256_set1_epi16(static_cast<short>(0xFF80))) || last >= 0x80) return false;
        // packus interleaves the two halves of each register: the permute puts them back in order.
        const __m256i b01 = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), 0xD8);
        const __m256i b23 = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[2], v[3]), 0xD8);
        // The odd character at byte n - 1 and the marker at byte n, put in by comparing each
        // byte's place (without an odd character, `last` is zero and adds nothing), then the bit
        // length as word 14: all in the registers, so that the lane's loads of the words take
        // them from the two stores whole.
        const __m256i place = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const __m256i here = _mm256_set1_epi8(static_cast<char>(n)), before = _mm256_set1_epi8(static_cast<char>(n - 1));
        const __m256i marker = _mm256_set1_epi8(static_cast<char>(0x80)), odd8 = _mm256_set1_epi8(static_cast<char>(last));
        const __m256i place2 = _mm256_add_epi8(place, _mm256_set1_epi8(32));
        const __m256i length = _mm256_set1_epi32(static_cast<int>(n << 3));
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), Put(b01, place, here, marker, before, odd8));
        _mm256_store_si256(reinterpret_cast<__m256i*>(words) + 1,
                           _mm256_blend_epi32(Put(b23, place2, here, marker, before, odd8), length, 1 << 6));
        return true;
    }
    // `b` with `marker` at the byte whose place is `here` and `odd` at the one at `before`.
    [[gnu::target("avx2")]] static __m256i Put(__m256i b, __m256i place, __m256i here, __m256i marker, __m256i before,
                                               __m256i odd) {
        b = _mm256_or_si256(b, _mm256_and_si256(_mm256_cmpeq_epi8(place, here), marker));
        return _mm256_or_si256(b, _mm256_and_si256(_mm256_cmpeq_epi8(place, before), odd));
    }
};

struct AsciiByMasks256Bytes {
    [[gnu::target("avx2")]] static bool Block(const char* c, std::size_t n, std::uint32_t* words) {
        // The masked loads take four bytes at a time; the last n % 4 are read on their own, each
        // from a zero in its place when there is none.
        static constexpr char kNone = 0;
        const std::size_t whole = n / 4 * 4, rest = n % 4;
        const __m256i fours = _mm256_set1_epi32(static_cast<int>(n / 4));
        const __m256i at = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i lo = _mm256_maskload_epi32(reinterpret_cast<const int*>(c), _mm256_cmpgt_epi32(fours, at));
        const __m256i hi = _mm256_maskload_epi32(reinterpret_cast<const int*>(c) + 8,
                                                 _mm256_cmpgt_epi32(fours, _mm256_add_epi32(at, _mm256_set1_epi32(8))));
        std::uint32_t tail = 0;
        for (std::size_t i = 0; i < 3; ++i)
            tail |= std::uint32_t{static_cast<unsigned char>(*Choose(i < rest, c + whole + std::min(i, rest), &kNone))}
                    << (8 * i);
        if (_mm256_movemask_epi8(_mm256_or_si256(lo, hi)) != 0 || (tail & 0x808080u) != 0) return false;
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(words) + 1, hi);
        // n < 56: the word of the rest is below word 14, and the marker's byte follows it.
        words[n / 4] = tail | (0x80u << (8 * rest));
        words[14] = static_cast<std::uint32_t>(n << 3);
        return true;
    }
};

// No masked loads: the characters one at a time.
struct AsciiByLoop {
    static bool Block(const char16_t*, std::size_t, std::uint32_t*) { return false; }
    static bool Block(const char*, std::size_t, std::uint32_t*) { return false; }
};

template <class V>
constexpr std::size_t kLanes = sizeof(V) / sizeof(std::uint32_t);

template <class V>
KORVAN_INLINE V Load(const std::uint32_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
KORVAN_INLINE void Store(std::uint32_t* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// The texts of a batch: UTF-16 or UTF-8, one of the two set. A UTF-8 text is digested as its
// UTF-16 is: straight from its bytes where it is ASCII and of one block, else decoded first.
struct Texts {
    const TextView* wide;
    const std::string_view* bytes;
};

// The digests of the `count` texts into first[w][i], word w of text i; failed[i] set where text
// i is not UTF-8 (its digest then is of no text).
template <class V, class Ascii, class AsciiBytes>
KORVAN_INLINE void FirstDigests(Texts texts, std::size_t count, const CodePage& codePage,
                                std::uint32_t (*first)[kChunk], bool* failed) {
    constexpr std::size_t N = kLanes<V>;
    struct Lane {
        std::size_t text = 0, length = 0, block = 0, blocks = 0;  // idle while block == blocks
        bool written = false;  // its one block is in x already
    } lanes[N];
    AnsiCode codes[N][kLaneChars];
    alignas(64) std::uint32_t x[16][N];  // the block of each lane, word k of lane l at x[k][l]
    alignas(64) std::uint32_t s[4][N];   // the state of each lane between blocks
    const Digest initial = steps::Initial<std::uint32_t>();
    std::size_t next = 0, busy = 0;

    // Texts of one block are written straight into their lane's words when the code page has
    // a byte table; others go through their codes, a block each round.
    const std::uint32_t* table = codePage.ByteTable();
    const bool asciiIsItself = table != nullptr && codePage.AsciiIsItself();
    static constexpr char16_t kEmpty[1] = {};
    const auto direct = [&](TextView text, std::size_t l) {
        const std::size_t n = text.size();
        const char16_t* c = n != 0 ? text.data() : kEmpty;
        alignas(64) std::uint32_t words[16] = {};
        if (asciiIsItself && Ascii::Block(c, n, words)) {
            for (std::size_t k = 0; k < 16; ++k) x[k][l] = words[k];
            return;
        }
        std::size_t i = 0;
        if (asciiIsItself) {
            // ASCII, the bulk of most texts, is its own bytes: four characters make a word.
            std::uint64_t high = 0;
            for (; i + 4 <= n; i += 4) {
                std::uint64_t four;
                std::memcpy(&four, c + i, sizeof four);
                high |= four;
                four = (four | (four >> 8)) & 0x0000FFFF0000FFFFu;
                words[i / 4] = static_cast<std::uint32_t>(four | (four >> 16));
            }
            for (; i < n && c[i] < 0x80; ++i) words[i / 4] |= std::uint32_t{c[i]} << (8 * (i % 4));
            if ((high & 0xFF80FF80FF80FF80u) != 0) {
                i = 0;
                std::fill_n(words, 16, 0u);
            }
        }
        for (; i < n; ++i) {
            const auto code = static_cast<std::int32_t>(codepage::UnpackBytes(table[c[i]]));
            words[i / 4] |= static_cast<std::uint32_t>(code) << (8 * (i % 4));
        }
        words[n / 4] |= 0x80u << (8 * (n % 4));
        words[14] = static_cast<std::uint32_t>(n << 3);
        for (std::size_t k = 0; k < 16; ++k) x[k][l] = words[k];
    };
    static constexpr char kEmptyBytes[1] = {};
    std::vector<char16_t> wide;  // a UTF-8 text's UTF-16, while it is given its lane
    // Gives lane `l` the next text short enough for a lane; longer ones are digested on their own.
    const auto take = [&](std::size_t l) {
        for (; next < count; ++next) {
            // The characters of a text some lanes on are asked for now: the texts lie anywhere,
            // and a lane's filling otherwise waits for each text's first load.
            const std::size_t ahead = std::min(next + kAhead, count - 1);
            __builtin_prefetch(texts.bytes != nullptr ? static_cast<const void*>(texts.bytes[ahead].data())
                                                      : static_cast<const void*>(texts.wide[ahead].data()));
            TextView text;
            if (texts.bytes != nullptr) {
                const std::string_view bytes = texts.bytes[next];
                const std::size_t n = bytes.size();
                alignas(64) std::uint32_t words[16] = {};
                if (asciiIsItself && n < 56 && AsciiBytes::Block(n != 0 ? bytes.data() : kEmptyBytes, n, words)) {
                    for (std::size_t k = 0; k < 16; ++k) x[k][l] = words[k];
                    lanes[l] = {next++, n, 0, 1, true};
                    for (std::size_t w = 0; w < 4; ++w) s[w][l] = initial[w];
                    return true;
                }
                if (!Decode(bytes, wide, text)) {
                    failed[next] = true;
                    continue;
                }
            } else {
                text = texts.wide[next];
            }
            if (text.size() <= kLaneChars) {
                const bool one = table != nullptr && text.size() < 56;
                if (one)
                    direct(text, l);
                else
                    codePage.AnsiCodes(text, codes[l]);
                lanes[l] = {next++, text.size(), 0, detail::BlockCount(text.size()), one};
                for (std::size_t w = 0; w < 4; ++w) s[w][l] = initial[w];
                return true;
            }
            const Digest d = detail::Md5Words(text, codePage);
            for (std::size_t w = 0; w < 4; ++w) first[w][next] = d[w];
        }
        lanes[l] = {};
        return false;
    };

    for (std::size_t l = 0; l < N; ++l) busy += take(l);
    while (busy > 0) {
        for (std::size_t l = 0; l < N; ++l) {
            const Lane& lane = lanes[l];
            if (lane.block == lane.blocks || lane.written) continue;
            std::uint32_t words[16];
            detail::MessageBlock(codes[l], lane.length, lane.block, words);
            for (std::size_t k = 0; k < 16; ++k) x[k][l] = words[k];
        }
        State<V> st = {Load<V>(s[0]), Load<V>(s[1]), Load<V>(s[2]), Load<V>(s[3])};
        V block[16];
        for (std::size_t k = 0; k < 16; ++k) block[k] = Load<V>(x[k]);
        steps::Compress(st, block);
        for (std::size_t w = 0; w < 4; ++w) Store(s[w], st[w]);
        for (std::size_t l = 0; l < N; ++l) {
            Lane& lane = lanes[l];
            if (lane.block == lane.blocks || ++lane.block < lane.blocks) continue;
            for (std::size_t w = 0; w < 4; ++w) first[w][lane.text] = s[w][l];
            if (!take(l)) --busy;
        }
    }
}

// The values of texts [at, at + lanes) from their first digests.
template <class V>
KORVAN_INLINE void Passes(const std::uint32_t (*first)[kChunk], std::size_t at, char (*results)[33]) {
    constexpr std::size_t N = kLanes<V>;
    const State<V> d1 = {Load<V>(first[0] + at), Load<V>(first[1] + at), Load<V>(first[2] + at),
                         Load<V>(first[3] + at)};
    const State<V> d3 = steps::Chain(d1);
    alignas(64) std::uint32_t hex[8][N];
    for (std::size_t w = 0; w < 4; ++w) {
        Store(hex[2 * w], steps::HexWord(d3[w], true));
        Store(hex[2 * w + 1], steps::HexWord(d3[w] >> 16, true));
    }
    // The digits are bytes of the words, the first the lowest: as they lie in memory on x86.
    for (std::size_t l = 0; l < N; ++l) {
        for (std::size_t k = 0; k < 8; ++k) std::memcpy(results[l] + 4 * k, &hex[k][l], 4);
        results[l][32] = '\0';
    }
}

template <class V, class Ascii, class AsciiBytes>
KORVAN_INLINE void Many(Texts texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    constexpr std::size_t N = kLanes<V>;
    for (std::size_t base = 0; base < count; base += kChunk) {
        const std::size_t n = std::min(kChunk, count - base);
        if (n < N) {
            // Too few to fill the lanes: one at a time is faster.
            if (texts.bytes != nullptr)
                ManySingleUtf8(texts.bytes + base, n, codePage, results + base);
            else
                ManySingle(texts.wide + base, n, codePage, results + base);
            continue;
        }
        alignas(64) std::uint32_t first[4][kChunk];
        bool failed[kChunk] = {};
        const Texts chunk = {texts.wide != nullptr ? texts.wide + base : nullptr,
                             texts.bytes != nullptr ? texts.bytes + base : nullptr};
        FirstDigests<V, Ascii, AsciiBytes>(chunk, n, codePage, first, failed);
        std::size_t at = 0;
        for (; at + N <= n; at += N) Passes<V>(first, at, results + base + at);
        for (; at < n; ++at)
            WritePass(steps::Chain(Digest{first[0][at], first[1][at], first[2][at], first[3][at]}), results[base + at]);
        if (texts.bytes != nullptr)
            for (std::size_t i = 0; i < n; ++i)
                if (failed[i]) results[base + i][0] = '\0';
    }
}

[[gnu::target(KORVAN_AVX512_TARGET), gnu::flatten]] void ManyAvx512(Texts texts, std::size_t count,
                                                                 const CodePage& codePage, char (*results)[33]) {
    Many<V64, AsciiByMasks512, AsciiByMasks512Bytes>(texts, count, codePage, results);
}
[[gnu::target("avx2"), gnu::flatten]] void ManyAvx2(Texts texts, std::size_t count, const CodePage& codePage,
                                                    char (*results)[33]) {
    Many<V32, AsciiByMasks256, AsciiByMasks256Bytes>(texts, count, codePage, results);
}
[[gnu::flatten]] void ManySse2(Texts texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    Many<V16, AsciiByLoop, AsciiByLoop>(texts, count, codePage, results);
}

// Each version's two entries, UTF-16 and UTF-8, over the one body built for its instruction set.
using Body = void (*)(Texts, std::size_t, const CodePage&, char (*)[33]);
template <Body body>
void Utf16(const TextView* texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    body({texts, nullptr}, count, codePage, results);
}
template <Body body>
void Utf8(const std::string_view* texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    body({nullptr, texts}, count, codePage, results);
}

#endif

constexpr detail::ManyVersion kVersions[] = {
#if KORVAN_X86_DISPATCH
    {"avx512", simd::Isa::Avx512, {kLanes<V64>, Utf16<ManyAvx512>, Utf8<ManyAvx512>}},
    {"avx2", simd::Isa::Avx2, {kLanes<V32>, Utf16<ManyAvx2>, Utf8<ManyAvx2>}},
    {"sse2", simd::Isa::Sse2, {kLanes<V16>, Utf16<ManySse2>, Utf8<ManySse2>}},
#endif
    {"single", simd::Isa::Plain, {1, ManySingle, ManySingleUtf8}},
};

}  // namespace

std::span<const detail::ManyVersion> detail::ManyVersions() { return kVersions; }

void GetPassMany(const TextView* texts, std::size_t count, const CodePage& codePage, char (*results)[33]) {
    static const auto run = simd::Chosen(detail::ManyVersions()).run;
    run(texts, count, codePage, results);
}

void detail::GetPassManyUtf8(const std::string_view* texts, std::size_t count, const CodePage& codePage,
                             char (*results)[33]) {
    static const auto run = simd::Chosen(detail::ManyVersions()).runUtf8;
    run(texts, count, codePage, results);
}

}  // namespace korvan::basMD5
