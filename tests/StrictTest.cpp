// The strict decode over tests/strict.tsv, in both forms of text, one at a time and as a batch: a
// sound value decodes as DeText decodes it; a damaged one gets its first problem, whose offset is
// the number its message gives, less one.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <korvan/Facade.hpp>
#include <korvan/codec/basBase64.hpp>
#include "codec/Utf8.hpp"
#include "tests/Vectors.hpp"

namespace korvan {
namespace {

Text Utf16(const std::string& utf8) {
    Text text;
    EXPECT_EQ(DecodeUtf8(utf8, text), std::string::npos);
    return text;
}

// The last place the message names, "character N" or "byte N", and whether it counts bytes.
std::pair<std::size_t, bool> Place(const std::string& message) {
    static const std::regex place("(character|byte) ([0-9]+)(?![0-9x])");
    std::pair<std::size_t, bool> last{0, false};
    for (auto it = std::sregex_iterator(message.begin(), message.end(), place); it != std::sregex_iterator(); ++it)
        last = {std::stoul((*it)[2]), (*it)[1] == "byte"};
    return last;
}

TEST(Strict, EachCaseOfTheTableInBothForms) {
    for (const auto& c : vectors::ReadStrict(KORVAN_STRICT)) {
        SCOPED_TRACE("strict.tsv:" + std::to_string(c.line));
        const CodePage* cp = facade::Find(c.codePage);
        ASSERT_NE(cp, nullptr);
        facade::Result<char> utf8;
        facade::Result<char16_t> utf16;
        facade::Problem p8, p16;
        const auto s8 = facade::DeTextStrict(cp, std::string_view(c.input), utf8, p8);
        const auto s16 = facade::DeTextStrict(cp, TextView(Utf16(c.input)), utf16, p16);
        if (c.problem.empty()) {
            EXPECT_EQ(s8, facade::Status::Ok);
            EXPECT_EQ(s16, facade::Status::Ok);
            EXPECT_EQ(std::string(utf8.view()), c.decoded);
            EXPECT_EQ(Text(utf16.view()), Utf16(c.decoded));
            // Sound values decode as the component decodes them.
            EXPECT_EQ(Text(utf16.view()), basBase64::DecodeText(Utf16(c.input), *cp));
            continue;
        }
        EXPECT_EQ(s8, facade::Status::Damaged);
        EXPECT_EQ(s16, facade::Status::Damaged);
        EXPECT_EQ(utf8.data(), nullptr);
        EXPECT_EQ(p8.message, c.problem);
        EXPECT_EQ(p16.message, c.problem);
        const auto [number, inBytes] = Place(c.problem);
        if (c.problem.find(" is not a multiple of 4") == std::string::npos) {
            EXPECT_EQ(p8.offset + 1, number);
            EXPECT_EQ(p8.inBytes, inBytes);
        } else {
            EXPECT_EQ(p8.offset, c.input.size());  // where the missing characters would be
        }
        EXPECT_EQ(p16.offset, p8.offset);
    }
}

TEST(Strict, TheBatchFindsTheSameTexts) {
    const auto cases = vectors::ReadStrict(KORVAN_STRICT);
    for (const unsigned threads : {1u, 0u}) {
        for (const unsigned cpNumber : {936u, 1252u}) {
            std::vector<korvan_text> texts;
            std::vector<const vectors::StrictCase*> of;
            for (const auto& c : cases)
                if (c.codePage == cpNumber) {
                    texts.push_back({c.input.data(), c.input.size(), KORVAN_FORM_UTF8});
                    of.push_back(&c);
                }
            std::vector<korvan_result> results(texts.size());
            void* units = nullptr;
            facade::DeTextStrictBatch(facade::Find(cpNumber), texts.data(), texts.size(), threads, KORVAN_FORM_UTF8,
                                      &units, results.data());
            ASSERT_NE(units, nullptr);
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE("strict.tsv:" + std::to_string(of[i]->line));
                EXPECT_EQ(results[i].status, of[i]->problem.empty() ? KORVAN_OK : KORVAN_E_DAMAGED);
                EXPECT_EQ(std::string(static_cast<const char*>(units) + results[i].offset, results[i].length),
                          of[i]->decoded);
            }
            std::free(units);
        }
    }
}

// A text past a piece is taken in pieces, with the same answers as in one step, and stops at the
// interrupt check.
TEST(Strict, LongTextsInPieces) {
    const CodePage& cp = *facade::Find(936);
    Text chars;
    for (int i = 0; i < 700000; ++i) chars += i % 3 ? u'a' : u'\u554A';
    const Text sound = basBase64::EncodeText(chars, cp);  // about 1.2 Mi characters: three pieces of UTF-16
    ASSERT_GT(sound.size(), std::size_t{1} << 20);
    Text bad = sound;
    bad[1100001] = u'!';
    // Bytes 0x81 0x20 far into the text, where a group of three bytes begins.
    ByteString bytes = basBase64::TextToAnsiBytes(chars, cp);
    bytes.replace(900000, 2, "\x81\x20");
    const ByteString badBytes64 = basBase64::EncodeBytes(bytes);
    const Text badBytes(badBytes64.begin(), badBytes64.end());
    struct Case {
        const Text& text;
        std::string problem;
    } cases[] = {
        {sound, ""},
        {bad, "U+0021 at character 1100002 is not a Base64 character"},
        {badBytes, "bytes 0x81 0x20 at byte 900001 are not a character of code page 936"},
    };
    for (const auto& c : cases) {
        std::string utf8;
        ASSERT_TRUE(AppendUtf8(c.text, utf8));
        facade::Result<char16_t> r16;
        facade::Result<char> r8;
        facade::Problem p16, p8;
        const auto s16 = facade::DeTextStrict(&cp, TextView(c.text), r16, p16);
        const auto s8 = facade::DeTextStrict(&cp, std::string_view(utf8), r8, p8);
        if (c.problem.empty()) {
            EXPECT_EQ(s16, facade::Status::Ok);
            EXPECT_EQ(s8, facade::Status::Ok);
            EXPECT_EQ(Text(r16.view()), chars);
            EXPECT_EQ(Utf16(std::string(r8.view())), chars);
        } else {
            EXPECT_EQ(s16, facade::Status::Damaged);
            EXPECT_EQ(s8, facade::Status::Damaged);
            EXPECT_EQ(p16.message, c.problem);
            EXPECT_EQ(p8.message, c.problem);
            EXPECT_EQ(r16.data(), nullptr);
        }
    }
    // Stopped at the second piece.
    int asked = 0;
    facade::SetInterrupt([](void* n) { return ++*static_cast<int*>(n) >= 1 ? 1 : 0; }, &asked);
    facade::Result<char16_t> stopped;
    facade::Problem none;
    EXPECT_EQ(facade::DeTextStrict(&cp, TextView(sound), stopped, none), facade::Status::Interrupted);
    facade::SetInterrupt(nullptr, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stopped.data(), nullptr);
}

}  // namespace
}  // namespace korvan
