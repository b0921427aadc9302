#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include <korvan/codepage/CodePage.hpp>
#include "tests/CodePageReference.hpp"

namespace korvan::codepage {
namespace {

Text CharsOf(unsigned number, std::initializer_list<unsigned char> bytes) {
    Text out;
    Portable(number).AppendChars(std::data(bytes), bytes.size(), out);
    return out;
}

unsigned CodeOf(unsigned number, char16_t c) {
    return static_cast<std::uint16_t>(AnsiCodeOf(Portable(number), c));
}

TEST(CodePage, AllFourteenAnsiCodePagesAreSelectable) {
    EXPECT_EQ(PortableNumbers(), (std::vector<unsigned>{874, 932, 936, 949, 950, 1250, 1251, 1252,
                                                        1253, 1254, 1255, 1256, 1257, 1258}));
    for (unsigned n : PortableNumbers()) EXPECT_EQ(Portable(n).Number(), n);
}

TEST(CodePage, UnknownNumberIsAnError) {
    EXPECT_THROW(Portable(65001), std::invalid_argument);
    EXPECT_THROW(Portable(0), std::invalid_argument);
}

TEST(CodePage, AsciiIsItselfOnEveryCodePage) {
    for (unsigned n : PortableNumbers()) {
        EXPECT_TRUE(Portable(n).AsciiIsItself()) << n;
        for (char16_t c = 0; c < 128; ++c) {
            ASSERT_EQ(CodeOf(n, c), c) << n;
            ASSERT_EQ(CharsOf(n, {static_cast<unsigned char>(c)}), Text(1, c)) << n;
        }
    }
}

struct CodeCase {
    unsigned codePage;
    char16_t character;
    unsigned code;
};

TEST(CodePage, CodesFollowTheBestFitTables) {
    const CodeCase cases[] = {
        {936, u'\u554A', 0xB0A1},  // a double-byte character, lead byte first
        {936, u'\u00B2', 0x32},    // best fit: superscript two becomes "2"
        {936, u'\u00A2', 0xA1E9},  // best fit onto a double-byte code
        {936, u'\u20AC', 0x80},    // the euro sign is the single byte 0x80
        {936, u'\uF8F5', 0xFF},
        {936, u'\u0080', 0x3F},    // not representable: the default byte
        {936, char16_t{0xD800}, 0x3F},    // a lone surrogate
        {936, char16_t{0xDC00}, 0x3F},
        {936, u'\uFFFF', 0x3F},
        {932, u'\u3042', 0x82A0},
        {932, u'\u00A2', 0x8191},
        {932, u'\uFF61', 0xA1},    // half-width katakana are single bytes
        {932, u'\u0080', 0x80},
        {949, u'\uAC00', 0xB0A1},
        {950, u'\u4E00', 0xA440},
        {1251, u'\u0416', 0xC6},
        {1252, u'\u20AC', 0x80},
        {1252, u'\u00E9', 0xE9},
        {1252, u'\u0100', 0x41},   // best fit: A with macron becomes "A"
        {1252, u'\u554A', 0x3F},
        {1253, u'\u03A9', 0xD9},
        {874, u'\u0E01', 0xA1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(c.codePage, c.character), c.code)
            << c.codePage << " U+" << std::hex << unsigned(c.character);
}

TEST(CodePage, DoubleByteCodesAreNegative) {
    EXPECT_EQ(AnsiCodeOf(Portable(936), u'\u554A'), static_cast<AnsiCode>(-20319));
}

struct BytesCase {
    unsigned codePage;
    std::initializer_list<unsigned char> bytes;
    Text chars;
};

TEST(CodePage, BytesGiveWhatTheHostConversionGives) {
    const BytesCase cases[] = {
        {936, {0xB0, 0xA1}, u"\u554A"},
        {936, {0x81, 0x40}, u"\u4E02"},
        {936, {0x80}, u"\u20AC"},
        {936, {0x80, 0x41}, u"\u20ACA"},        // 0x80 is no lead byte: two characters
        {936, {0xFF, 0x41}, u"\uF8F5A"},
        {936, {0x80, 0x81}, u"\u20AC?"},        // ... and a lead byte alone after it
        {936, {0x81}, u"?"},                    // a lead byte with nothing after it
        {936, {0x81, 0x20}, u"?"},              // an unmapped pair
        {936, {0x81, 0xFF}, u"?"},
        {936, {0x81, 0x00}, Text(u"?\0", 2)},   // a lead byte before 0x00
        {932, {0x81, 0x40}, u"\u3000"},
        {932, {0x85, 0x40}, u"\u30FB"},         // 932's Unicode default character
        {932, {0x81}, u"\u30FB"},
        {932, {0xB0, 0xA1}, u"\uFF70\uFF61"},   // half-width katakana are single bytes
        {932, {0xA0, 0x41}, u"\uF8F0A"},
        {949, {0xB0, 0xA1}, u"\uAC00"},
        {950, {0xA4, 0x40}, u"\u4E00"},
        {1252, {0x80}, u"\u20AC"},
        {1252, {0xE9, 0x41}, u"\u00E9A"},       // a single-byte code page: each byte alone
        {1252, {0x81, 0x0A}, u"\u0081\n"},
        {1251, {0xC6, 0xC6}, u"\u0416\u0416"},
    };
    for (const auto& c : cases) {
        Text out;
        Portable(c.codePage).AppendChars(std::data(c.bytes), c.bytes.size(), out);
        EXPECT_EQ(out, c.chars) << c.codePage << " " << std::hex << unsigned(*c.bytes.begin());
    }
}

TEST(CodePage, DefaultFollowsTheVariablesValue) {
    EXPECT_EQ(Default(nullptr).Number(), 936u);
    EXPECT_EQ(Default("").Number(), 936u);
    EXPECT_EQ(Default("1252").Number(), 1252u);
    const struct {
        const char* setting;
        std::string reason;
    } bad[] = {{"65001", "code page 65001 is not supported"}, {"12x", "not a code page number"},
               {"-936", "not a code page number"}, {" 936", "not a code page number"},
               {"99999999999", "not a code page number"}, {"70000", "not a code page number"}};
    for (const auto& b : bad) {
        try {
            Default(b.setting);
            ADD_FAILURE() << b.setting;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "the variable KORVAN_CODEPAGE: " + b.reason +
                                                 "; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258");
        }
    }
}

TEST(CodePage, HostKeepsTheDefaultItFirstRead) {
    // The test runs with KORVAN_CODEPAGE unset or empty (see tests/CMakeLists.txt).
    EXPECT_EQ(Host().Number(), 936u);
    EXPECT_EQ(HostError(), nullptr);
    ::setenv("KORVAN_CODEPAGE", "123", 1);
    EXPECT_EQ(Host().Number(), 936u);
    EXPECT_EQ(HostError(), nullptr);
    ::unsetenv("KORVAN_CODEPAGE");
}

TEST(CodePage, CodesInBulkGiveWhatTheirBytesGive) {
    // Every single byte and every pair whose first byte is above 127, on every code page.
    std::vector<AnsiCode> codes;
    for (unsigned b = 0; b < 256; ++b) codes.push_back(static_cast<AnsiCode>(b));
    for (unsigned code = 0x8000; code <= 0xFFFF; ++code) codes.push_back(static_cast<AnsiCode>(code));
    for (unsigned n : PortableNumbers()) {
        Text bulk, one;
        Portable(n).AppendCharsOfCodes(codes.data(), codes.size(), bulk);
        for (AnsiCode c : codes) {
            const auto u = static_cast<std::uint16_t>(c);
            const unsigned char bytes[2] = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
            if (u <= 0xFF)
                Portable(n).AppendChars(bytes + 1, 1, one);
            else
                Portable(n).AppendChars(bytes, 2, one);
        }
        EXPECT_EQ(bulk, one) << n;
    }
}

TEST(CodePage, CharTablesGiveWhatTheBytesGive) {
    // Every code page with lead bytes has them, and each entry is what AppendChars gives: each
    // byte below 0x80 itself, each lead byte with any trail byte but 0 one character; a byte
    // above 127 is a lead byte exactly where it makes one character of a pair.
    for (unsigned n : PortableNumbers()) {
        const CodePage& cp = Portable(n);
        const PairTables* tables = cp.CharTables();
        bool anyLead = false;
        for (unsigned b = 0x80; b < 256; ++b) {
            const unsigned char pair[2] = {static_cast<unsigned char>(b), 0x41};
            Text one;
            cp.AppendChars(pair, 2, one);
            anyLead |= one.size() == 1;
            if (tables) EXPECT_EQ(tables->lead[b], one.size() == 1 ? 1 : 0) << n << ' ' << b;
        }
        ASSERT_EQ(tables != nullptr, anyLead) << n;
        if (!tables) continue;
        for (unsigned b = 0; b < 0x80; ++b) {
            EXPECT_EQ(tables->lead[b], 0) << n << ' ' << b;
            EXPECT_EQ(tables->chars[b], b) << n << ' ' << b;
        }
        for (unsigned lead = 0x80; lead < 256; ++lead) {
            if (!tables->lead[lead]) continue;
            for (unsigned trail = 1; trail < 256; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                Text one;
                cp.AppendChars(pair, 2, one);
                ASSERT_EQ(Text(1, tables->chars[lead * 256 + trail]), one) << n << ' ' << lead << ' ' << trail;
            }
        }
    }
}

}  // namespace
}  // namespace korvan::codepage
