#include <gtest/gtest.h>

#include <random>
#include <string_view>

#ifdef __unix__
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>

#include "codec/Utf8.hpp"
#include "digest/Md5Detail.hpp"
#include "tests/VersionsReport.hpp"

namespace korvan::basMD5 {
namespace {

const CodePage& cp936() { return codepage::Portable(936); }

// Every version the processor supports; the log says which ran and which the processor lacks.
std::vector<detail::ManyVersion> Runnable() {
    static const bool reported = [] {
        testing_versions::Report("GetPassMany", detail::ManyVersions());
        return true;
    }();
    (void)reported;
    return simd::Runnable(detail::ManyVersions());
}

// The same of the UTF-8 entry: each text's value is its UTF-16's, or empty where it is not UTF-8.
void ExpectSameUtf8(const detail::ManyVersion& version, const std::vector<std::string_view>& texts,
                    const CodePage& codePage) {
    std::vector<std::array<char, 33>> results(texts.size());
    version.code.runUtf8(texts.data(), texts.size(), codePage, reinterpret_cast<char(*)[33]>(results.data()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Text text;
        const bool utf8 = DecodeUtf8(texts[i], text) == std::string_view::npos;
        const Text pass = utf8 ? GetPass(text, codePage) : Text();
        ASSERT_EQ(std::string(results[i].data()), std::string(pass.begin(), pass.end()))
            << version.name << " UTF-8, text " << i << " of " << texts.size() << ", " << texts[i].size() << " bytes";
    }
}

// Checks every value of a batch, computed by `version`, against GetPass of its text alone; and
// of the batch of their UTF-8 (a text without UTF-8, with a lone surrogate, given bytes that are
// not UTF-8 in its place, the surrogate's own).
void ExpectSame(const detail::ManyVersion& version, const std::vector<TextView>& views, const CodePage& codePage) {
    std::vector<std::string> utf8(views.size());
    for (std::size_t i = 0; i < views.size(); ++i)
        if (!AppendUtf8(views[i], utf8[i])) utf8[i] = "a\xED\xA0\x80";
    ExpectSameUtf8(version, std::vector<std::string_view>(utf8.begin(), utf8.end()), codePage);
    std::vector<std::array<char, 33>> results(views.size());
    version.code.run(views.data(), views.size(), codePage, reinterpret_cast<char(*)[33]>(results.data()));
    for (std::size_t i = 0; i < views.size(); ++i) {
        const Text pass = GetPass(Text(views[i]), codePage);
        ASSERT_EQ(std::string(results[i].data()), std::string(pass.begin(), pass.end()))
            << version.name << ", text " << i << " of " << views.size() << ", " << views[i].size() << " characters";
    }
}
void ExpectSame(const detail::ManyVersion& version, const std::vector<Text>& texts, const CodePage& codePage) {
    ExpectSame(version, std::vector<TextView>(texts.begin(), texts.end()), codePage);
}

// Lengths on each side of the block boundaries: a message of L characters takes one more block
// from L = 56 + 64k, a lane a text of its own past 512.
const std::size_t kLengths[] = {0,   1,   2,   3,   4,   31,  54,  55,  56,  57,  63,  64,  65,  119,
                                120, 121, 127, 128, 129, 183, 184, 185, 511, 512, 513, 1000, 1031};

// The texts of each length: ASCII; with a double-byte character, whose negative code sets bits
// beyond its byte, at each position of a word and at the end; and all double-byte.
std::vector<Text> BoundaryTexts() {
    std::vector<Text> texts;
    for (const std::size_t n : kLengths) {
        Text ascii;
        for (std::size_t i = 0; i < n; ++i) ascii += static_cast<char16_t>(u'a' + i % 26);
        texts.push_back(ascii);
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, n - 1}) {
            if (n == 0 || at >= n) continue;
            Text t = ascii;
            t[at] = u'\u554A';
            texts.push_back(t);
        }
        texts.push_back(Text(n, u'\u554A'));
    }
    return texts;
}

TEST(GetPassMany, EveryVersionAgreesOnBlockBoundaries) {
    std::vector<Text> texts = BoundaryTexts();
    for (const auto& version : Runnable()) {
        // In order, then shuffled so that long and short texts share lanes, and in batches that do
        // not fill the last vector of lanes.
        ExpectSame(version, texts, cp936());
        std::mt19937 rng(5);
        std::vector<Text> shuffled = texts;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        ExpectSame(version, shuffled, cp936());
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, version.code.lanes - 1, version.code.lanes + 1, 2 * version.code.lanes + 3})
            ExpectSame(version, std::vector<Text>(shuffled.begin(), shuffled.begin() + static_cast<std::ptrdiff_t>(count)),
                       cp936());
    }
}

