// What the library reports of itself: the component's version, the library's, and the version of
// each step with vector instructions that this processor runs.
#include <korvan/Facade.hpp>

#include <array>
#include <iterator>

#include "codec/Base64Blocks.hpp"
#include "codec/Gather.hpp"
#include "digest/Md5Detail.hpp"
#include <korvan/Version.hpp>

namespace korvan::facade {

namespace {

// The name of the first version of `table` that this processor runs, as the step itself picks it.
template <class Code>
const char* ChosenName(std::span<const simd::Version<Code>> table) {
    return simd::ChosenVersion(table).name;
}

struct Step {
    const char* name;
    const char* (*version)();
};

const Step kSteps[] = {
    {"text-to-bytes", [] { return ChosenName(basBase64::detail::PutAsciiVersions()); }},
    {"bytes-to-text", [] { return ChosenName(basBase64::detail::GatherVersions()); }},
    {"base64-encode", [] { return ChosenName(basBase64::detail::EncodeVersions()); }},
    {"base64-decode", [] { return ChosenName(basBase64::detail::DecodeVersions()); }},
    {"getpass-many", [] { return ChosenName(basMD5::detail::ManyVersions()); }},
};

}  // namespace

const char* Version() noexcept {
    // Narrowed at compile time: nothing to allocate, so nothing that could throw.
    static constexpr auto version = [] {
        std::array<char, std::size(KORVAN_VERSION_TEXT)> v{};
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(KORVAN_VERSION_TEXT[i]);
        return v;
    }();
    return version.data();
}

const char* LibraryVersion() noexcept { return KORVAN_VERSION_STRING; }

const char* StepName(int step) noexcept {
    return step >= 0 && static_cast<std::size_t>(step) < std::size(kSteps) ? kSteps[step].name : nullptr;
}

const char* StepVersion(int step) noexcept {
    if (StepName(step) == nullptr) return nullptr;
    try {
        return kSteps[step].version();
    } catch (...) {
        return nullptr;  // the list of versions could not be made: memory ran out
    }
}

}  // namespace korvan::facade
