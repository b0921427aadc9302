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

ByteString TextToAnsiBytes(TextView text, const CodePage& codePage) {
    ByteString bytes;
    bytes.reserve(text.size());
    // Codes are asked for a chunk at a time: one adapter call per chunk, no allocation.
    std::array<AnsiCode, kChunk> codes;
    char chunkBytes[2 * kChunk];
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const TextView chunk = text.substr(at, kChunk);
        codePage.AnsiCodes(chunk, codes.data());
        // One or two bytes per code without a branch: two bytes are stored each time, the high
        // byte first when there is one, and the pointer moves by one or two.
        char* o = chunkBytes;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const unsigned code = static_cast<std::uint16_t>(codes[i]);  // negative codes + 65536
            const unsigned shift = 8 * (code > 255);
            const unsigned first = (code >> shift) & 0xFF, second = code & 0xFF;
            if constexpr (std::endian::native == std::endian::little) {
                const auto both = static_cast<std::uint16_t>(first | (second << 8));
                std::memcpy(o, &both, 2);
            } else {
                o[0] = static_cast<char>(first);
                o[1] = static_cast<char>(second);
            }
            o += 1 + shift / 8;
        }
        bytes.append(chunkBytes, o);
    }
    return bytes;
}

namespace {

// Bit i: byte i of the 64 at `p` is above 127.
inline std::uint64_t HighBits(const unsigned char* p) {
#if defined(__SSE2__)
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
    }
    return m;
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] >> 7) << k;
    return m;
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
    std::array<AnsiCode, kChunk + 64> codes;
    std::size_t k = 0;
    std::size_t i = 0;
    // Whole blocks of 64 bytes, while the byte after the block can still be read: where the pairs
    // start is found for all 64 at once, with no branch per byte.
    std::uint64_t carry = 0;
    for (; i + 64 < n; i += 64) {
        const std::uint64_t high = HighBits(b + i);
        if ((high | carry) == 0) {
            for (std::size_t j = 0; j < 64; ++j) codes[k + j] = static_cast<AnsiCode>(b[i + j]);
            k += 64;
        } else {
            for (std::uint64_t keep = ~SecondBytes(high, carry); keep != 0; keep &= keep - 1) {
                const unsigned j = static_cast<unsigned>(std::countr_zero(keep));
                const unsigned first = b[i + j];
                const unsigned pair = (first << 8) | b[i + j + 1];
                // Chosen by a mask, not a branch: the two kinds alternate unpredictably.
                const unsigned isPair = 0u - static_cast<unsigned>((high >> j) & 1);
                codes[k++] = static_cast<AnsiCode>(first ^ ((first ^ pair) & isPair));
            }
        }
        if (k >= kChunk) {
            codePage.AppendCharsOfCodes(codes.data(), k, text);
            k = 0;
        }
    }
    // The rest one byte at a time; the pair test is the byte's value alone, and the last byte
    // has no partner.
    for (i += static_cast<std::size_t>(carry); i < n;) {
        if (b[i] > 127 && i + 1 < n) {
            codes[k++] = static_cast<AnsiCode>((b[i] << 8) | b[i + 1]);
            i += 2;
        } else {
            codes[k++] = b[i];
            i += 1;
        }
        if (k >= kChunk) {
            codePage.AppendCharsOfCodes(codes.data(), k, text);
            k = 0;
        }
    }
    codePage.AppendCharsOfCodes(codes.data(), k, text);
    return text;
}

}  // namespace korvan::basBase64
