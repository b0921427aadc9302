// The bulk steps between texts and ANSI bytes, in one version for each kind of processor: for
// AnsiBytesToText, the codes that start in whole blocks of 64 bytes; for TextToAnsiBytes, the
// bytes of blocks of ASCII. Internal to the codec; its tests hold every version to the same
// results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/Simd.hpp"
#include <korvan/codepage/CodePage.hpp>

namespace korvan::basBase64::detail {

// From byte `at` of the `n` at `b`, while the byte after a block can be read and a block's codes,
// and 8 more, fit before `end`, appends at `out` the codes that start in each block by the
// pairing rule. Gives the new `at`; `carry` (1 when the first byte of the next block is the
// second of a pair) and `out` are brought up to date.
using GatherBlocks = std::size_t (*)(const unsigned char* b, std::size_t n, std::size_t at, std::uint64_t& carry,
                                     AnsiCode*& out, const AnsiCode* end);

// As GatherBlocks, for a code page with CharTables: appends at `out` the characters of the codes,
// one each, block by block. Stops before a block holding a code that gives other than one
// character (a byte above 127 that is no lead byte, or a lead byte before 0), and before a block
// whose 64 characters would not fit before `end`: a block is taken whole or not at all. Up to 64
// characters at `out` may be written, beyond the end given. `end` is at most kCharBlocksRoom past
// `out`.
inline constexpr std::size_t kCharBlocksRoom = 4096 + 64;
using CharBlocks = std::size_t (*)(const unsigned char* b, std::size_t n, std::size_t at, std::uint64_t& carry,
                                   const PairTables& tables, char16_t*& out, const char16_t* end);

// The two forms of AnsiBytesToText's block step for one kind of processor. `chars` is nullptr
// where looking the codes up one by one (AppendCharsOfCodes) is as fast.
struct TextBlocks {
    GatherBlocks codes;
    CharBlocks chars;
};

// Every version this build has, the fastest first.
std::span<const Version<TextBlocks>> GatherVersions();

// The step of TextToAnsiBytes on a code page whose code units below 0x80 are themselves: writes
// at `o` the bytes of the `n` code units at `c` and gives their end. A block of code units all
// below 0x80 is narrowed at once; any other block goes through `table` (a ByteTable). Up to 2 * n
// bytes at `o` may be written, beyond the end given.
using PutAsciiBlocks = char* (*)(const char16_t* c, std::size_t n, const std::uint32_t* table, char* o);

// Every version this build has, the fastest first.
std::span<const Version<PutAsciiBlocks>> PutAsciiVersions();

// TextToAnsiBytes, appending to `bytes`.
void AppendAnsiBytes(TextView text, const CodePage& codePage, ByteString& bytes);

// AnsiBytesToText, appending to `text`, of bytes that may be followed by more (`last` false): a
// byte above 127 at the end, which would pair with the first that follows, is then left. Gives
// how many of the bytes it took: all of them, or all but that one.
std::size_t AppendAnsiText(ByteView bytes, bool last, const CodePage& codePage, Text& text);
// The same with the block steps of one version (the tests run each).
std::size_t AppendAnsiTextWith(const TextBlocks& steps, ByteView bytes, bool last, const CodePage& codePage,
                               Text& text);

}  // namespace korvan::basBase64::detail
