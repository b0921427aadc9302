#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "digest/Md5Detail.hpp"
#include "digest/Md5Steps.hpp"

namespace korvan::basMD5 {
namespace {

using detail::Digest;
const Digest kInitial = steps::Initial<std::uint32_t>();

// The 64 steps over one block, added to `st`.
void Compress(Digest& st, const std::uint32_t* X) { steps::Compress(st, X); }

// ORs the codes of `count` characters, the first at a word boundary, into `words`. Each code is
// sign-extended to 32 bits and shifted to its byte position; bits beyond bit 31 are lost.
// A word's four codes are joined in a register first: ORing each code into the word in memory
// made every code wait for the store of the one before (five times OpenSSL's time on Chinese text).
inline std::uint32_t Extended(AnsiCode code) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(code)); }
void PackCodes(const AnsiCode* codes, std::size_t count, std::uint32_t* words) {
    const std::size_t whole = count / 4;
    for (std::size_t w = 0; w < whole; ++w, codes += 4)
        words[w] |= Extended(codes[0]) | Extended(codes[1]) << 8 | Extended(codes[2]) << 16 | Extended(codes[3]) << 24;
    for (std::size_t k = 0; k < count % 4; ++k) words[whole] |= Extended(codes[k]) << (8 * k);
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

// Writes into the zeroed `words` the last block or two of a message whose last `tail` characters
// have `codes`: those codes, the marker and the bit length of all `length` characters. Returns
// the number of words, 16 or 32.
std::size_t LastWords(const AnsiCode* codes, std::size_t tail, std::uint64_t length, std::uint32_t* words) {
    std::uint16_t high = 0;
    for (std::size_t i = 0; i < tail; ++i) high |= static_cast<std::uint16_t>(codes[i]);
    if ((high & 0xFF00) == 0 && std::endian::native == std::endian::little) {
        // Single-byte codes are their bytes, copied straight into the words: a byte buffer read
        // back as words would stall the loads.
        unsigned char bytes[64];
        for (std::size_t i = 0; i < tail; ++i) bytes[i] = static_cast<unsigned char>(codes[i]);
        std::memcpy(words, bytes, tail);
    } else {
        PackCodes(codes, tail, words);
    }
    const std::size_t wordCount = tail >= 56 ? 32 : 16;
    PadTail(tail, length, words, wordCount);
    return wordCount;
}

}  // namespace

namespace detail {

Digest Md5Words(TextView message, const CodePage& codePage) {
    TextDigest digest(codePage);
    digest.Put(message);
    return digest.Words();
}

std::size_t BlockCount(std::size_t length) { return (length + 8) / 64 + 1; }

void MessageBlock(const AnsiCode* codes, std::size_t length, std::size_t block, std::uint32_t* words) {
    const std::size_t whole = length / 64;
    if (block < whole) {
        PackBlock(codes + 64 * block, words);
        return;
    }
    std::array<std::uint32_t, 32> last{};
    LastWords(codes + 64 * whole, length - 64 * whole, length, last.data());
    std::memcpy(words, last.data() + 16 * (block - whole), 16 * sizeof *words);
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

void WritePass(const Digest& d, char* out) {
    for (std::size_t w = 0; w < 4; ++w)
        for (const std::uint32_t hex : {steps::HexWord(d[w], true), steps::HexWord(d[w] >> 16, true)})
            for (int byte = 0; byte < 4; ++byte) *out++ = static_cast<char>((hex >> (8 * byte)) & 0xFF);
    *out = '\0';
}

void GetPassInto(const TextDigest& digest, char* pass) { WritePass(steps::Chain(digest.Words()), pass); }

void GetPassInto(TextView text, const CodePage& codePage, char* pass) {
    TextDigest digest(codePage);
    digest.Put(text);
    GetPassInto(digest, pass);
}

}  // namespace detail

TextDigest::TextDigest(const CodePage& codePage) : codePage_(codePage), state_(kInitial) {}

void TextDigest::Put(TextView piece) {
    length_ += piece.size();
    std::array<std::uint32_t, 16> block;
    if (begunCount_ != 0) {
        // The block begun before, completed first.
        const std::size_t n = std::min(64 - begunCount_, piece.size());
        codePage_.AnsiCodes(piece.substr(0, n), begun_.data() + begunCount_);
        begunCount_ += n;
        piece.remove_prefix(n);
        if (begunCount_ < 64) return;
        PackBlock(begun_.data(), block.data());
        Compress(state_, block.data());
        begunCount_ = 0;
    }
    constexpr std::size_t kChunk = 1024;  // characters converted per adapter call
    std::array<AnsiCode, kChunk> codes;
    const std::size_t whole = piece.size() - piece.size() % 64;
    for (std::size_t at = 0; at < whole; at += kChunk) {
        const std::size_t n = std::min(kChunk, whole - at);
        codePage_.AnsiCodes(piece.substr(at, n), codes.data());
        for (std::size_t b = 0; b < n; b += 64) {
            PackBlock(codes.data() + b, block.data());
            Compress(state_, block.data());
        }
    }
    begunCount_ = piece.size() - whole;
    codePage_.AnsiCodes(piece.substr(whole), begun_.data());
}

std::array<std::uint32_t, 4> TextDigest::Words() const {
    Digest st = state_;
    std::array<std::uint32_t, 32> last{};
    const std::size_t lastWords = LastWords(begun_.data(), begunCount_, length_, last.data());
    Compress(st, last.data());
    if (lastWords == 32) Compress(st, last.data() + 16);
    return st;
}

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

Text GetPass(const TextDigest& digest) {
    using namespace detail;
    // s1: the 32 digits of the caller's text, lower case; s2: the 16 middle digits of the digest
    // of s1, lower case; the result: the digest of s2, upper case. Only s1 sees the caller's
    // characters; s1 and s2 are ASCII digits, digested as they are written.
    const Digest d3 = steps::Chain(digest.Words());
    Text result(32, u'0');
    WriteHex(d3, 0, 4, true, result.data());
    return result;
}

Text GetPass(TextView text, const CodePage& codePage) {
    TextDigest digest(codePage);
    digest.Put(text);
    return GetPass(digest);
}

}  // namespace korvan::basMD5