TEST(GetPassMany, EveryVersionReadsNothingPastATextsEnd) {
    // Each text is the start of a longer one whose following characters are double-byte,
    // unmappable or ASCII: a version that took them would give another value.
    std::vector<Text> longer;
    for (const char16_t next : std::u16string_view(u"\u554A\uFFFFx"))
        for (std::size_t n = 0; n <= 70; ++n) {
            Text t(n, u' ');
            for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char16_t>(u'a' + i % 26);
            longer.push_back(t + Text(64, next));
        }
    std::vector<TextView> views;
    for (const Text& t : longer) views.push_back(TextView(t).substr(0, t.size() - 64));
    for (const auto& version : Runnable()) ExpectSame(version, views, cp936());
#ifdef __unix__
    // And where the text ends at a page that may not be read, one character read past it
    // (which changes no value: the marker takes its place) ends the process.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    auto* end = reinterpret_cast<char16_t*>(static_cast<char*>(pages) + page);
    for (std::size_t n = 0; n <= 70; ++n) {
        // As UTF-16, then as UTF-8 in the same place; enough of them to fill every version's lanes.
        char16_t* const begin = end - n;
        for (std::size_t i = 0; i < n; ++i) begin[i] = static_cast<char16_t>(u'a' + i % 26);
        for (const auto& version : Runnable())
            ExpectSame(version, std::vector<TextView>(2 * version.code.lanes, TextView(begin, n)), cp936());
        char* const bytes = reinterpret_cast<char*>(end) - n;
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        for (const auto& version : Runnable())
            ExpectSameUtf8(version, std::vector<std::string_view>(2 * version.code.lanes, std::string_view(bytes, n)),
                           cp936());
    }
    munmap(pages, 2 * page);
#endif
}

TEST(GetPassMany, EveryVersionAgreesOnEachCodePage) {
    // Characters each code page writes with one byte, with two, and not at all.
    const Text chars = u"a\u00E9\u0416\u3042\u554A\uAC00\u4E00\u20AC\uFFFF\xD800?";
    std::mt19937 rng(9);
    std::vector<Text> texts;
    for (int i = 0; i < 300; ++i) {
        Text t(rng() % 140, u' ');
        for (auto& c : t) c = chars[rng() % chars.size()];
        texts.push_back(t);
    }
    for (const auto& version : Runnable())
        for (const unsigned number : codepage::PortableNumbers()) ExpectSame(version, texts, codepage::Portable(number));
}

TEST(GetPassMany, AMillionRandomTexts) {
    // Mostly short texts, as a migration has them, with some past a block and a few past a lane.
    std::mt19937 rng(1);
    std::vector<Text> texts(1000000);
    for (auto& t : texts) {
        const unsigned kind = rng() % 100;
        t.resize(kind < 90 ? rng() % 40 : kind < 99 ? rng() % 200 : rng() % 700);
        const bool wide = rng() % 4 == 0;
        for (auto& c : t)
            c = static_cast<char16_t>(wide && rng() % 3 == 0 ? 0x4E00 + rng() % 0x5000 : 0x20 + rng() % 95);
    }
    const std::vector<TextView> views(texts.begin(), texts.end());
    std::vector<std::array<char, 33>> expected(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Text pass = GetPass(texts[i], cp936());
        ASSERT_EQ(pass.size(), 32u);
        std::copy(pass.begin(), pass.end(), expected[i].begin());
    }
    for (const auto& version : Runnable()) {
        std::vector<std::array<char, 33>> results(texts.size());
        version.code.run(views.data(), views.size(), cp936(), reinterpret_cast<char(*)[33]>(results.data()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            ASSERT_EQ(std::string(results[i].data()), std::string(expected[i].data())) << version.name << ", text " << i;
    }
}

}  // namespace
}  // namespace korvan::basMD5
