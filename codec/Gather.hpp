// The first step of AnsiBytesToText on long inputs: the codes that start in whole blocks of 64
// bytes, gathered in one version for each kind of processor. Internal to the codec; its tests
// hold every version to the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/Simd.hpp"
#include "codepage/CodePage.hpp"

namespace korvan::basBase64::detail {

// From byte `at` of the `n` at `b`, while the byte after a block can be read and a block's codes,
// and 8 more, fit before `end`, appends at `out` the codes that start in each block by the
// pairing rule. Gives the new `at`; `carry` (1 when the first byte of the next block is the
// second of a pair) and `out` are brought up to date.
using GatherBlocks = std::size_t (*)(const unsigned char* b, std::size_t n, std::size_t at, std::uint64_t& carry,
                                     AnsiCode*& out, const AnsiCode* end);

// Every version this build has, the fastest first.
std::span<const Version<GatherBlocks>> GatherVersions();

}  // namespace korvan::basBase64::detail
