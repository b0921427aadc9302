// The digest's inner steps, shared by Md5Hex and GetPass and reached by the digest's tests; not
// installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "simd/Simd.hpp"
#include <korvan/digest/basMD5.hpp>

namespace korvan::basMD5 {
namespace detail {

// The digest state a, b, c, d after the whole message.
using Digest = std::array<std::uint32_t, 4>;
Digest Md5Words(TextView message, const CodePage& codePage);
// Writes the hexadecimal digits of words [first, first + count) of `d`, bytes least significant
// first, in upper or lower case.
void WriteHex(const Digest& d, int first, int count, bool upper, char16_t* out);
// Writes the 32 upper-case digits of `d` and a NUL, as the password's text is given to callers
// of the batches and of the C interface.
void WritePass(const Digest& d, char* out);
// GetPass of the text put into `digest`, written as WritePass writes it: nothing is allocated.
void GetPassInto(const TextDigest& digest, char* pass);
void GetPassInto(TextView text, const CodePage& codePage, char* pass);
// The most characters whose message is one block: the text, the marker and the 8-byte length.
constexpr std::size_t kOneBlock = 55;
// GetPass of the UTF-8 text of `n` bytes at `bytes`, written as GetPassInto writes it, where the
// text is all ASCII and `codePage` gives every ASCII character its own byte: the bytes are then
// the message. Returns false, having written nothing, where it is not so.
bool AsciiPassInto(const char* bytes, std::size_t n, const CodePage& codePage, char* pass);
// The number of 16-word blocks of the message of a text of `length` characters.
std::size_t BlockCount(std::size_t length);
// Writes the 16 words of block `block` of the message whose `length` characters have `codes`.
void MessageBlock(const AnsiCode* codes, std::size_t length, std::size_t block, std::uint32_t* words);

// One way of computing GetPassMany, in the library's one form of version table (simd/Simd.hpp):
// listed fastest first, the first that the processor runs is the one GetPassMany uses.
struct ManyCode {
    std::size_t lanes;  // texts digested side by side
    void (*run)(const TextView* texts, std::size_t count, const CodePage& codePage, char (*results)[33]);
    void (*runUtf8)(const std::string_view* texts, std::size_t count, const CodePage& codePage, char (*results)[33]);
};
using ManyVersion = simd::Version<ManyCode>;
std::span<const ManyVersion> ManyVersions();

// GetPassMany of texts in UTF-8, each digested as its UTF-16 is, without the UTF-16 of the ASCII
// ones of one block; results[i] is empty where text i is not UTF-8.
void GetPassManyUtf8(const std::string_view* texts, std::size_t count, const CodePage& codePage, char (*results)[33]);

}  // namespace detail
}  // namespace korvan::basMD5
