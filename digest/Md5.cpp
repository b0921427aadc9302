#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "digest/Md5Detail.hpp"
#include "digest/Md5Steps.hpp"

namespace korvan::basMD5 {
namespace {

using detail::Digest;
// The state before the first block, seen as constants where the steps are in line: the first
// step's f of them is then one constant.
inline Digest Initial() { return steps::Initial<std::uint32_t>(); }

// The 64 steps over one block, added to `st`, as a call. The loops over many blocks, and the one
// block of a short text, have the steps in line instead: the state then stays in registers from
// one block to the next, where through memory each block waited for its stores.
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

// An 8-byte load of `p`, in the machine's order.
template <class Unit>
inline std::uint64_t Load8(const Unit* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four UTF-16 code units below 0x100 (loaded as Load8 gives them on a little-endian machine) as
// the word of their low bytes, first unit lowest.
inline std::uint32_t NarrowFour(std::uint64_t four) {
    const std::uint64_t pairs = (four | (four >> 8)) & 0x0000FFFF0000FFFFu;
    return static_cast<std::uint32_t>(pairs | (pairs >> 16));
}

// The one block of the message of the `n` (at most 55) code units or bytes at `s`, each its own
// code, written into `x`: the characters, the marker and the bit length. Returns false, leaving
// `x` of no use, where one of them is not below 0x80 (its code may then differ from its value).
// The words are joined in registers from 8-byte loads, and the last partial load ends at the
// text's end: no byte is written and read back as part of a word, which stalls the load, and
// the number of steps depends only on the length.
template <class Unit>
bool AsciiBlock(const Unit* s, std::size_t n, std::uint32_t* x) {
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
    constexpr std::size_t kPerLoad = 8 / sizeof(Unit);  // characters in one 8-byte load
    constexpr std::uint64_t kHigh = sizeof(Unit) == 1 ? 0x8080808080808080u : 0xFF80FF80FF80FF80u;
    std::fill_n(x, 16, 0u);
    std::uint64_t high = 0;
    if (std::endian::native == std::endian::little && n >= kPerLoad) {
        const std::size_t whole = n / kPerLoad, rest = n % kPerLoad;
        // The last `rest` characters: the load of the kPerLoad ending at the text's end, the ones
        // before them shifted out (in two shifts, as a shift by 64 would be undefined).
        const std::uint64_t last = (Load8(s + n - kPerLoad) >> (8 * sizeof(Unit) * (kPerLoad - 1 - rest))) >>
                                   (8 * sizeof(Unit));
        high = last;
        for (std::size_t k = 0; k < whole; ++k) {
            const std::uint64_t v = Load8(s + kPerLoad * k);
            high |= v;
            if constexpr (sizeof(Unit) == 1) {
                x[2 * k] = static_cast<std::uint32_t>(v);
                x[2 * k + 1] = static_cast<std::uint32_t>(v >> 32);
            } else {
                x[k] = NarrowFour(v);
            }
        }
        if constexpr (sizeof(Unit) == 1) {
            // Where `rest` is 0 both are 0; with n < 56, `whole` is at most 6, so the words are
            // before the length's.
            x[2 * whole] = static_cast<std::uint32_t>(last);
            x[2 * whole + 1] = static_cast<std::uint32_t>(last >> 32);
        } else {
            x[whole] = NarrowFour(last);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<std::uint16_t>(s[i]);
            high |= c;
            x[i / 4] |= std::uint32_t{static_cast<unsigned char>(c)} << (8 * (i % 4));
        }
    }
    if ((high & kHigh) != 0) return false;
    x[n / 4] |= 0x80u << (8 * (n % 4));
    x[14] = static_cast<std::uint32_t>(8 * n);
    return true;
}

#if !defined(__SSE2__)
// Makes the compiler store the words at `p` before what follows and read them from there: the
// steps then take each word from memory when they need it, where holding the words in registers
// crowded the state out of them.
inline void KeepInMemory(const std::uint32_t* p) {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : "r"(p) : "memory");
#else
    (void)p;
#endif
}
#endif

// The steps over the blocks of the `blocks` * 64 code units at `units`, added to `st`, while
// their units are all below 0x80, each then its own code; gives the number of blocks taken.
// A function of its own, so that the state stays in registers from block to block: in line in
// TextDigest::Put it went through the stack, some 25 cycles more a block.
[[gnu::noinline]] std::size_t AsciiUnitBlocks(Digest& st, const char16_t* units, std::size_t blocks) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    Digest s = st;
    std::array<std::uint32_t, 16> words;
    std::size_t b = 0;
    for (; b < blocks; ++b, units += 64) {
#if defined(__SSE2__)
        // Sixteen units at a time, packed to bytes: a fifth of the operations of the words'
        // shifts below, which left the block's steps less room to run ahead.
        __m128i high = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 16 * k));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 16 * k + 8));
            high = _mm_or_si128(high, _mm_or_si128(lo, hi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words.data() + 4 * k), _mm_packus_epi16(lo, hi));
        }
        const __m128i beyond = _mm_and_si128(high, _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF) break;
