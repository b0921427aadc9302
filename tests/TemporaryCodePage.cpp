// URL keeps a reference to its code page, so a temporary one must not compile; built with
// KORVAN_TEMPORARY_CODE_PAGE it is expected to fail, without it (a named code page) to build.
#include <korvan/URL.hpp>

namespace {

class Latin final : public korvan::CodePage {
public:
    unsigned Number() const override { return 1252; }
    void AnsiCodes(korvan::TextView text, korvan::AnsiCode* codes) const override {
        for (char16_t c : text) *codes++ = static_cast<korvan::AnsiCode>(c < 256 ? c : '?');
    }
    void AppendChars(const unsigned char* bytes, std::size_t count, korvan::Text& out) const override {
        for (std::size_t i = 0; i < count; ++i) out += static_cast<char16_t>(bytes[i]);
    }
};

}  // namespace

int main() {
#ifdef KORVAN_TEMPORARY_CODE_PAGE
    const korvan::URL url{Latin{}};
#else
    const Latin latin;
    const korvan::URL url{latin};
#endif
    return url.EnText(u"a") == u"YQ==" ? 0 : 1;
}
