#include <gtest/gtest.h>

#include <random>

#include "codec/Base64Blocks.hpp"
#include "codec/Gather.hpp"
#include <korvan/codec/basBase64.hpp>
#include "tests/Base64Reference.hpp"
#include "tests/CodePageReference.hpp"
#include "tests/OpenSslPeer.hpp"
#include "tests/VersionsReport.hpp"

namespace korvan::basBase64 {
namespace detail {
// Test names and failures show a version by its name.
template <class Code>
void PrintTo(const Version<Code>& version, std::ostream* os) { *os << version.name; }
}  // namespace detail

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

// The bytes of a text, code by code, as the adapter gives each code.
ByteString PlainBytes(TextView text, const CodePage& cp) {
    ByteString plain;
    for (char16_t c : text) {
        const unsigned code = static_cast<std::uint16_t>(codepage::AnsiCodeOf(cp, c));
        if (code > 255) plain += static_cast<char>(code >> 8);
        plain += static_cast<char>(code & 0xFF);
    }
    return plain;
}

// 936 with the backslash written as a double-byte code, so that one ASCII code unit is not
// itself; the adapter does not claim that ASCII is.
class BackslashNotItself final : public CodePage {
public:
    BackslashNotItself() : table_(cp936().ByteTable(), cp936().ByteTable() + 65536) {
        table_[u'\\'] = codepage::PackBytes(static_cast<AnsiCode>(0x815F));
    }
    unsigned Number() const override { return 936; }
    void AnsiCodes(TextView text, AnsiCode* codes) const override {
        for (char16_t c : text) *codes++ = codepage::UnpackBytes(table_[c]);
    }
    void AppendChars(const unsigned char* bytes, std::size_t count, Text& out) const override {
        cp936().AppendChars(bytes, count, out);
    }
    const std::uint32_t* ByteTable() const override { return table_.data(); }

private:
    std::vector<std::uint32_t> table_;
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
        const ByteString plain = PlainBytes(text, cp936());
        ASSERT_EQ(TextToAnsiBytes(text, cp936()), plain) << n;
        ASSERT_EQ(TextToAnsiBytes(text, WithoutTables(cp936())), plain) << n;
    }
}

TEST(AnsiBytes, EveryVersionOfTheAsciiStepWritesTheBytesOfEachCode) {
    // ASCII of every length around the blocks of 8, 16 and 32 code units, with one other code
    // unit at every offset (or none); the others are those at the edges of the ASCII test.
    const char16_t others[] = {0x80, 0xFF, 0x100, 0x554A, 0x7FFF, 0x8000, 0xD800, 0xFF80, 0xFFFF};
    const std::uint32_t* table = cp936().ByteTable();
    ASSERT_TRUE(cp936().AsciiIsItself());
    for (const auto& version : detail::Runnable(detail::PutAsciiVersions()))
        for (std::size_t n = 0; n <= 100; ++n)
            for (std::size_t at = 0; at <= n; ++at)
                for (char16_t other : others) {
                    Text text(n, u'\0');
                    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>((i * 37 + n) % 128);
                    if (at < n) text[at] = other;
                    // Exactly the room the step may use, so that a write beyond it is seen.
                    std::vector<char> out(2 * n);
                    char* end = version.code(text.data(), n, table, out.data());
                    ASSERT_EQ(ByteString(out.data(), end), PlainBytes(text, cp936()))
                        << version.name << ' ' << n << ' ' << at << ' ' << unsigned{other};
                    if (at == n) break;
                }
}

