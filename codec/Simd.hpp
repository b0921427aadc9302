// The codec's names for the library's version tables (simd/Simd.hpp).
#pragma once

#include "simd/Simd.hpp"

namespace korvan::basBase64::detail {
using simd::Chosen;
using simd::ChosenVersion;
using simd::Isa;
using simd::Runnable;
using simd::Runs;
using simd::Version;
}  // namespace korvan::basBase64::detail
