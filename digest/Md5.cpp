#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "digest/Md5Detail.hpp"

namespace korvan::basMD5 {
namespace {

using detail::Digest;
constexpr Digest kInitial = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// One step: a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s). The message word and the constant
// are added first, as they do not wait for b; each f is written so that the fewest operations
// wait for b, the value just computed: the step chain is what bounds the speed.
template <int S>
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint32_t t) {
    a += x + t;
    a += d ^ (b & (c ^ d));
    a = Rotl(a, S) + b;
}
// G = (b & d) | (c & ~d); the two terms share no bit, so adding them gives the same, and the term
// without b can be added early.
template <int S>
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint32_t t) {
    a += x + t;
    a += c & ~d;
    a += b & d;
    a = Rotl(a, S) + b;
}
template <int S>
inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint32_t t) {
    a += x + t;
    a += b ^ (c ^ d);
    a = Rotl(a, S) + b;
}
template <int S>
inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint32_t t) {
    a += x + t;
    a += c ^ (b | ~d);
    a = Rotl(a, S) + b;
}

// The 64 steps of RFC 1321 over one block of 16 words.
void Compress(Digest& st, const std::uint32_t* X) {
    std::uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    StepF<7>(a, b, c, d, X[0], 0xd76aa478);
    StepF<12>(d, a, b, c, X[1], 0xe8c7b756);
    StepF<17>(c, d, a, b, X[2], 0x242070db);
    StepF<22>(b, c, d, a, X[3], 0xc1bdceee);
    StepF<7>(a, b, c, d, X[4], 0xf57c0faf);
    StepF<12>(d, a, b, c, X[5], 0x4787c62a);
    StepF<17>(c, d, a, b, X[6], 0xa8304613);
    StepF<22>(b, c, d, a, X[7], 0xfd469501);
    StepF<7>(a, b, c, d, X[8], 0x698098d8);
    StepF<12>(d, a, b, c, X[9], 0x8b44f7af);
    StepF<17>(c, d, a, b, X[10], 0xffff5bb1);
    StepF<22>(b, c, d, a, X[11], 0x895cd7be);
    StepF<7>(a, b, c, d, X[12], 0x6b901122);
    StepF<12>(d, a, b, c, X[13], 0xfd987193);
    StepF<17>(c, d, a, b, X[14], 0xa679438e);
    StepF<22>(b, c, d, a, X[15], 0x49b40821);
    StepG<5>(a, b, c, d, X[1], 0xf61e2562);
    StepG<9>(d, a, b, c, X[6], 0xc040b340);
    StepG<14>(c, d, a, b, X[11], 0x265e5a51);
    StepG<20>(b, c, d, a, X[0], 0xe9b6c7aa);
    StepG<5>(a, b, c, d, X[5], 0xd62f105d);
    StepG<9>(d, a, b, c, X[10], 0x02441453);
    StepG<14>(c, d, a, b, X[15], 0xd8a1e681);
    StepG<20>(b, c, d, a, X[4], 0xe7d3fbc8);
    StepG<5>(a, b, c, d, X[9], 0x21e1cde6);
    StepG<9>(d, a, b, c, X[14], 0xc33707d6);
    StepG<14>(c, d, a, b, X[3], 0xf4d50d87);
    StepG<20>(b, c, d, a, X[8], 0x455a14ed);
    StepG<5>(a, b, c, d, X[13], 0xa9e3e905);
    StepG<9>(d, a, b, c, X[2], 0xfcefa3f8);
    StepG<14>(c, d, a, b, X[7], 0x676f02d9);
    StepG<20>(b, c, d, a, X[12], 0x8d2a4c8a);
    StepH<4>(a, b, c, d, X[5], 0xfffa3942);
    StepH<11>(d, a, b, c, X[8], 0x8771f681);
    StepH<16>(c, d, a, b, X[11], 0x6d9d6122);
    StepH<23>(b, c, d, a, X[14], 0xfde5380c);
    StepH<4>(a, b, c, d, X[1], 0xa4beea44);
    StepH<11>(d, a, b, c, X[4], 0x4bdecfa9);
    StepH<16>(c, d, a, b, X[7], 0xf6bb4b60);
    StepH<23>(b, c, d, a, X[10], 0xbebfbc70);
    StepH<4>(a, b, c, d, X[13], 0x289b7ec6);
    StepH<11>(d, a, b, c, X[0], 0xeaa127fa);
    StepH<16>(c, d, a, b, X[3], 0xd4ef3085);
    StepH<23>(b, c, d, a, X[6], 0x04881d05);
    StepH<4>(a, b, c, d, X[9], 0xd9d4d039);
    StepH<11>(d, a, b, c, X[12], 0xe6db99e5);
    StepH<16>(c, d, a, b, X[15], 0x1fa27cf8);
    StepH<23>(b, c, d, a, X[2], 0xc4ac5665);
    StepI<6>(a, b, c, d, X[0], 0xf4292244);
    StepI<10>(d, a, b, c, X[7], 0x432aff97);
    StepI<15>(c, d, a, b, X[14], 0xab9423a7);
    StepI<21>(b, c, d, a, X[5], 0xfc93a039);
    StepI<6>(a, b, c, d, X[12], 0x655b59c3);
    StepI<10>(d, a, b, c, X[3], 0x8f0ccc92);
    StepI<15>(c, d, a, b, X[10], 0xffeff47d);
    StepI<21>(b, c, d, a, X[1], 0x85845dd1);
    StepI<6>(a, b, c, d, X[8], 0x6fa87e4f);
    StepI<10>(d, a, b, c, X[15], 0xfe2ce6e0);
    StepI<15>(c, d, a, b, X[6], 0xa3014314);
    StepI<21>(b, c, d, a, X[13], 0x4e0811a1);
    StepI<6>(a, b, c, d, X[4], 0xf7537e82);
    StepI<10>(d, a, b, c, X[11], 0xbd3af235);
    StepI<15>(c, d, a, b, X[2], 0x2ad7d2bb);
    StepI<21>(b, c, d, a, X[9], 0xeb86d391);
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

// ORs the codes of `count` characters, the first at a word boundary, into `words`. Each code is
// sign-extended to 32 bits and shifted to its byte position; bits beyond bit 31 are lost.
void PackCodes(const AnsiCode* codes, std::size_t count, std::uint32_t* words) {
    for (std::size_t i = 0; i < count; ++i)
        words[i / 4] |= static_cast<std::uint32_t>(static_cast<std::int32_t>(codes[i])) << (8 * (i % 4));
}

// The 16 words of a block of 64 message bytes, least significant byte first.
void LoadWords(const unsigned char* bytes, std::uint32_t* words) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words, bytes, 64);
    } else {
        for (int w = 0; w < 16; ++w, bytes += 4)
            words[w] = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
                       (std::uint32_t{bytes[3]} << 24);
    }
}

