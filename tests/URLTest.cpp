#include <gtest/gtest.h>

#include <random>

#include <new>
#include <stdexcept>

#include <korvan/URL.hpp>
#include "tests/OpenSslPeer.hpp"

namespace korvan {
namespace {

const CodePage& cp936() { return codepage::Portable(936); }

TEST(URL, AsciiAndDoubleByteTextsComeBack) {
    const URL url(cp936());
    for (const Text& t : {Text(u"hello, world"), Text(u"\u554A\u4E2D\u6587"), Text(u"x\u4E2Dy\u6587z"),
                          Text(u"\t\r\n\0 ~", 6)})
        EXPECT_EQ(url.DeText(url.EnText(t)), t);
}

TEST(URL, GetPass) {
    // The values are those of tests/vectors.tsv (VectorsTest.cpp); here, the form of any value.
    const URL url(cp936());
    EXPECT_NE(url.GetPass(u"Abc"), url.GetPass(u"abc"));
    for (const Text& t : {Text(u""), Text(u"\u554A"), Text(1000, u'\u4E2D'), Text(u"\xD800")}) {
        const Text p = url.GetPass(t);
        ASSERT_EQ(p.size(), 32u);
        for (char16_t c : p) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    }
}

TEST(URL, GetPassIsTheChainOfThreeStandardDigests) {
    // On ASCII texts every step is standard MD5: check the chain against OpenSSL's.
    const URL url(cp936());
    std::mt19937 rng(5);
    for (std::size_t n = 0; n < 130; ++n) {
        std::string bytes(n, '\0');
        for (auto& b : bytes) b = static_cast<char>(rng() % 128);
        const std::string expected = peer::OpenSslGetPass(bytes);
        ASSERT_EQ(url.GetPass(Text(bytes.begin(), bytes.end())), Text(expected.begin(), expected.end())) << n;
    }
}

TEST(URL, Version) { EXPECT_EQ(URL(cp936()).Version(), u"1.0"); }

// A code page whose conversions fail: every method still returns, with the empty text.
class FailingCodePage final : public CodePage {
public:
    explicit FailingCodePage(bool outOfMemory) : outOfMemory_(outOfMemory) {}
    unsigned Number() const override { return 0; }
    void AnsiCodes(TextView, AnsiCode*) const override { Fail(); }
    void AppendChars(const unsigned char*, std::size_t, Text&) const override { Fail(); }

private:
    void Fail() const {
        if (outOfMemory_) throw std::bad_alloc();
        throw std::runtime_error("conversion failed");
    }
    bool outOfMemory_;
};

TEST(URL, AnyFailureGivesTheEmptyText) {
    for (bool oom : {false, true}) {
        const FailingCodePage failing(oom);
        const URL url(failing);
        EXPECT_EQ(url.EnText(u"abc"), u"");
        EXPECT_EQ(url.DeText(u"YWJj"), u"");
        EXPECT_EQ(url.GetPass(u"abc"), u"");
        EXPECT_EQ(url.Version(), u"1.0");  // needs no conversion
    }
}

TEST(URL, DefaultsToTheHostCodePage) {
    // The process read KORVAN_CODEPAGE (unset or empty here) once; a later change has no effect.
    EXPECT_EQ(URL().EnText(u"\u554A"), u"sKE=");
    ::setenv("KORVAN_CODEPAGE", "1252", 1);
    EXPECT_EQ(URL().EnText(u"\u00E9"), u"qKY=");
    ::unsetenv("KORVAN_CODEPAGE");
}

}  // namespace
}  // namespace korvan
