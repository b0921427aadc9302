// MD5 (RFC 1321) of a text's character codes, and its hexadecimal forms: the digest behind GetPass.
//
// The message has one byte position per character, holding the character's AnsiCode. For a text of
// single-byte characters that is MD5 of its ANSI bytes. A double-byte character's code is negative
// and is sign-extended into its word, so it sets bits beyond its own byte; stored values rely on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codepage/CodePage.hpp"

namespace korvan::basMD5 {

// Words are signed 32-bit values; their arithmetic is modulo 2^32. The machine's shifts and
// additions give the same results as the component's table arithmetic.
using Word = std::int32_t;

constexpr Word ShiftLeftWord(Word w, int n) {
    return static_cast<Word>(static_cast<std::uint32_t>(w) << n);
}
constexpr Word ShiftRightWord(Word w, int n) {
    return static_cast<Word>(static_cast<std::uint32_t>(w) >> n);
}
constexpr Word RotateLeftWord(Word w, int n) {
    const auto u = static_cast<std::uint32_t>(w);
    return static_cast<Word>(n == 0 ? u : (u << n) | (u >> (32 - n)));
}
constexpr Word AddWord(Word x, Word y) {
    return static_cast<Word>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}

// The message words of `text`, padding and length included: ((L + 8) / 64 + 1) * 16 of them.
std::vector<Word> BuildWordArray(TextView text, const CodePage& codePage);

// The four bytes of `w`, least significant first, as eight upper-case hexadecimal digits.
Text WordHex(Word w);

// The digest of `message`: form 32 gives the 32 digits of a, b, c, d in upper case; form 16 the
// 16 digits of b, c in lower case; any other form the empty text.
Text Md5Hex(TextView message, int form, const CodePage& codePage);

// The password value: the 32 upper-case digits of the digest of the 16 lower-case middle digits
// of the digest of the 32 lower-case digits of the digest of `text`. Only the first digest sees
// the text's characters.
Text GetPass(TextView text, const CodePage& codePage);

// The password values of `count` texts, each as GetPass gives it: 32 upper-case digits and a
// NUL in results[i]. Short texts are digested side by side in vector lanes where the processor
// has them; every value is the same as GetPass's.
void GetPassMany(const TextView* texts, std::size_t count, const CodePage& codePage, char (*results)[33]);

namespace detail {

// The digest state a, b, c, d after the whole message.
using Digest = std::array<std::uint32_t, 4>;
Digest Md5Words(TextView message, const CodePage& codePage);
// The number of 16-word blocks of the message of a text of `length` characters.
std::size_t BlockCount(std::size_t length);
// Writes the 16 words of block `block` of the message whose `length` characters have `codes`.
void MessageBlock(const AnsiCode* codes, std::size_t length, std::size_t block, std::uint32_t* words);
// Writes the hexadecimal digits of words [first, first + count) of `d`, bytes least significant
// first, in upper or lower case.
void WriteHex(const Digest& d, int first, int count, bool upper, char16_t* out);

// One way of computing GetPassMany. The versions are listed fastest first; the first that the
// processor supports is the one GetPassMany uses.
struct ManyVersion {
    const char* name;
    std::size_t lanes;  // texts digested side by side
    bool (*supported)();
    void (*run)(const TextView* texts, std::size_t count, const CodePage& codePage, char (*results)[33]);
};
std::span<const ManyVersion> ManyVersions();

}  // namespace detail
}  // namespace korvan::basMD5