#else
        std::uint64_t high = 0;
        for (int w = 0; w < 16; ++w) {
            const std::uint64_t v = Load8(units + 4 * w);
            high |= v;
            words[static_cast<std::size_t>(w)] = NarrowFour(v);
        }
        if ((high & 0xFF80FF80FF80FF80u) != 0) break;
        KeepInMemory(words.data());
#endif
        steps::Compress(s, words.data());
    }
    st = s;
    return b;
}

// Whether all `n` bytes at `s` are below 0x80.
bool AllAscii(const char* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t high = 0;
        for (int k = 0; k < 8; ++k) high |= Load8(s + i + 8 * k);
        if ((high & 0x8080808080808080u) != 0) return false;
    }
    unsigned high = 0;
    for (; i < n; ++i) high |= static_cast<unsigned char>(s[i]);
    return (high & 0x80) == 0;
}

// The steps over the `blocks` blocks of message bytes at `bytes`, added to `st`; a function of its
// own for the reason AsciiUnitBlocks is.
[[gnu::noinline]] void ByteBlocks(Digest& st, const unsigned char* bytes, std::size_t blocks) {
    Digest s = st;
    std::array<std::uint32_t, 16> words;
    for (std::size_t b = 0; b < blocks; ++b, bytes += 64) {
        LoadWords(bytes, words.data());
        steps::Compress(s, words.data());
    }
    st = s;
}

// The digest of the message of `n` bytes that are their own codes.
Digest OwnBytesWords(const char* s, std::size_t n) {
    Digest st = Initial();
    const std::size_t whole = n / 64;
    ByteBlocks(st, reinterpret_cast<const unsigned char*>(s), whole);
    const std::size_t tail = n - 64 * whole;
    std::array<std::uint32_t, 32> last{};
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(last.data(), s + 64 * whole, tail);
    } else {
        for (std::size_t i = 0; i < tail; ++i)
            last[i / 4] |= std::uint32_t{static_cast<unsigned char>(s[64 * whole + i])} << (8 * (i % 4));
    }
    const std::size_t wordCount = tail >= 56 ? 32 : 16;
    PadTail(tail, n, last.data(), wordCount);
    Compress(st, last.data());
    if (wordCount == 32) Compress(st, last.data() + 16);
    return st;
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
        for (const std::uint32_t hex : {steps::HexWordOfTable(d[w], true), steps::HexWordOfTable(d[w] >> 16, true)}) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, &hex, 4);  // the first digit is the word's low byte
                out += 4;
            } else {
                for (int byte = 0; byte < 4; ++byte) *out++ = static_cast<char>((hex >> (8 * byte)) & 0xFF);
            }
        }
    *out = '\0';
}

void GetPassInto(const TextDigest& digest, char* pass) { WritePass(steps::Chain(digest.Words()), pass); }

bool AsciiPassInto(const char* bytes, std::size_t n, const CodePage& codePage, char* pass) {
    if (!codePage.AsciiIsItself()) return false;
    if (n <= kOneBlock) {
        std::array<std::uint32_t, 16> x;
        if (!AsciiBlock(bytes, n, x.data())) return false;
        Digest st = Initial();
        steps::Compress(st, x.data());
        WritePass(steps::Chain(st), pass);
        return true;
    }
    // A longer text is looked at whole first: a text that is not all ASCII is then digested once.
    if (!AllAscii(bytes, n)) return false;
    WritePass(steps::Chain(OwnBytesWords(bytes, n)), pass);
    return true;
}

void GetPassInto(TextView text, const CodePage& codePage, char* pass) {
    if (text.size() <= kOneBlock) {
        // One block, built here from the codes: no digest object, its buffers and its calls.
        std::array<std::uint32_t, 16> x;
        if (!codePage.AsciiIsItself() || !AsciiBlock(text.data(), text.size(), x.data())) {
            std::array<AnsiCode, kOneBlock> codes;
            codePage.AnsiCodes(text, codes.data());
            x.fill(0);
            LastWords(codes.data(), text.size(), text.size(), x.data());
        }
        Digest st = Initial();
        steps::Compress(st, x.data());
        WritePass(steps::Chain(st), pass);
        return;
    }
    TextDigest digest(codePage);
    digest.Put(text);
    GetPassInto(digest, pass);
}

}  // namespace detail

TextDigest::TextDigest(const CodePage& codePage) : codePage_(codePage), state_(Initial()) {}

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
    // Blocks of ASCII, on a code page that gives it its own bytes, go from the units straight into
    // the words; from the first block that is not, the rest of the chunk is converted.
    const bool ascii = whole != 0 && codePage_.AsciiIsItself();
    Digest st = state_;
    for (std::size_t at = 0; at < whole;) {
        const std::size_t end = std::min(at + kChunk, whole);
        if (ascii) at += 64 * AsciiUnitBlocks(st, piece.data() + at, (end - at) / 64);
        if (at == end) continue;
        codePage_.AnsiCodes(piece.substr(at, end - at), codes.data());
        for (std::size_t b = 0; b < end - at; b += 64) {
            PackBlock(codes.data() + b, block.data());
            steps::Compress(st, block.data());
        }
        at = end;
    }
    state_ = st;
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
