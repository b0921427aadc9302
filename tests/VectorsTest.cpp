// The values of tests/vectors.tsv through each layer that gives them: URL, and beneath it the codec
// and the digest, one text at a time and in batches.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <korvan/URL.hpp>
#include "codec/Utf8.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>
#include "tests/Vectors.hpp"

namespace korvan {
namespace {

Text Utf16(const std::string& utf8) {
    Text text;
    EXPECT_EQ(DecodeUtf8(utf8, text), std::string_view::npos) << utf8;
    return text;
}

std::string Where(const vectors::Vector& v) {
    return "vectors.tsv:" + std::to_string(v.line) + ": " + v.function + " " + std::to_string(v.codePage) + " \"" +
           v.input + "\"";
}

TEST(Vectors, EachLayerGivesTheTablesValues) {
    std::map<std::string, int> cases;
    for (const auto& v : vectors::Read()) {
        SCOPED_TRACE(Where(v));
        const CodePage& cp = codepage::Portable(v.codePage);
        const URL url(cp);
        const Text input = Utf16(v.input), output = Utf16(v.output);
        if (v.function == "entext") {
            EXPECT_EQ(url.EnText(input), output);
            EXPECT_EQ(basBase64::EncodeText(input, cp), output);
        } else if (v.function == "detext") {
            EXPECT_EQ(url.DeText(input), output);
            EXPECT_EQ(basBase64::DecodeText(input, cp), output);
        } else {
            EXPECT_EQ(url.GetPass(input), output);
            EXPECT_EQ(basMD5::GetPass(input, cp), output);
        }
        ++cases[v.function];
    }
    EXPECT_GT(cases["entext"], 0);
    EXPECT_GT(cases["detext"], 0);
    EXPECT_GT(cases["getpass"], 0);
}

TEST(Vectors, BatchesGiveTheTablesPasswordValues) {
    // The GetPass cases of each code page as one batch, through URL and through the digest.
    std::map<unsigned, std::vector<vectors::Vector>> byCodePage;
    for (const auto& v : vectors::Read())
        if (v.function == "getpass") byCodePage[v.codePage].push_back(v);
    ASSERT_FALSE(byCodePage.empty());
    for (const auto& [number, cases] : byCodePage) {
        std::vector<Text> texts;
        for (const auto& v : cases) texts.push_back(Utf16(v.input));
        const std::vector<TextView> views(texts.begin(), texts.end());
        std::vector<std::array<char, 33>> fromUrl(cases.size()), fromDigest(cases.size());
        const CodePage& cp = codepage::Portable(number);
        URL(cp).GetPassMany(views.data(), views.size(), reinterpret_cast<char(*)[33]>(fromUrl.data()));
        basMD5::GetPassMany(views.data(), views.size(), cp, reinterpret_cast<char(*)[33]>(fromDigest.data()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(Where(cases[i]));
            EXPECT_EQ(std::string(fromUrl[i].data()), cases[i].output);
            EXPECT_EQ(std::string(fromDigest[i].data()), cases[i].output);
        }
    }
}

}  // namespace
}  // namespace korvan
