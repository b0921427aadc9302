// Text <-> ANSI bytes, by the pairing rule of the component.
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/basBase64.hpp"

namespace korvan::basBase64 {
namespace {
constexpr std::size_t kChunk = 1024;  // characters or codes per adapter call
}

namespace {

// Writes the byte or bytes of `code` at `o`, the lead byte first, and gives the end. Two bytes are
// stored every time and the end moves by one or two, with no branch: the kinds alternate
// unpredictably in running text.
inline char* PutCode(AnsiCode code, char* o) {
    const unsigned v = static_cast<std::uint16_t>(code);  // a double-byte code is above 255
    const unsigned isPair = (v + 0xFF00) >> 16;
    // A pair as lead, trail; a single byte first, followed by a byte that the next one overwrites.
    const auto both = static_cast<std::uint16_t>((v >> (8 * isPair)) | (v << 8));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(o, &both, 2);
    } else {
        o[0] = static_cast<char>(both & 0xFF);
        o[1] = static_cast<char>(both >> 8);
    }
    return o + 1 + isPair;
}

}  // namespace

ByteString TextToAnsiBytes(TextView text, const CodePage& codePage) {
    ByteString bytes;
    // Room for two bytes a character, so that the bytes are never moved; what is not written is
    // never touched, and costs no memory but address space.
    bytes.reserve(2 * text.size());
    const AnsiCode* table = codePage.CodeTable();
    std::array<AnsiCode, kChunk> codes;
    char chunkBytes[2 * kChunk];
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const TextView chunk = text.substr(at, kChunk);
        char* o = chunkBytes;
        if (table) {
            for (char16_t c : chunk) o = PutCode(table[c], o);
        } else {
            // One adapter call per chunk, no allocation.
            codePage.AnsiCodes(chunk, codes.data());
            for (std::size_t i = 0; i < chunk.size(); ++i) o = PutCode(codes[i], o);
        }
        bytes.append(chunkBytes, o);
    }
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

// Bit i: byte i of the 64 is the second byte of a pair. A byte above 127 takes the next byte with
// it, so in a run of such bytes every second one, counted from the run's first, is a second byte,
// and so is the byte after a run of odd length. `carry` (0 or 1) says that the first byte is the
// second of a pair begun in the block before, and is set for the next block on return.
inline std::uint64_t SecondBytes(std::uint64_t high, std::uint64_t& carry) {
    constexpr std::uint64_t kEven = 0x5555555555555555u;
    high &= ~carry;
    const std::uint64_t follows = (high << 1) | carry;
    const std::uint64_t oddStarts = high & ~kEven & ~follows;
    std::uint64_t evenRuns;
    carry = __builtin_add_overflow(oddStarts, high, &evenRuns) ? 1 : 0;
    return (kEven ^ (evenRuns << 1)) & follows;
}

}  // namespace

Text AnsiBytesToText(ByteView bytes, const CodePage& codePage) {
    Text text;
    text.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const char16_t* table = codePage.CharTable();
    // Characters (through the table) or codes (for the adapter) gathered, and passed on by the
    // chunk.
    std::array<char16_t, kChunk + 64> chars;
    std::array<AnsiCode, kChunk + 64> codes;
    std::size_t k = 0, kc = 0;
    const auto flushChars = [&] {
        text.append(chars.data(), k);
        k = 0;
    };
    const auto flushCodes = [&] {
        flushChars();
        codePage.AppendCharsOfCodes(codes.data(), kc, text);
        kc = 0;
    };
    std::size_t i = 0;
    // Whole blocks of 64 bytes, while the byte after the block can still be read: where the codes
    // start is found for all 64 at once, with no branch per byte.
    std::uint64_t carry = 0;
    alignas(16) std::uint16_t blockCodes[64];
    for (; i + 64 < n; i += 64) {
        const std::uint64_t high = BlockCodes(b + i, blockCodes);
        const std::uint64_t starts = ~SecondBytes(high, carry);
        if (table) {
            // The character of every position is stored, and the end moves past it where a
            // code starts there: no branch on the kind of byte.
            bool rare = false;
            const std::size_t blockStart = k;
            for (unsigned j = 0; j < 64; ++j) {
                const char16_t c = table[blockCodes[j]];
                const auto isStart = static_cast<unsigned>((starts >> j) & 1);
                chars[k] = c;
                rare |= (c == CodePage::kNotOneChar) & (isStart != 0);
                k += isStart;
            }
            if (!rare) {
                if (k >= kChunk) flushChars();
                continue;
            }
            k = blockStart;  // a code of two characters: the block goes the long way
        }
        for (std::uint64_t keep = starts; keep != 0; keep &= keep - 1)
            codes[kc++] = static_cast<AnsiCode>(blockCodes[std::countr_zero(keep)]);
        if (table || kc >= kChunk) flushCodes();
    }
    // The rest one byte at a time; the pair test is the byte's value alone, and the last byte
    // has no partner.
    flushChars();
    for (i += static_cast<std::size_t>(carry); i < n;) {
        if (b[i] > 127 && i + 1 < n) {
            codes[kc++] = static_cast<AnsiCode>((b[i] << 8) | b[i + 1]);
            i += 2;
        } else {
            codes[kc++] = b[i];
            i += 1;
        }
    }
    flushCodes();
    return text;
}

}  // namespace korvan::basBase64
