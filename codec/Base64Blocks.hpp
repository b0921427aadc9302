// The block steps of Base64 encoding and decoding, in one version for each kind of processor,
// and the byte-level operations run with a given version. Internal to the codec; its tests hold
// every version to the same results.
#pragma once

#include <cstddef>
#include <span>

#include "codec/Simd.hpp"
#include <korvan/codepage/CodePage.hpp>

namespace korvan::basBase64::detail {

// Encodes whole steps of the first of the `n` bytes at `in` to `out` (four characters for every
// three bytes), as far as a step's loads stay within the `n`; gives how many bytes it encoded, a
// multiple of three. The plain loop encodes the rest.
template <class Char>
using EncodeSteps = std::size_t (*)(const unsigned char* in, std::size_t n, Char* out);
struct EncodeBlocks {
    EncodeSteps<char> bytes;       // for EncodeBytes
    EncodeSteps<char16_t> units;   // for EncodeText, which writes the characters as code units
};

// Decodes whole groups of the `n` characters at `in` to `out`, as far as its stores stay within
// the `n / 4 * 3` bytes of the result; gives how many characters it decoded, a multiple of four.
// It may stop early, at a block holding a character outside the alphabet; the plain loop, which
// follows the rules byte by byte, decodes the rest.
using DecodeBlocks = std::size_t (*)(const unsigned char* in, std::size_t n, char* out);

// Every version this build has, the fastest first.
std::span<const Version<EncodeBlocks>> EncodeVersions();
std::span<const Version<DecodeBlocks>> DecodeVersions();

// EncodeBytes, the characters of EncodeText of a text with these ANSI bytes, and DecodeBytes,
// each with the given version.
ByteString EncodeBytesWith(const EncodeBlocks& blocks, ByteView bytes);
Text EncodeUnitsWith(const EncodeBlocks& blocks, ByteView bytes);
ByteString DecodeBytesWith(DecodeBlocks blocks, ByteView base64);

}  // namespace korvan::basBase64::detail