// The 16 words of 64 codes. Where all of them are single-byte, which is the common case, the
// words are the codes' bytes in RFC 1321 order.
void PackBlock(const AnsiCode* codes, std::uint32_t* words) {
    std::uint16_t high = 0;
    for (int i = 0; i < 64; ++i) high |= static_cast<std::uint16_t>(codes[i]);
    if ((high & 0xFF00) == 0) {
        unsigned char bytes[64];
        for (int i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(codes[i]);
        LoadWords(bytes, words);
        return;
    }
    std::fill_n(words, 16, 0u);
    PackCodes(codes, 64, words);
}

// The 0x80 marker after the last of `tailChars` characters, and the bit length in the last two
// words of `words`.
void PadTail(std::size_t tailChars, std::uint64_t length, std::uint32_t* words, std::size_t wordCount) {
    words[tailChars / 4] |= 0x80u << (8 * (tailChars % 4));
    words[wordCount - 2] = static_cast<std::uint32_t>(length << 3);
    words[wordCount - 1] = static_cast<std::uint32_t>(length >> 29);
}

// The last block or two of a message whose last `tail` characters are the single-byte `bytes`:
// those bytes, the marker and the bit length of all `length` characters.
void FinishBytes(Digest& st, const unsigned char* bytes, std::size_t tail, std::uint64_t length) {
    // Written straight into the words: a byte buffer read back as words would stall the loads.
    std::array<std::uint32_t, 32> words{};
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data(), bytes, tail);
    } else {
        for (std::size_t i = 0; i < tail; ++i) words[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    }
    const std::size_t wordCount = tail >= 56 ? 32 : 16;
    PadTail(tail, length, words.data(), wordCount);
    Compress(st, words.data());
    if (wordCount == 32) Compress(st, words.data() + 16);
}