TEST(AnsiBytes, ACodePageWhoseAsciiIsNotItselfKeepsEveryCode) {
    const BackslashNotItself cp;
    Text text;
    for (int i = 0; i < 300; ++i) text += (i % 97 ? static_cast<char16_t>(u' ' + i % 95) : u'\\');
    const ByteString bytes = TextToAnsiBytes(text, cp);
    EXPECT_EQ(bytes, PlainBytes(text, cp));
    EXPECT_NE(bytes.find("\x81\x5F"), ByteString::npos);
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

TEST(AnsiBytes, EveryVersionGivesTheCharactersOfThePlainWalk) {
    // Running double-byte text, now and then a pair of other than one character (a byte above 127
    // that is no lead byte, or a lead byte before 0) anywhere in a block, over lengths around the
    // blocks and past the bulk step's 4096 characters a call; and a code page of single bytes,
    // whose every pair is two characters. Taken whole, and as bytes that more may follow.
    const auto versions = detail::Runnable(detail::GatherVersions());
    std::mt19937 rng(13);
    for (unsigned number : {936u, 932u, 949u, 950u, 1252u})
        for (unsigned rarePerMille : {0u, 3u, 40u})
            for (std::size_t n : {0u, 63u, 64u, 65u, 129u, 1000u, 9000u, 20001u}) {
                ByteString bytes;
                while (bytes.size() < n) {
                    const unsigned r = rng() % 1000;
                    if (r < rarePerMille) {
                        bytes += "\x80\xFF\xB0"[r % 3];
                        if (r % 3 == 2) bytes += '\0';
                    } else if (r % 2) {
                        for (unsigned run = rng() % 12; run > 0; --run) bytes += static_cast<char>(0x20 + rng() % 95);
                    } else {
                        for (unsigned run = rng() % 12; run > 0; --run) {
                            bytes += static_cast<char>(0xB0 + rng() % 0x48);
                            bytes += static_cast<char>(0xA1 + rng() % 0x5E);
                        }
                    }
                }
                bytes.resize(n);
                const CodePage& cp = codepage::Portable(number);
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
                // Step by step as the rule reads, over the first `count` bytes; `lone` says that
                // the last step was a byte above 127 on its own.
                bool lone = false;
                const auto walk = [&](std::size_t count) {
                    Text plain;
                    for (std::size_t i = 0; i < count;) {
                        const std::size_t step = b[i] > 127 && i + 1 < count ? 2 : 1;
                        lone = b[i] > 127 && step == 1;
                        cp.AppendChars(b + i, step, plain);
                        i += step;
                    }
                    return plain;
                };
                const Text plain = walk(n);
                const std::size_t untilLone = lone ? n - 1 : n;
                const Text plainUntilLone = walk(untilLone);
                for (const auto& version : versions) {
                    Text whole = u"x";
                    ASSERT_EQ(detail::AppendAnsiTextWith(version.code, bytes, true, cp, whole), n);
                    ASSERT_EQ(whole, u"x" + plain) << version.name << ' ' << number << ' ' << n << ' ' << rarePerMille;
                    Text part;
                    ASSERT_EQ(detail::AppendAnsiTextWith(version.code, bytes, false, cp, part), untilLone);
                    ASSERT_EQ(part, plainUntilLone) << version.name << ' ' << number << ' ' << n << ' ' << rarePerMille;
                }
            }
}

TEST(AnsiBytes, EveryVersionOfTheBlockStepGathersTheSameCodes) {
    const auto versions = detail::Runnable(detail::GatherVersions());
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
            const std::size_t wantAt = versions.back().code.codes(b, n, 0, wantCarry, wantEnd, want.data() + want.size());
            for (const auto& gather : versions) {
                AnsiCode* gotEnd = got.data();
                std::uint64_t gotCarry = 0;
                ASSERT_EQ(gather.code.codes(b, n, 0, gotCarry, gotEnd, got.data() + got.size()), wantAt) << n;
                ASSERT_EQ(gotCarry, wantCarry);
                ASSERT_EQ(std::vector<AnsiCode>(got.data(), gotEnd), std::vector<AnsiCode>(want.data(), wantEnd))
                    << gather.name << ' ' << n << ' ' << highPercent;
            }
        }
}

struct Case {
    ByteString base64;
    ByteString bytes;
};

// Each version of the block steps that this processor runs, by name; the operations run with it.
using EncodeVersion = detail::Version<detail::EncodeBlocks>;
using DecodeVersion = detail::Version<detail::DecodeBlocks>;
class Encoder : public testing::TestWithParam<EncodeVersion> {
protected:
    ByteString Encode(ByteView bytes) const { return detail::EncodeBytesWith(GetParam().code, bytes); }
    // The code units EncodeText writes, checked against the bytes.
    ByteString EncodeBoth(ByteView bytes) const {
        const ByteString chars = Encode(bytes);
        EXPECT_EQ(detail::EncodeUnitsWith(GetParam().code, bytes), Text(chars.begin(), chars.end())) << bytes.size();
        return chars;
    }
};
class Decoder : public testing::TestWithParam<DecodeVersion> {
protected:
    ByteString Decode(ByteView base64) const { return detail::DecodeBytesWith(GetParam().code, base64); }
};
// Printed once, before the tests, for the log.
const bool kReported = [] {
    testing_versions::Report("EncodeBytes/EncodeText", detail::EncodeVersions());
    testing_versions::Report("DecodeBytes", detail::DecodeVersions());
    testing_versions::Report("AnsiBytesToText gather", detail::GatherVersions());
    testing_versions::Report("TextToAnsiBytes ASCII blocks", detail::PutAsciiVersions());
    return true;
}();

