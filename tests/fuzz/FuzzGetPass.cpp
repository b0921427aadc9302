// GetPass of any text on any code page: always 32 characters of 0-9 and A-F, the chain of three
// Md5Hex calls it is defined as, and for single-byte texts the same chain over OpenSSL's MD5.
// The text's lines, as one batch, get the same values from every version of GetPassMany, in
// UTF-16 and in UTF-8.
#include <array>

#include <korvan/URL.hpp>
#include "codec/Utf8.hpp"
#include "digest/Md5Detail.hpp"
#include "tests/VersionsReport.hpp"
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

namespace {

Text Lower(Text t) {
    for (char16_t& c : t)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const CodePage& codePage = fuzz::TakeCodePage(in);
    const Text text = fuzz::TakeText(in);
    const Text pass = URL(codePage).GetPass(text);

    KORVAN_FUZZ_CHECK(pass.size() == 32);
    for (char16_t c : pass) KORVAN_FUZZ_CHECK((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));

    const Text s1 = Lower(basMD5::Md5Hex(text, 32, codePage));
    const Text s2 = Lower(basMD5::Md5Hex(s1, 16, codePage));
    KORVAN_FUZZ_CHECK(pass == basMD5::Md5Hex(s2, 32, codePage));

    std::string message;
    if (fuzz::SingleByteMessage(text, codePage, message)) {
        const std::string expected = fuzz::OpenSslGetPass(message);
        KORVAN_FUZZ_CHECK(pass == Text(expected.begin(), expected.end()));
    }

    std::vector<TextView> lines;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(u'\n', at);
        lines.push_back(TextView(text).substr(at, end == Text::npos ? Text::npos : end - at));
        if (end == Text::npos) break;
        at = end + 1;
    }
    std::vector<std::array<char, 33>> results(lines.size());
    static const auto versions = simd::Runnable(basMD5::detail::ManyVersions());
    static const bool reported = [] {
        testing_versions::Report("GetPassMany", basMD5::detail::ManyVersions());
        return true;
    }();
    (void)reported;
    // The lines in UTF-8 too, a line with a lone surrogate (which UTF-8 cannot carry) as the
    // surrogate's bytes, which are not UTF-8: its value is the empty result.
    std::vector<std::string> utf8(lines.size());
    std::vector<bool> hasUtf8(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!(hasUtf8[i] = AppendUtf8(lines[i], utf8[i]))) utf8[i] = "\xED\xA0\x80";
    const std::vector<std::string_view> bytes(utf8.begin(), utf8.end());
    std::vector<std::array<char, 33>> fromBytes(lines.size());
    for (const auto& version : versions) {
        version.code.run(lines.data(), lines.size(), codePage, reinterpret_cast<char(*)[33]>(results.data()));
        version.code.runUtf8(bytes.data(), bytes.size(), codePage, reinterpret_cast<char(*)[33]>(fromBytes.data()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Text one = basMD5::GetPass(lines[i], codePage);
            KORVAN_FUZZ_CHECK(std::string(results[i].data()) == std::string(one.begin(), one.end()));
            KORVAN_FUZZ_CHECK(std::string(fromBytes[i].data()) == (hasUtf8[i] ? std::string(one.begin(), one.end()) : ""));
        }
    }
    return 0;
}
