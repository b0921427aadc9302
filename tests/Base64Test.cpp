#include <gtest/gtest.h>

#include <random>

#include "codec/Gather.hpp"
#include "codec/basBase64.hpp"
#include "tests/Base64Reference.hpp"
#include "tests/CodePageReference.hpp"
#include "tests/OpenSslPeer.hpp"

namespace korvan::basBase64 {
namespace {

const CodePage& cp936() { return codepage::Portable(936); }

ByteString Bytes(std::initializer_list<unsigned char> b) { return ByteString(b.begin(), b.end()); }

// A code page's conversions without its tables, as the Windows adapter gives them: the codec
// takes its other path, one adapter call per chunk.
class WithoutTables final : public CodePage {
public:
    explicit WithoutTables(const CodePage& cp) : cp_(cp) {}
    unsigned Number() const override { return cp_.Number(); }
    void AnsiCodes(TextView text, AnsiCode* codes) const override { cp_.AnsiCodes(text, codes); }
    void AppendChars(const unsigned char* bytes, std::size_t count, Text& out) const override {
        cp_.AppendChars(bytes, count, out);
    }

private:
    const CodePage& cp_;
};

TEST(AnsiBytes, TextsBecomeTheirCodePageBytes) {
    EXPECT_EQ(TextToAnsiBytes(u"", cp936()), "");
    EXPECT_EQ(TextToAnsiBytes(u"abc", cp936()), "abc");
    EXPECT_EQ(TextToAnsiBytes(u"\u554A", cp936()), Bytes({0xB0, 0xA1}));
    EXPECT_EQ(TextToAnsiBytes(u"a\u554A", cp936()), Bytes({0x61, 0xB0, 0xA1}));
    EXPECT_EQ(TextToAnsiBytes(u"\u00B2\u20AC\xD800", cp936()), Bytes({0x32, 0x80, 0x3F}));
}

TEST(AnsiBytes, BytesAbove127PairWithTheNext) {
    EXPECT_EQ(AnsiBytesToText("", cp936()), u"");
    EXPECT_EQ(AnsiBytesToText("AB", cp936()), u"AB");
    EXPECT_EQ(AnsiBytesToText(Bytes({0xB0, 0xA1}), cp936()), u"\u554A");
    EXPECT_EQ(AnsiBytesToText(Bytes({0x61, 0xB0, 0xA1, 0x62}), cp936()), u"a\u554Ab");
    // 0x80 is a single-byte character on 936, yet it takes the next byte with it.
    EXPECT_EQ(AnsiBytesToText(Bytes({0x80, 0xB0, 0xA1}), cp936()), u"\u20AC??");
    EXPECT_EQ(AnsiBytesToText(Bytes({0x61, 0xB0}), cp936()), u"a?");  // a lead byte at the end
}

TEST(AnsiBytes, LongTextsSpanManyChunks) {
    Text text;
    for (int i = 0; i < 5000; ++i) text += (i % 3 ? u'x' : u'\u554A');
    const ByteString bytes = TextToAnsiBytes(text, cp936());
    EXPECT_EQ(bytes.size(), 5000u + 1667u);
    EXPECT_EQ(AnsiBytesToText(bytes, cp936()), text);
}

TEST(AnsiBytes, TextsGiveTheBytesOfEachCodeAsThePlainWalkDoes) {
    // ASCII runs long and short between double-byte and unmappable characters.
    std::mt19937 rng(9);
    const char16_t others[] = {u'\u554A', u'\u4E2D', u'\u20AC', u'\u00B2', u'\xD800', u'\u00E9'};
    for (std::size_t n = 0; n < 10000; n += 1 + n / 8) {
        Text text;
        while (text.size() < n) {
            for (unsigned run = rng() % 40; run > 0 && text.size() < n; --run) text += static_cast<char16_t>(rng() % 128);
            if (text.size() < n) text += others[rng() % std::size(others)];
        }
        ByteString plain;
        for (char16_t c : text) {
            const unsigned code = static_cast<std::uint16_t>(codepage::AnsiCodeOf(cp936(), c));
            if (code > 255) plain += static_cast<char>(code >> 8);
            plain += static_cast<char>(code & 0xFF);
        }
        ASSERT_EQ(TextToAnsiBytes(text, cp936()), plain) << n;
        ASSERT_EQ(TextToAnsiBytes(text, WithoutTables(cp936())), plain) << n;
    }
}

TEST(AnsiBytes, AnyBytesPairAsThePlainWalkDoes) {
    // Byte by byte, as the rule reads, against the bulk conversion, over many lengths and mixes.
    // The share of bytes above 127 varies so that runs of them, odd and even, long and short,
    // cross the 64-byte blocks of the bulk walk at every offset.
    std::mt19937 rng(8);
    for (unsigned highPercent : {2u, 50u, 97u, 100u})
    for (unsigned number : {936u, 932u, 1252u})
        for (std::size_t n = 0; n < 10000; n += 1 + n / 8) {
            ByteString bytes(n, '\0');
            for (auto& b : bytes) b = static_cast<char>(rng() % 100 >= highPercent ? rng() % 128 : 128 + rng() % 128);
            const CodePage& cp = codepage::Portable(number);
            Text plain;
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            for (std::size_t i = 0; i < n;) {
                if (b[i] <= 127) {
                    plain += static_cast<char16_t>(b[i++]);
                } else {
                    const std::size_t count = i + 1 < n ? 2 : 1;
                    cp.AppendChars(b + i, count, plain);
                    i += count;
                }
            }
            ASSERT_EQ(AnsiBytesToText(bytes, cp), plain) << number << ' ' << n << ' ' << highPercent;
            ASSERT_EQ(AnsiBytesToText(bytes, WithoutTables(cp)), plain) << number << ' ' << n << ' ' << highPercent;
        }
}

TEST(AnsiBytes, EveryVersionOfTheBlockStepGathersTheSameCodes) {
    const auto versions = detail::GatherVersions();
    std::mt19937 rng(12);
    for (unsigned highPercent : {0u, 3u, 50u, 90u, 100u})
        for (std::size_t n : {0u, 64u, 65u, 200u, 1000u, 5000u}) {
            ByteString bytes(n, '\0');
            for (auto& b : bytes) b = static_cast<char>(rng() % 100 >= highPercent ? rng() % 128 : 128 + rng() % 128);
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            // A buffer too small for all of it: each version stops at the same block.
            std::vector<AnsiCode> want(1000), got(1000);
            AnsiCode* wantEnd = want.data();
            std::uint64_t wantCarry = 0;
            const std::size_t wantAt = versions.back()(b, n, 0, wantCarry, wantEnd, want.data() + want.size());
            for (const auto gather : versions) {
                AnsiCode* gotEnd = got.data();
                std::uint64_t gotCarry = 0;
                ASSERT_EQ(gather(b, n, 0, gotCarry, gotEnd, got.data() + got.size()), wantAt) << n;
                ASSERT_EQ(gotCarry, wantCarry);
                ASSERT_EQ(std::vector<AnsiCode>(got.data(), gotEnd), std::vector<AnsiCode>(want.data(), wantEnd))
                    << n << ' ' << highPercent;
            }
        }
}

struct Case {
    ByteString base64;
    ByteString bytes;
};

TEST(Base64, EncodesByRfc4648) {
    const Case cases[] = {{"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"},
                          {"YWJjZA==", "abcd"}, {"sKE=", Bytes({0xB0, 0xA1})},
                          {"AAAA", ByteString(3, '\0')}, {"////", Bytes({0xFF, 0xFF, 0xFF})}};
    for (const auto& c : cases) EXPECT_EQ(EncodeBytes(c.bytes), c.base64);
}

TEST(Base64, DecodesByTheComponentsRules) {
    const Case cases[] = {
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJjZA==", "abcd"},
        {"YWJ", ""},                           // not a multiple of four: nothing at all
        {"YWJj YWJj", ""},
        {"YWJ*", "ab\x7F"},                    // outside the alphabet: decodes as "/"
        {"YW=j", "a"},                         // "=" before the last: a two-character tail
        {"====", "\xFF"},
        {"YQ=A", "a"},
        {"YWJjYQ==", "abca"},
        {"YW Jj", ""},
        {"YW\nJ", "ao\xC9"},                // a line break is a byte like any other
        {"Y=J=", "c\xF2"},                     // "=" inside the tail is read as "/"
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeBytes(c.base64), c.bytes) << c.base64;
}

TEST(Base64, AgreesWithOpenSslAroundGroupBoundaries) {
    std::mt19937 rng(1);
    for (std::size_t n = 0; n < 200; ++n) {
        ByteString bytes(n, '\0');
        for (auto& b : bytes) b = static_cast<char>(rng());
        const std::string ref = peer::OpenSslBase64(bytes);
        ASSERT_EQ(EncodeBytes(bytes), ref) << n;
        ASSERT_EQ(DecodeBytes(ref), bytes) << n;
    }
}

TEST(Base64, DecodesAnyBytesAsThePlainRuleDoes) {
    // Lengths around every width the decoder works in, with bytes inside and outside the alphabet.
    std::mt19937 rng(3);
    // Each range of the alphabet with its neighbours on both sides.
    const std::string pool = "AZaz09+/=*\n \x80\xFF@[`{:,-.";
    for (std::size_t n = 0; n < 300; ++n)
        for (int round = 0; round < 4; ++round) {
            ByteString in(n, '\0');
            for (auto& c : in) c = round == 0 ? static_cast<char>(rng()) : pool[rng() % pool.size()];
            ASSERT_EQ(DecodeBytes(in), reference::ReferenceDecode(in)) << n;
        }
}

TEST(Base64, EncodeTextIsTheByteEncoderBetweenTheConversions) {
    std::mt19937 rng(4);
    for (std::size_t n = 0; n < 100; ++n) {
        Text text;
        for (std::size_t i = 0; i < n; ++i) text += rng() % 3 ? static_cast<char16_t>(u'a' + rng() % 26) : u'\u554A';
        ASSERT_EQ(EncodeText(text, cp936()),
                  AnsiBytesToText(EncodeBytes(TextToAnsiBytes(text, cp936())), cp936())) << n;
    }
}

TEST(Base64, TextsEncodeTheirAnsiBytes) {
    EXPECT_EQ(EncodeText(u"", cp936()), u"");
    EXPECT_EQ(EncodeText(u"a", cp936()), u"YQ==");
    EXPECT_EQ(EncodeText(u"abc", cp936()), u"YWJj");
    EXPECT_EQ(EncodeText(u"\u554A", cp936()), u"sKE=");
    EXPECT_EQ(EncodeText(u"a\u554A", cp936()), u"YbCh");
    EXPECT_EQ(DecodeText(u"sKE=", cp936()), u"\u554A");
    EXPECT_EQ(DecodeText(u"YWJ*", cp936()), u"ab\x7F");
    EXPECT_EQ(DecodeText(u"====", cp936()), u"\uF8F5");  // the lone byte 0xFF
}

}  // namespace
}  // namespace korvan::basBase64
