// MD5 (RFC 1321) of a text's character codes, and its hexadecimal forms: the digest behind GetPass.
//
// The message has one byte position per character, holding the character's AnsiCode. For a text of
// single-byte characters that is MD5 of its ANSI bytes. A double-byte character's code is negative
// and is sign-extended into its word, so it sets bits beyond its own byte; stored values rely on it.
#pragma once

#include <array>
#include <cstdint>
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

namespace detail {

// The digest state a, b, c, d after the whole message.
using Digest = std::array<std::uint32_t, 4>;
Digest Md5Words(TextView message, const CodePage& codePage);
// The digest of the lower-case hexadecimal text of words [first, first + count) of `d`
// (count 1 to 4), as Md5Words gives it on every code page: the digits are ASCII, whose codes are
// their own values. The text goes straight into the message words.
Digest Md5OfHex(const Digest& d, int first, int count);
// Writes the hexadecimal digits of words [first, first + count) of `d`, bytes least significant
// first, in upper or lower case.
void WriteHex(const Digest& d, int first, int count, bool upper, char16_t* out);

}  // namespace detail
}  // namespace korvan::basMD5
