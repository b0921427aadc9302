// Texts to ANSI bytes and back, and Base64 of byte strings: the codec behind EnText and DeText.
#pragma once

#include "../codepage/CodePage.hpp"  // relative: found beside it when installed too

namespace korvan::basBase64 {

// The bytes of `text` in the code page: one byte per single-byte character, two (lead byte
// first) per double-byte character.
ByteString TextToAnsiBytes(TextView text, const CodePage& codePage);

// The text of `bytes`. A byte above 127 is always joined with the byte after it, whether or not
// the code page takes it as a lead byte; what the code page gives for the one or two bytes is
// appended (see CodePage::AppendChars). A byte up to 127 is the ASCII character of that value.
Text AnsiBytesToText(ByteView bytes, const CodePage& codePage);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
ByteString EncodeBytes(ByteView bytes);

// Decodes input whose length is a multiple of four; any other length, and the empty input, give
// the empty result. A byte outside the alphabet ("=" inside a group, a space, a line break)
// decodes as if it were "/". A last group ending in "=" keeps two bytes, one whose third byte is
// "=" keeps one, and the rest of such a group is not read: "YW=j" gives "a".
ByteString DecodeBytes(ByteView base64);

// TextToAnsiBytes, EncodeBytes, AnsiBytesToText. Throws std::bad_alloc when memory runs out.
Text EncodeText(TextView text, const CodePage& codePage);
// TextToAnsiBytes, DecodeBytes, AnsiBytesToText. Throws std::bad_alloc when memory runs out.
Text DecodeText(TextView text, const CodePage& codePage);

}  // namespace korvan::basBase64
