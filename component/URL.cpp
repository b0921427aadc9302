#include <korvan/URL.hpp>

#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>
#include <korvan/Version.hpp>

namespace korvan {

namespace {

// The class's one rule for failure: whatever goes wrong inside a method gives the empty text.
template <class F>
Text EmptyOnFailure(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return {};
    }
}

}  // namespace

URL::URL() : codePage_(&codepage::Host()) {}

Text URL::EnText(TextView strText) const noexcept {
    return EmptyOnFailure([&] { return basBase64::EncodeText(strText, *codePage_); });
}

Text URL::DeText(TextView strText) const noexcept {
    return EmptyOnFailure([&] { return basBase64::DecodeText(strText, *codePage_); });
}

Text URL::GetPass(TextView strText) const noexcept {
    return EmptyOnFailure([&] { return basMD5::GetPass(strText, *codePage_); });
}

void URL::GetPassMany(const TextView* texts, std::size_t count, char (*results)[33]) const noexcept {
    try {
        basMD5::GetPassMany(texts, count, *codePage_, results);
    } catch (...) {
        for (std::size_t i = 0; i < count; ++i) results[i][0] = '\0';
    }
}

Text URL::Version() const noexcept {
    return EmptyOnFailure([] { return Text(KORVAN_VERSION_TEXT); });
}

}  // namespace korvan
