// MD5 (RFC 1321) of a text's character codes, and its hexadecimal forms: the digest behind GetPass.
//
// The message has one byte position per character, holding the character's AnsiCode. For a text of
// single-byte characters that is MD5 of its ANSI bytes. A double-byte character's code is negative
// and is sign-extended into its word, so it sets bits beyond its own byte; stored values rely on it.
#pragma once

#include "../codepage/CodePage.hpp"  // relative: found beside it when installed too

namespace korvan::basMD5 {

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

}  // namespace korvan::basMD5
