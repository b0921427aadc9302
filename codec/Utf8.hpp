// UTF-8 on the side of the tool and the C ABI, UTF-16 texts on the component's.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "simd/Simd.hpp"
#include <korvan/codepage/CodePage.hpp>

namespace korvan {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) into `out`,
// replacing its contents. Returns the offset of the first bad byte, or npos when all is valid.
std::size_t DecodeUtf8(std::string_view bytes, Text& out);

// The same into a caller's buffer `out`, which has room for bytes.size() code units (UTF-8 has
// never fewer bytes than code units): gives the end of the units written, and sets `bad` to the
// offset of the first bad byte, or npos when all is valid. Nothing is allocated.
char16_t* DecodeUtf8Units(std::string_view bytes, char16_t* out, std::size_t& bad);

// Where a piece of about `size` bytes (4 or more) of `bytes` ends: all of `bytes` when they are no
// longer, else `size` itself or up to three bytes before it, so that the piece ends before the
// start of a character. Decoding the pieces one after another gives the characters of decoding
// all of `bytes` at once, and finds a bad byte in one of them exactly when there is one: a valid
// text has no more than three continuation bytes in a row, so a piece ends inside a character
// only where the text is bad, and the next piece then begins with a stray continuation byte.
std::size_t Utf8PieceEnd(std::string_view bytes, std::size_t size);

// Appends the UTF-8 of `text` to `out`. Returns false, leaving `out` as it was, when the text
// holds a lone surrogate, which UTF-8 cannot carry.
bool AppendUtf8(TextView text, std::string& out);

namespace detail {

// The bulk step of DecodeUtf8Units, in one version for each kind of processor: from byte `at`
// (the start of a character) of the `n` at `b`, decodes into `out` whole windows of characters
// that are valid and of one to three bytes, while a window fits in the `n`, and gives where it
// stopped, at the start of a character; `out` is moved past the units written. It stops early at
// a window it does not take whole, beginning with a character of four bytes or a bad byte, which
// the plain loop then decodes or refuses. `out` has room for a code unit for each of the `n - at`
// bytes, and nothing beyond that room is written.
using Utf8Blocks = std::size_t (*)(const unsigned char* b, std::size_t n, std::size_t at, char16_t*& out);

// Every version this build has, the fastest first.
std::span<const simd::Version<Utf8Blocks>> Utf8Versions();

// DecodeUtf8Units with the given version.
char16_t* DecodeUtf8UnitsWith(Utf8Blocks blocks, std::string_view bytes, char16_t* out, std::size_t& bad);

}  // namespace detail

}  // namespace korvan
