#include <korvan/URL.hpp>

#include <algorithm>
#include <iterator>

#include <korvan/Facade.hpp>

namespace korvan {

namespace {

// The class's one rule for failure: whatever status a method meets gives the empty text.
template <class F>
Text EmptyOnFailure(F&& f) noexcept {
    try {
        Text result;
        if (f(result) != facade::Status::Ok) return {};
        return result;
    } catch (...) {
        return {};
    }
}

}  // namespace

URL::URL() : codePage_(&codepage::Host()) {}

Text URL::EnText(TextView strText) const noexcept {
    return EmptyOnFailure([&](Text& result) { return facade::EnText(codePage_, strText, result); });
}

Text URL::DeText(TextView strText) const noexcept {
    return EmptyOnFailure([&](Text& result) { return facade::DeText(codePage_, strText, result); });
}

Text URL::GetPass(TextView strText) const noexcept {
    try {
        char pass[33];
        if (facade::GetPass(codePage_, strText, pass) != facade::Status::Ok) return {};
        return Text(pass, pass + 32);
    } catch (...) {
        return {};
    }
}

void URL::GetPassMany(const TextView* texts, std::size_t count, char (*results)[33]) const noexcept {
    // A thousand texts at a time, so that a long array costs no array of its own.
    korvan_text group[1024];
    for (std::size_t at = 0; at < count; at += std::size(group)) {
        const std::size_t n = std::min(std::size(group), count - at);
        for (std::size_t i = 0; i < n; ++i) group[i] = {texts[at + i].data(), texts[at + i].size(), KORVAN_FORM_UTF16};
        if (facade::GetPassBatch(codePage_, group, n, 1, results + at, nullptr) != facade::Status::Ok) {
            for (std::size_t i = 0; i < count; ++i) results[i][0] = '\0';
            return;
        }
    }
}

Text URL::Version() const noexcept {
    try {
        const char* v = facade::Version();
        return Text(v, v + std::char_traits<char>::length(v));
    } catch (...) {
        return {};
    }
}

}  // namespace korvan
