// The digest's inner steps, shared by Md5Hex and GetPass and reached by the digest's tests; not
// installed.
#pragma once

#include <array>
#include <cstdint>

#include "digest/basMD5.hpp"

namespace korvan::basMD5 {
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
