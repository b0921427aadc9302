#include <korvan/URL.hpp>

#include <vector>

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
    try {
        std::vector<korvan_text> batch(count);
        for (std::size_t i = 0; i < count; ++i) batch[i] = {texts[i].data(), texts[i].size(), KORVAN_FORM_UTF16};
        if (facade::GetPassBatch(codePage_, batch.data(), count, 1, results, nullptr) == facade::Status::Ok) return;
    } catch (...) {
    }
    for (std::size_t i = 0; i < count; ++i) results[i][0] = '\0';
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
