// Texts to ANSI bytes and back, and Base64 of byte strings: the codec behind EnText and DeText.
#pragma once

#include <korvan/codepage/CodePage.hpp>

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

// EncodeText of a long text taken in pieces, so that a caller can stop between them: what Put
// appends for each piece in turn, and then Finish, is EncodeText of the whole text, written as
// bytes or as code units. A piece may end anywhere, each code unit being a character of its own;
// the one or two bytes of a group that the next piece completes are kept until then.
class TextEncoder {
public:
    explicit TextEncoder(const CodePage& codePage) : codePage_(codePage) {}
    TextEncoder(const CodePage&&) = delete;  // the code page must outlive the encoder

    // Appends the Base64 of every group of three bytes that the piece completes.
    void Put(TextView piece, ByteString& base64);
    void Put(TextView piece, Text& base64);
    // Appends the Base64 of the bytes left, padded.
    void Finish(ByteString& base64);
    void Finish(Text& base64);

private:
    template <class Out>
    void PutInto(TextView piece, Out& base64);
    template <class Out>
    void EncodeFirst(std::size_t count, Out& base64);

    const CodePage& codePage_;
    ByteString bytes_;  // the ANSI bytes not yet encoded: fewer than three between pieces
};

// DecodeText of a long text taken in pieces, as TextEncoder encodes one: what Put appends for each
// piece in turn, and then Finish, is DecodeText of the whole text. Only the end tells whether the
// whole text's bytes are a multiple of four, so Finish returns false where they are not: the
// result is then the empty text, whatever Put appended. Only the whole text's last group is read
// by the rule of the last group; every other is a whole group, "=" and all.
class TextDecoder {
public:
    explicit TextDecoder(const CodePage& codePage) : codePage_(codePage) {}
    TextDecoder(const CodePage&&) = delete;  // the code page must outlive the decoder

    // Appends the characters of the bytes that the groups so far decode to, but for the last group
    // begun, and a byte above 127 at their end, which pairs with the next.
    void Put(TextView piece, Text& text);
    // Appends the rest and gives true; gives false when the text decodes to the empty text.
    [[nodiscard]] bool Finish(Text& text);

private:
    const CodePage& codePage_;
    ByteString base64_;  // the ANSI bytes not yet decoded: between pieces, 1 to 4 of them
    ByteString bytes_;   // the decoded bytes not yet read: between pieces, a byte above 127 or none
};

}  // namespace korvan::basBase64
