#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/Utf8.hpp"
#include <korvan/Facade.hpp>

#include "digest/Md5Detail.hpp"
#include "digest/Md5Steps.hpp"
#include <korvan/digest/basMD5.hpp>
#include "tests/Md5Reference.hpp"
#include "tests/OpenSslPeer.hpp"

namespace korvan::basMD5 {
namespace {

using namespace reference;

const CodePage& cp936() { return codepage::Portable(936); }

Text Widen(const std::string& s) {
    Text t;
    for (unsigned char c : s) t += static_cast<char16_t>(c);
    return t;
}

// The digest of the message words, block by block through OpenSSL's compression.
Text DigestOfWords(const std::vector<Word>& words) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    for (std::size_t w = 0; w < words.size(); w += 16) {
        unsigned char block[64];
        for (int k = 0; k < 16; ++k)
            for (int b = 0; b < 4; ++b)
                block[4 * k + b] = static_cast<unsigned char>(static_cast<std::uint32_t>(words[w + static_cast<std::size_t>(k)]) >> (8 * b));
        MD5_Transform(&ctx, block);
    }
    unsigned char digest[16];
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t v = (&ctx.A)[k];
        for (int b = 0; b < 4; ++b) digest[4 * k + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    std::string hex(32, '\0');
    peer::HexInto(digest, 16, true, hex.data());
    return Widen(hex);
}

TEST(Md5, KnownDigests) {
    EXPECT_EQ(Md5Hex(u"abc", 32, cp936()), u"900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5Hex(u"abc", 16, cp936()), u"3cd24fb0d6963f7d");
    EXPECT_EQ(Md5Hex(u"", 32, cp936()), u"D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5Hex(u"", 16, cp936()), u"8f00b204e9800998");
    EXPECT_EQ(Md5Hex(u"abc", 24, cp936()), u"");
    EXPECT_EQ(Md5Hex(u"abc", 0, cp936()), u"");
}

TEST(Md5, DoubleByteCodesAreSignExtendedIntoTheirWord) {
    const auto words = BuildWordArray(u"\u554A", cp936());
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(static_cast<std::uint32_t>(words[0]), 0xFFFFB0A1u);
    EXPECT_EQ(words[14], 8);
    EXPECT_EQ(Md5Hex(u"\u554A", 32, cp936()), u"9D50612CE384675C561BD332DACBE590");
}

TEST(Md5, DoubleByteCodesAtEachPositionOfAWord) {
    // At position 0 the code fills bits 16-31 with ones, at 1 bits 24-31, at 2 the lead byte
    // fills bits 24-31, at 3 only the trail byte lands.
    const struct {
        Text text;
        std::uint32_t word0;
    } cases[] = {
        {u"\u554Axyz", 0xFFFFF8A1u},  // "x" lands on bits already set, "y" and "z" too
        {u"x\u554Ayz", 0xFFF9A178u},
        {u"xy\u554Az", 0xFAA17978u},
        {u"xyz\u554A", 0xA17A7978u},
    };
    for (const auto& c : cases) {
        const auto words = BuildWordArray(c.text, cp936());
        EXPECT_EQ(static_cast<std::uint32_t>(words[0]), c.word0);
        EXPECT_EQ(words[1], 0x80);
    }
}

TEST(Md5, WordArrayLengthFollowsTheBlockRule) {
    const struct {
        std::size_t length, words;
    } cases[] = {{0, 16}, {55, 16}, {56, 32}, {63, 32}, {64, 32}, {119, 32}, {120, 48}};
    for (const auto& c : cases) {
        const auto words = BuildWordArray(Text(c.length, u'a'), cp936());
        EXPECT_EQ(words.size(), c.words) << c.length;
        EXPECT_EQ(static_cast<std::size_t>(words[words.size() - 2]), c.length * 8);
    }
}

TEST(Md5, SingleByteTextsAgreeWithStandardMd5) {
    std::mt19937 rng(7);
    for (std::size_t n : {0, 1, 3, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 1023, 1024, 1025, 4099}) {
        std::string bytes(n, '\0');
        for (auto& b : bytes) b = static_cast<char>(rng() % 128);  // ASCII: its own code everywhere
        const Text expected = Widen(peer::OpenSslMd5Hex(bytes, true));
        const Text text = Widen(bytes);
        EXPECT_EQ(Md5Hex(text, 32, cp936()), expected) << n;
        EXPECT_EQ(Md5Hex(text, 32, codepage::Portable(1252)), expected) << n;
    }
}

TEST(Md5, DoubleByteTextsDigestTheRuleWords) {
    // The streaming digest must give the digest of the rule's words, whatever the positions of the
    // double-byte characters, on both sides of each block boundary and over many blocks.
    for (std::size_t n : {1, 2, 3, 4, 5, 54, 55, 56, 57, 63, 64, 65, 119, 120, 3000})
        for (std::size_t every : {1, 2, 3, 5}) {
            Text text;
            for (std::size_t i = 0; i < n; ++i)
                text += i % every == 0 ? u'\u554A' : static_cast<char16_t>(u'a' + i % 26);
            EXPECT_EQ(Md5Hex(text, 32, cp936()), DigestOfWords(BuildWordArray(text, cp936()))) << n << ' ' << every;
        }
}

TEST(Md5, ChainOfHexDigitsEqualsDigestsOfTheirText) {
    // The digits of every nibble value, at every position of the words the chain writes.
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        const detail::Digest d = {round == 0 ? 0x0123ABCDu : static_cast<std::uint32_t>(rng()),
                                  round == 0 ? 0xFEDC9876u : static_cast<std::uint32_t>(rng()),
                                  round == 1 ? 0x0123ABCDu : static_cast<std::uint32_t>(rng()),
                                  round == 1 ? 0xFEDC9876u : static_cast<std::uint32_t>(rng())};
        Text s1(32, u'0'), s2(16, u'0');
        detail::WriteHex(d, 0, 4, false, s1.data());
        detail::WriteHex(detail::Md5Words(s1, cp936()), 1, 2, false, s2.data());
        EXPECT_EQ(steps::Chain(d), detail::Md5Words(s2, cp936())) << round;
    }
}

TEST(Md5, WordOperations) {
    EXPECT_EQ(WordHex(0x67452301), u"01234567");
    EXPECT_EQ(AddWord(0x7FFFFFFF, 1), static_cast<Word>(0x80000000u));
    EXPECT_EQ(AddWord(-1, -1), -2);
    EXPECT_EQ(ShiftLeftWord(1, 31), static_cast<Word>(0x80000000u));
    EXPECT_EQ(ShiftRightWord(static_cast<Word>(0x80000000u), 31), 1);
    EXPECT_EQ(RotateLeftWord(static_cast<Word>(0x80000001u), 1), 3);
}

TEST(Md5, TableArithmeticIsTheMachinesArithmetic) {
    // The digest uses the machine's unsigned shifts and additions in place of the table
    // arithmetic; they must agree on every count and on words with each high bit set or clear.
    std::mt19937 rng(13);
    std::vector<std::uint32_t> values = {0, 1, 0x3FFFFFFFu, 0x40000000u, 0x7FFFFFFFu, 0x80000000u, 0xC0000000u,
                                         0xFFFFFFFFu};
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<std::uint32_t>(rng()));
    for (std::uint32_t x : values) {
        const auto w = static_cast<Word>(x);
        for (int n = 0; n < 32; ++n) {
            ASSERT_EQ(static_cast<std::uint32_t>(ShiftLeftWord(w, n)), x << n) << x << ' ' << n;
            ASSERT_EQ(static_cast<std::uint32_t>(ShiftRightWord(w, n)), x >> n) << x << ' ' << n;
            ASSERT_EQ(static_cast<std::uint32_t>(RotateLeftWord(w, n)), n == 0 ? x : (x << n) | (x >> (32 - n)));
        }
        for (std::uint32_t y : values) ASSERT_EQ(static_cast<std::uint32_t>(AddWord(w, static_cast<Word>(y))), x + y);
    }
}

}  // namespace
}  // namespace korvan::basMD5

