#include "simd/Simd.hpp"

#include <cstdlib>
#include <string_view>

namespace korvan::simd {

#ifdef _WIN32

// KORVAN.dll reads no settings of its own: a host's environment never changes how it computes.
Isa Cap() { return Isa::Avx512; }

#else

namespace {

Isa Read(const char* setting) {
    const std::string_view s = setting != nullptr ? setting : "";
    if (s == "plain") return Isa::Plain;
    if (s == "sse2") return Isa::Sse2;
    if (s == "ssse3") return Isa::Ssse3;
    if (s == "avx2") return Isa::Avx2;
    if (s == "avx512") return Isa::Avx512;
    return Isa::Avx512Vbmi;
}

// Set when the library is loaded, on the loading thread, so that no later call reads the
// environment while a host may be writing it; 0 until then (a constant, so it holds before any
// constructor runs), when the first caller reads the variable itself.
int gCapPlusOne = 0;

}  // namespace

Isa Cap() {
    if (gCapPlusOne == 0) gCapPlusOne = static_cast<int>(Read(std::getenv("KORVAN_SIMD"))) + 1;
    return static_cast<Isa>(gCapPlusOne - 1);
}

namespace {
[[maybe_unused]] const Isa kCapRead = Cap();
}  // namespace

#endif

}  // namespace korvan::simd
