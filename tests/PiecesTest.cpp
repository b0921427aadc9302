// Long texts taken in pieces, as the C interface takes them so that a host can stop a call between
// pieces: wherever the pieces are cut, the values are those of the whole text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/Utf8.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>
#include <korvan/korvan.h>

namespace korvan {
namespace {

using basBase64::TextDecoder;
using basBase64::TextEncoder;

const CodePage& Page(unsigned number) { return codepage::Portable(number); }
const unsigned kPages[] = {936, 932, 949, 950, 874, 1252, 1251};

// Characters of every kind somewhere: double-byte on one code page or another, single-byte above
// 127, unmappable, halves of a surrogate pair, U+0000; ASCII between them.
Text RandomText(std::size_t n, std::mt19937& rng) {
    static const char16_t kOthers[] = {u'\u554A', u'\u4E2D', u'\u3042', u'\uAC00', u'\u0E01', u'\u20AC',
                                       u'\u00E9', u'\u0416', u'\xD83D', u'\xDE00', u'\uFFFF', u'\0'};
    Text text;
    while (text.size() < n)
        text += rng() % 3 ? static_cast<char16_t>(0x20 + rng() % 95) : kOthers[rng() % std::size(kOthers)];
    return text;
}

// The Base64 of a random text, with `odd` characters that DeText reads by its other rules: "=" and
// a byte outside the alphabet inside the text, and characters of two ANSI bytes, which move the
// groups against the characters; padded with "A" to bytes of a multiple of four.
Text OddBase64(std::size_t n, int odd, const CodePage& cp, std::mt19937& rng) {
    Text text = basBase64::EncodeText(RandomText(n, rng), Page(936));
    for (int k = 0; k < odd; ++k) text[rng() % text.size()] = u"=*\u554A\u00E9"[k % 4];
    return text + Text((4 - basBase64::TextToAnsiBytes(text, cp).size() % 4) % 4, u'A');
}

// Each kind of last group after such a text, and whether the text's bytes are then a multiple of
// four (on every code page: "\u554A" is two bytes or "?").
const struct {
    const char16_t* end;
    bool whole;
} kEnds[] = {{u"", true}, {u"YQ==", true}, {u"YWI=", true}, {u"YW=j", true}, {u"=", false}, {u"YQ", false},
             {u"\u554A", false}};

// Each way of cutting `text` into three pieces, the first two of any length.
template <class Check>
void EachCut(TextView text, Check&& check) {
    for (std::size_t i = 0; i <= text.size(); ++i)
        for (std::size_t j = i; j <= text.size(); ++j)
            check(text.substr(0, i), text.substr(i, j - i), text.substr(j), i, j);
}

TEST(Pieces, Utf8PiecesEndBeforeACharacterAndDecodeAsTheWhole) {
    std::mt19937 rng(1);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const Text text = RandomText(40, rng);
        for (char16_t c : text)
            if (c < 0xD800 || c > 0xDFFF) AppendUtf8(TextView(&c, 1), bytes);
        AppendUtf8(u"\U0001F600", bytes);
        if (round % 3 == 0) bytes[rng() % bytes.size()] = static_cast<char>(rng());  // perhaps no longer UTF-8
        Text whole;
        const bool valid = DecodeUtf8(bytes, whole) == std::string_view::npos;
        for (std::size_t size = 4; size <= 9; ++size) {
            Text pieces, piece;
            bool piecesValid = true;
            for (std::string_view rest = bytes; !rest.empty();) {
                const std::size_t end = Utf8PieceEnd(rest, size);
                ASSERT_TRUE(end == rest.size() ? rest.size() <= size : end <= size && end + 3 >= size);
                piecesValid = piecesValid && DecodeUtf8(rest.substr(0, end), piece) == std::string_view::npos;
                pieces += piece;
                rest.remove_prefix(end);
            }
            ASSERT_EQ(piecesValid, valid) << round << " " << size;
            if (valid) ASSERT_EQ(pieces, whole) << round << " " << size;
        }
    }
}

TEST(Pieces, EnTextOfPiecesIsEnTextOfTheWhole) {
    std::mt19937 rng(2);
    for (const unsigned number : kPages) {
        const Text text = RandomText(90, rng);
        const Text expected = basBase64::EncodeText(text, Page(number));
        const ByteString expectedBytes(expected.begin(), expected.end());
        EachCut(text, [&](TextView a, TextView b, TextView c, std::size_t i, std::size_t j) {
            TextEncoder units(Page(number)), bytes(Page(number));
            Text u;
            ByteString s;
            for (TextView piece : {a, b, c}) {
                units.Put(piece, u);
                bytes.Put(piece, s);
            }
            units.Finish(u);
            bytes.Finish(s);
            ASSERT_EQ(u, expected) << number << " " << i << " " << j;
            ASSERT_EQ(s, expectedBytes) << number << " " << i << " " << j;
        });
    }
}

TEST(Pieces, DeTextOfPiecesIsDeTextOfTheWhole) {
    std::mt19937 rng(3);
    for (const unsigned number : {936u, 1252u, 950u}) {
        for (const auto& ending : kEnds) {
            const bool whole = ending.whole;  // not a structured binding: clang 14 cannot capture one
            const Text text = OddBase64(50, 4, Page(number), rng) + ending.end;
            const Text expected = basBase64::DecodeText(text, Page(number));
            ASSERT_EQ(expected.empty(), !whole);
            EachCut(text, [&](TextView a, TextView b, TextView c, std::size_t i, std::size_t j) {
                TextDecoder decoder(Page(number));
                Text decoded;
                for (TextView piece : {a, b, c}) decoder.Put(piece, decoded);
                ASSERT_EQ(decoder.Finish(decoded), whole) << number << " " << i << " " << j;
                if (whole) ASSERT_EQ(decoded, expected) << number << " " << i << " " << j;
            });
        }
    }
}

TEST(Pieces, GetPassOfPiecesIsGetPassOfTheWhole) {
    std::mt19937 rng(4);
    // Lengths whose last block holds the length, or leaves it to one more; pieces across block edges.
    for (const std::size_t n : {0u, 55u, 56u, 64u, 130u}) {
        const Text text = RandomText(n, rng);
        for (const unsigned number : {936u, 1252u}) {
            const Text expected = basMD5::GetPass(text, Page(number));
            EachCut(text, [&](TextView a, TextView b, TextView c, std::size_t i, std::size_t j) {
                basMD5::TextDigest digest(Page(number));
                for (TextView piece : {a, b, c}) digest.Put(piece);
                ASSERT_EQ(basMD5::GetPass(digest), expected) << n << " " << number << " " << i << " " << j;
            });
        }
    }
}

// ---- the C interface: texts of several pieces against the library's one-step values ---------

std::string Utf8Of(TextView text) {
    std::string utf8;
    EXPECT_TRUE(AppendUtf8(text, utf8));
    return utf8;
}

// A valid text of a few MiB: a run of ASCII that puts a character of three bytes of UTF-8 across
// the first piece's end, `shift` bytes later for each shift, then the random text with its lone
// surrogates paired, so that it has UTF-8.
Text LongText(std::size_t n, std::size_t shift, std::mt19937& rng) {
    Text text((std::size_t{1} << 20) - 1 - shift, u'x');
    text += u'\u554A';
    text += RandomText(n, rng);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
            text[i] = u'\xD83D';
            if (i + 1 < text.size()) text[++i] = u'\xDE00';
            else text[i] = u'a';
        }
    }
    return text;
}

