// For the test log: which versions of a table the tests run on this processor and which it lacks,
// so that a CI log shows what was tested where.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "simd/Simd.hpp"

namespace korvan::testing_versions {

template <class Code>
void Report(const char* table, std::span<const simd::Version<Code>> versions) {
    std::string run, lacks;
    for (const auto& v : versions) (simd::Runs(v.isa) ? run : lacks) += std::string(" ") + v.name;
    std::printf("[versions] %s: run%s; this processor lacks%s\n", table, run.c_str(), lacks.empty() ? " none" : lacks.c_str());
    std::fflush(stdout);
}

}  // namespace korvan::testing_versions