// The same for the codes of the last `tail` characters, double-byte ones included.
void Finish(Digest& st, const AnsiCode* codes, std::size_t tail, std::uint64_t length) {
    std::uint16_t high = 0;
    for (std::size_t i = 0; i < tail; ++i) high |= static_cast<std::uint16_t>(codes[i]);
    if ((high & 0xFF00) == 0) {
        unsigned char bytes[64];
        for (std::size_t i = 0; i < tail; ++i) bytes[i] = static_cast<unsigned char>(codes[i]);
        FinishBytes(st, bytes, tail, length);
        return;
    }
    std::array<std::uint32_t, 32> last{};
    const std::size_t lastWords = tail >= 56 ? 32 : 16;
    PackCodes(codes, tail, last.data());
    PadTail(tail, length, last.data(), lastWords);
    Compress(st, last.data());
    if (lastWords == 32) Compress(st, last.data() + 16);
}

}  // namespace

namespace detail {

Digest Md5Words(TextView message, const CodePage& codePage) {
    Digest st = kInitial;
    constexpr std::size_t kChunk = 1024;  // characters converted per adapter call
    std::array<AnsiCode, kChunk> codes;
    std::array<std::uint32_t, 16> block;
    const std::size_t whole = message.size() - message.size() % 64;
    for (std::size_t at = 0; at < whole; at += kChunk) {
        const std::size_t n = std::min(kChunk, whole - at);
        codePage.AnsiCodes(message.substr(at, n), codes.data());
        for (std::size_t b = 0; b < n; b += 64) {
            PackBlock(codes.data() + b, block.data());
            Compress(st, block.data());
        }
    }
    const std::size_t tail = message.size() - whole;
    codePage.AnsiCodes(message.substr(whole), codes.data());
    Finish(st, codes.data(), tail, message.size());
    return st;
}

Digest Md5OfHex(const Digest& d, int first, int count) {
    // Each digest byte becomes two digits, high nibble first: two bytes give one message word.
    const auto hexWord = [](std::uint32_t two) {
        const std::uint32_t nibbles = ((two >> 4) & 0xF) | ((two & 0xF) << 8) | (((two >> 12) & 0xF) << 16) |
                                      (((two >> 8) & 0xF) << 24);
        // '0' + n, and 39 more ('a' - '0' - 10) where n is above 9; no byte carries into the next.
        return nibbles + 0x30303030u + (((nibbles + 0x06060606u) >> 4) & 0x01010101u) * 39;
    };
    std::array<std::uint32_t, 16> words{};
    for (int w = 0; w < count; ++w) {
        const std::uint32_t v = d[static_cast<std::size_t>(first + w)];
        words[static_cast<std::size_t>(2 * w)] = hexWord(v & 0xFFFF);
        words[static_cast<std::size_t>(2 * w + 1)] = hexWord(v >> 16);
    }
    const auto digits = static_cast<std::size_t>(8 * count);
    PadTail(digits, digits, words.data(), words.size());
    Digest st = kInitial;
    Compress(st, words.data());
    return st;
}

void WriteHex(const Digest& d, int first, int count, bool upper, char16_t* out) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int w = first; w < first + count; ++w)
        for (int byte = 0; byte < 4; ++byte) {
            const unsigned v = (d[static_cast<std::size_t>(w)] >> (8 * byte)) & 0xFF;
            *out++ = static_cast<char16_t>(digits[v >> 4]);
            *out++ = static_cast<char16_t>(digits[v & 15]);
        }
}

}  // namespace detail

Text Md5Hex(TextView message, int form, const CodePage& codePage) {
    if (form != 16 && form != 32) return {};
    const auto d = detail::Md5Words(message, codePage);
    Text out(static_cast<std::size_t>(form), u'0');
    if (form == 32)
        detail::WriteHex(d, 0, 4, true, out.data());
    else
        detail::WriteHex(d, 1, 2, false, out.data());
    return out;
}

Text GetPass(TextView text, const CodePage& codePage) {
    using namespace detail;
    // s1: the 32 digits of the caller's text, lower case; s2: the 16 middle digits of the digest
    // of s1, lower case; the result: the digest of s2, upper case. Only s1 sees the caller's
    // characters; s1 and s2 are ASCII digits, digested as they are written.
    const Digest d1 = Md5Words(text, codePage);
    const Digest d2 = Md5OfHex(d1, 0, 4);
    const Digest d3 = Md5OfHex(d2, 1, 2);
    Text result(32, u'0');
    WriteHex(d3, 0, 4, true, result.data());
    return result;
}

}  // namespace korvan::basMD5