TEST(Pieces, LongTextsThroughTheCInterfaceHaveTheWholeTextsValues) {
    std::mt19937 rng(5);
    const std::size_t n = 1000000;  // 1.5 MiB of UTF-8 and more
    for (std::size_t shift = 0; shift < 3; ++shift) {
        const unsigned number = kPages[shift * 2];
        const CodePage& cp = Page(number);
        const Text text = LongText(n, shift, rng);
        const std::string utf8 = Utf8Of(text);
        const auto* units = reinterpret_cast<const std::uint16_t*>(text.data());

        const Text base64 = basBase64::EncodeText(text, cp);
        char* out = nullptr;
        std::uint16_t* out16 = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(korvan_entext(number, utf8.data(), utf8.size(), &out, &size), KORVAN_OK);
        EXPECT_EQ(std::string(out, size), Utf8Of(base64)) << number;
        korvan_free(out);
        ASSERT_EQ(korvan_entext16(number, units, text.size(), &out16, &size), KORVAN_OK);
        EXPECT_EQ(Text(reinterpret_cast<const char16_t*>(out16), size), base64) << number;
        korvan_free(out16);

        char pass[33];
        const Text expectedPass = basMD5::GetPass(text, cp);
        ASSERT_EQ(korvan_getpass(number, utf8.data(), utf8.size(), pass), KORVAN_OK);
        EXPECT_EQ(Utf8Of(expectedPass), pass) << number;
        ASSERT_EQ(korvan_getpass16(number, units, text.size(), pass), KORVAN_OK);
        EXPECT_EQ(Utf8Of(expectedPass), pass) << number;

        const Text odd = OddBase64(n, 40, cp, rng);
        for (const auto& [end, whole] : kEnds) {
            const Text input = odd + end;
            const std::string input8 = Utf8Of(input);
            const Text expected = basBase64::DecodeText(input, cp);
            ASSERT_EQ(expected.empty(), !whole);
            ASSERT_EQ(korvan_detext(number, input8.data(), input8.size(), &out, &size), KORVAN_OK);
            EXPECT_EQ(std::string(out, size), Utf8Of(expected)) << number;
            korvan_free(out);
            ASSERT_EQ(korvan_detext16(number, reinterpret_cast<const std::uint16_t*>(input.data()), input.size(), &out16,
                                      &size),
                      KORVAN_OK);
            EXPECT_EQ(Text(reinterpret_cast<const char16_t*>(out16), size), expected) << number;
            korvan_free(out16);
        }
    }
}

}  // namespace
}  // namespace korvan
