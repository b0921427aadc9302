// MD5 (RFC 1321) of a text's character codes, and its hexadecimal forms: the digest behind GetPass.
//
// The message has one byte position per character, holding the character's AnsiCode. For a text of
// single-byte characters that is MD5 of its ANSI bytes. A double-byte character's code is negative
// and is sign-extended into its word, so it sets bits beyond its own byte; stored values rely on it.
#pragma once

#include <array>
#include <cstdint>

#include <korvan/codepage/CodePage.hpp>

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

// The digest of a long text taken in pieces, so that a caller can stop between them: Put of each
// piece in turn gives the digest of the whole text, as Md5Hex and GetPass take it. A piece may end
// anywhere, each code unit being a position of its own; the codes of the 64-character block begun
// are kept until the next piece completes it.
class TextDigest {
public:
    explicit TextDigest(const CodePage& codePage);
    TextDigest(const CodePage&&) = delete;  // the code page must outlive the digest

    void Put(TextView piece);
    // The digest's words a, b, c, d for the text put so far.
    std::array<std::uint32_t, 4> Words() const;

private:
    const CodePage& codePage_;
    std::array<std::uint32_t, 4> state_;  // after the whole blocks
    std::array<AnsiCode, 64> begun_{};   // the codes of the block begun
    std::size_t begunCount_ = 0;
    std::uint64_t length_ = 0;  // characters put
};

// GetPass of the text put into `digest`.
Text GetPass(const TextDigest& digest);

}  // namespace korvan::basMD5