namespace korvan::basMD5 {
namespace {

TEST(Md5, OneCallPassesAreGetPassInBothForms) {
    // The one-call entries write the password without building a text: a UTF-16 text as it is, a
    // UTF-8 one decoded a piece of up to 1024 bytes at a time. Lengths around one block and
    // around the pieces, with characters of two, three and four bytes across every boundary.
    std::mt19937 rng(27);
    const char16_t pool[] = {u'a', u'Z', u'\u00E9', u'\u554A', u'\u20AC'};
    for (const std::size_t n : {0u, 1u, 7u, 55u, 56u, 63u, 64u, 120u, 340u, 341u, 342u, 1023u, 1024u, 1025u, 3000u})
        for (int round = 0; round < 8; ++round) {
            Text text;
            while (text.size() < n) {
                const std::size_t k = rng() % 6;
                if (k == 5) text += u"\U0001F600"; else text += pool[k];  // a surrogate pair as a whole
            }
            std::string utf8;
            ASSERT_TRUE(AppendUtf8(text, utf8));
            const Text expected = GetPass(text, cp936());
            const std::string want(expected.begin(), expected.end());
            char fromUtf16[33], fromUtf8[33];
            ASSERT_EQ(facade::GetPass(&cp936(), TextView(text), fromUtf16), facade::Status::Ok);
            ASSERT_EQ(facade::GetPass(&cp936(), std::string_view(utf8), fromUtf8), facade::Status::Ok);
            EXPECT_EQ(fromUtf16, want) << n;
            EXPECT_EQ(fromUtf8, want) << n << ' ' << utf8.size();
            // A bad byte at the end, and one at the start of the last piece, is found.
            EXPECT_EQ(facade::GetPass(&cp936(), std::string_view(utf8 + "\xC3"), fromUtf8), facade::Status::Utf8);
            if (utf8.size() > 1024) {
                std::string bad = utf8;
                bad[1024] = '\xFF';
                EXPECT_EQ(facade::GetPass(&cp936(), std::string_view(bad), fromUtf8), facade::Status::Utf8);
            }
            EXPECT_EQ(facade::GetPass(nullptr, std::string_view(utf8 + "\xC3"), fromUtf8), facade::Status::Utf8);
            EXPECT_EQ(facade::GetPass(nullptr, std::string_view(utf8), fromUtf8), facade::Status::CodePage);
        }
}

}  // namespace
}  // namespace korvan::basMD5