INSTANTIATE_TEST_SUITE_P(Runnable, Encoder, testing::ValuesIn(detail::Runnable(detail::EncodeVersions())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Runnable, Decoder, testing::ValuesIn(detail::Runnable(detail::DecodeVersions())),
                         [](const auto& info) { return std::string(info.param.name); });

ByteString RandomBytes(std::size_t n, std::mt19937& rng) {
    ByteString bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    return bytes;
}

using peer::OpenSslBase64;

// The results are handed out unwritten before the codec writes them (resize_and_overwrite): each
// call is made right after a string of the result's length, filled with `poison`, is freed, so
// that the allocator hands its block to the result and a byte the codec leaves unwritten shows.
void* volatile gPoisoned;
template <class String>
void Poison(std::size_t size, typename String::value_type poison) {
    String s;
    s.reserve(size);  // the block the result's own allocation asks for
    s.append(size, poison);
    gPoisoned = s.data();  // so that the filling is not left out
}

TEST_P(Encoder, EncodesByRfc4648) {
    const Case cases[] = {{"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"},
                          {"YWJjZA==", "abcd"}, {"sKE=", Bytes({0xB0, 0xA1})},
                          {"AAAA", ByteString(3, '\0')}, {"////", Bytes({0xFF, 0xFF, 0xFF})}};
    for (const auto& c : cases) EXPECT_EQ(EncodeBoth(c.bytes), c.base64);
}

TEST_P(Encoder, AgreesWithOpenSslAtEveryLengthAroundTheSteps) {
    std::mt19937 rng(1);
    for (std::size_t n = 0; n <= 200; ++n) {
        const ByteString bytes = RandomBytes(n, rng);
        ASSERT_EQ(EncodeBoth(bytes), OpenSslBase64(bytes)) << n;
    }
    for (std::size_t n : {1000u, 4095u, 4096u, 4097u, 65536u}) {
        const ByteString bytes = RandomBytes(n, rng);
        ASSERT_EQ(EncodeBoth(bytes), OpenSslBase64(bytes)) << n;
    }
}

TEST_P(Encoder, WritesEveryCharacterOfItsResult) {
    std::mt19937 rng(9);
    for (std::size_t n = 0; n <= 1100; n += n < 200 ? 1 : 97) {
        const ByteString bytes = RandomBytes(n, rng), expected = OpenSslBase64(bytes);
        for (const char poison : {'\xAA', '\x55'}) {
            Poison<ByteString>(expected.size(), poison);
            ASSERT_EQ(Encode(bytes), expected) << n;
            Poison<Text>(expected.size(), static_cast<char16_t>(poison));
            ASSERT_EQ(detail::EncodeUnitsWith(GetParam().code, bytes), Text(expected.begin(), expected.end())) << n;
        }
    }
}

TEST_P(Encoder, EncodesEveryByteValueAtEveryPlaceOfAStep) {
    // All 256 values after 0 to 47 bytes: each value at each place of the 12- and 24-byte steps.
    for (std::size_t lead = 0; lead < 48; ++lead) {
        ByteString bytes(lead, 'x');
        for (unsigned v = 0; v < 256; ++v) bytes += static_cast<char>(v);
        bytes += "tail";
        ASSERT_EQ(EncodeBoth(bytes), OpenSslBase64(bytes)) << lead;
    }
}

TEST_P(Decoder, DecodesByTheComponentsRules) {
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
    for (const auto& c : cases) EXPECT_EQ(Decode(c.base64), c.bytes) << c.base64;
}

TEST_P(Decoder, DecodesOpenSslsBase64AtEveryLengthAroundTheBlocks) {
    std::mt19937 rng(1);
    for (std::size_t n = 0; n <= 200; ++n) {
        const ByteString bytes = RandomBytes(n, rng);
        ASSERT_EQ(Decode(OpenSslBase64(bytes)), bytes) << n;
    }
    const ByteString bytes = RandomBytes(65536, rng);
    ASSERT_EQ(Decode(OpenSslBase64(bytes)), bytes);
}

TEST_P(Decoder, WritesEveryByteOfItsResult) {
    // Two poisons: a byte left unwritten equals the expected byte under one of them at most.
    std::mt19937 rng(10);
    for (std::size_t n = 0; n <= 1100; n += n < 200 ? 1 : 97) {
        const ByteString bytes = RandomBytes(n, rng), base64 = OpenSslBase64(bytes);
        for (const char poison : {'\xAA', '\x55'}) {
            Poison<ByteString>(bytes.size(), poison);
            ASSERT_EQ(Decode(base64), bytes) << n;
        }
    }
}

TEST_P(Decoder, DecodesAnyBytesAsThePlainRuleDoes) {
    // Lengths around every width the decoder works in, with bytes inside and outside the alphabet.
    std::mt19937 rng(3);
    // Each range of the alphabet with its neighbours on both sides.
    const std::string pool = "AZaz09+/=*\n \x80\xFF@[`{:,-.";
    for (std::size_t n = 0; n < 300; ++n)
        for (int round = 0; round < 4; ++round) {
            ByteString in(n, '\0');
            for (auto& c : in) c = round == 0 ? static_cast<char>(rng()) : pool[rng() % pool.size()];
            ASSERT_EQ(Decode(in), reference::ReferenceDecode(in)) << n;
        }
}

TEST_P(Decoder, DecodesEveryByteValueAtEveryPlaceOfTheBlocks) {
    // Five blocks of 32 characters and a padded last group; one byte replaced at every place.
    std::mt19937 rng(7);
    const ByteString clean = OpenSslBase64(RandomBytes(121, rng));
    for (std::size_t at = 0; at < clean.size(); ++at)
        for (unsigned v = 0; v < 256; ++v) {
            ByteString in = clean;
            in[at] = static_cast<char>(v);
            ASSERT_EQ(Decode(in), reference::ReferenceDecode(in)) << at << ' ' << v;
        }
}

TEST_P(Decoder, DecodesMalformedGroupsAtEveryPlace) {
    // A malformed group in place of each group of a clean input, and as its last group.
    std::mt19937 rng(8);
    const ByteString clean = OpenSslBase64(RandomBytes(150, rng));
    for (const char* group : {"YQ==", "YW=j", "Y===", "====", "=AAA", "A=AA", "AA\r\n", "Y W ", "\xC0\x80zz"})
        for (std::size_t at = 0; at < clean.size(); at += 4) {
            ByteString in = clean;
            in.replace(at, 4, group);
            ASSERT_EQ(Decode(in), reference::ReferenceDecode(in)) << group << ' ' << at;
        }
}

TEST(Base64, TheVectorStepsCoverAllButTheLastCharacters) {
    // A version whose steps did nothing would pass every other test through the plain loop.
    std::mt19937 rng(6);
    const ByteString bytes = RandomBytes(750, rng), base64 = OpenSslBase64(bytes);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string chars(base64.size(), '\0'), decoded(bytes.size(), '\0');
    Text units(base64.size(), u'\0');
    for (const auto& v : detail::Runnable(detail::EncodeVersions())) {
        if (v.isa == detail::Isa::Plain) continue;
        EXPECT_GE(v.code.bytes(in, bytes.size(), chars.data()), bytes.size() - 30) << v.name;
        EXPECT_GE(v.code.units(in, bytes.size(), units.data()), bytes.size() - 30) << v.name;
    }
    for (const auto& v : detail::Runnable(detail::DecodeVersions())) {
        if (v.isa == detail::Isa::Plain) continue;
        EXPECT_GE(v.code(reinterpret_cast<const unsigned char*>(base64.data()), base64.size(), decoded.data()),
                  base64.size() - 76) << v.name;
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

TEST(Base64, TextsDecodeToAControlCharacter) {
    // The values of EncodeText and DecodeText are in tests/vectors.tsv (VectorsTest.cpp); a
    // control character, which the table does not hold, here.
    EXPECT_EQ(DecodeText(u"YWJ*", cp936()), u"ab\x7F");
}

}  // namespace
}  // namespace korvan::basBase64