namespace korvan::basMD5 {
namespace {

TEST(Md5, OneCallPassesOfAsciiTextsAndOfTextsWithOneOtherCharacter) {
    // An ASCII text is its own message, read a word at a time: every length around one block and
    // lengths around the blocks and the 1024-character chunks, each text alone in memory of its
    // own size (so that a sanitized build sees any read past it), and the same text with one
    // character that is not its own byte at places in the first, a middle and the last block.
    std::mt19937 rng(55);
    const char16_t others[] = {u'\u0080', u'\u00E9', u'\u0141', u'\u554A'};  // U+0141's low byte is 'A'
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 64; ++n) lengths.push_back(n);
    for (std::size_t n : {119u, 120u, 127u, 128u, 1000u, 1023u, 1024u, 1025u, 1087u, 2100u}) lengths.push_back(n);
    for (const std::size_t n : lengths) {
        std::string ascii(n, '\0');
        for (auto& c : ascii) c = static_cast<char>(rng() % 128);
        std::vector<Text> texts = {Widen(ascii)};
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < std::min<std::size_t>(n, 64); at += 3) places.push_back(at);
        if (n > 64)
            for (std::size_t at : {n / 2, n - 65, n - 64, n - 1, std::size_t{1024}}) places.push_back(at);
        for (const std::size_t at : places) {
            if (at >= n) continue;
            texts.push_back(texts[0]);
            texts.back()[at] = others[(n + at) % std::size(others)];
        }
        for (const Text& text : texts) {
            // The password from the rule's words, through OpenSSL alone.
            std::string s1;
            for (const char16_t c : DigestOfWords(BuildWordArray(text, cp936())))
                s1 += static_cast<char>(c >= u'A' ? c - u'A' + 'a' : c);
            const std::string want = peer::OpenSslMd5Hex(peer::OpenSslMd5Hex(s1, false).substr(8, 16), true);
            if (&text == &texts[0]) ASSERT_EQ(want, peer::OpenSslGetPass(ascii)) << n;
            std::string utf8;
            ASSERT_TRUE(AppendUtf8(text, utf8));
            const auto units = std::make_unique<char16_t[]>(text.size());
            const auto bytes = std::make_unique<char[]>(utf8.size());
            std::copy(text.begin(), text.end(), units.get());
            std::copy(utf8.begin(), utf8.end(), bytes.get());
            char fromUtf16[33], fromUtf8[33];
            ASSERT_EQ(facade::GetPass(&cp936(), TextView(units.get(), text.size()), fromUtf16), facade::Status::Ok);
            ASSERT_EQ(facade::GetPass(&cp936(), std::string_view(bytes.get(), utf8.size()), fromUtf8), facade::Status::Ok);
            EXPECT_EQ(fromUtf16, want) << n << ' ' << utf8;
            EXPECT_EQ(fromUtf8, want) << n << ' ' << utf8;
        }
    }
}

}  // namespace
}  // namespace korvan::basMD5
