#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/Utf8.hpp"
#include "tests/VersionsReport.hpp"

namespace korvan {
namespace simd {
// Test names and failures show a version by its name.
template <class Code>
void PrintTo(const Version<Code>& version, std::ostream* os) { *os << version.name; }
}  // namespace simd

namespace {

using Utf8Version = simd::Version<detail::Utf8Blocks>;

// Unicode's table of well-formed UTF-8 (the range of the second byte after each lead byte), as
// plainly as it is written: the units of `bytes` appended to `out`, and the offset of the first
// sequence that is not well-formed, or npos.
std::size_t Reference(std::string_view bytes, Text& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned c = b[i];
        std::size_t len = 1;
        unsigned low = 0x80, high = 0xBF;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; low = 0xA0; }
        else if (c == 0xED) { len = 3; high = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; low = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; high = 0x8F; }
        else return i;
        if (bytes.size() - i < len) return i;
        char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned next = b[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
            cp = cp << 6 | (next & 0x3F);
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return std::string_view::npos;
}

class Utf8Decoder : public testing::TestWithParam<Utf8Version> {
protected:
    // Decodes with the version under test into a buffer of exactly the room the caller promises
    // (one unit a byte), so that the sanitizers see any write past it; checks the units and the bad
    // offset against Reference.
    void Check(const std::string& bytes, const std::string& label) const {
        std::vector<char16_t> room(bytes.size());
        std::size_t bad;
        char16_t* end = detail::DecodeUtf8UnitsWith(GetParam().code, bytes, room.data(), bad);
        Text expected;
        const std::size_t expectedBad = Reference(bytes, expected);
        ASSERT_EQ(bad, expectedBad) << label;
        ASSERT_EQ(Text(room.data(), end), expected) << label;
    }
};

// Printed once, before the tests, for the log.
const bool kReported = [] {
    testing_versions::Report("DecodeUtf8", detail::Utf8Versions());
    return true;
}();

INSTANTIATE_TEST_SUITE_P(Runnable, Utf8Decoder, testing::ValuesIn(simd::Runnable(detail::Utf8Versions())),
                         [](const auto& info) { return std::string(info.param.name); });

// Characters of one to four bytes, the first of each kind's ranges near its edges.
const std::vector<std::string> kCharacters = {
    "a", "1", "\x7F", "\xC2\x80", "\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xE5\x95\x8A", "\xE4\xB8\xAD",
    "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};

TEST_P(Utf8Decoder, EachKindOfBadSequenceIsFoundWhereverItStands) {
    // Around them, running text of one to three bytes a character, as the windows take it whole.
    const std::vector<std::string> around = {"a", "\xE5\x95\x8A", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xC3\xA9", "1", "2"};
    std::vector<std::string> text;
    for (int i = 0; i < 60; ++i) text.push_back(around[i % around.size()]);
    // Sequences that are well-formed and sequences that are not, each with whether it is.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\xF0\x9F\x98\x80", true}, {"\xF4\x8F\xBF\xBF", true}, {"\xEF\xBF\xBF", true}, {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},     {"\xC2\x80", true},         {"\xDF\xBF", true},
        {"\xC0\x80", false},         {"\xC1\xBF", false},         // overlong two bytes
        {"\xE0\x80\x80", false},     {"\xE0\x9F\xBF", false},     // overlong three bytes
        {"\xED\xA0\x80", false},     {"\xED\xBF\xBF", false},     // surrogates
        {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false},  // overlong, too high
        {"\xF8\x88\x80\x80\x80", false}, {"\xFF", false}, {"\xFE", false},
        {"\x80", false},             {"\xBF\xBF", false},         // continuation bytes with no lead
        {"\xC3", false},             {"\xE4\xB8", false},         {"\xF0\x9F\x98", false},  // cut short
        {"\xE4\x41\x80", false},     {"\xC3\xC3\xA9", false}};
    for (const auto& [sequence, wellFormed] : cases)
        for (std::size_t at = 0; at <= text.size(); ++at) {
            std::string bytes, before;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (i == at) before = bytes, bytes += sequence;
                bytes += text[i];
            }
            if (at == text.size()) before = bytes, bytes += sequence;
            Text units;
            // The reference itself refuses exactly the bad ones, at their first byte.
            ASSERT_EQ(Reference(bytes, units), wellFormed ? std::string_view::npos : before.size()) << at;
            Check(bytes, "sequence at character " + std::to_string(at));
            Check(bytes.substr(0, before.size() + sequence.size()), "text ending in the sequence");
        }
}

TEST_P(Utf8Decoder, RandomTextsDecodeAsTheReferenceDecodes) {
    std::mt19937 rng(23);
    for (int round = 0; round < 3000; ++round) {
        // Each round its own mix: mostly ASCII, mostly Chinese, or all kinds.
        const unsigned mix = round % 3;
        std::string bytes;
        const std::size_t length = rng() % 300;
        while (bytes.size() < length) {
            const unsigned r = rng() % 100;
            const std::size_t kind = mix == 0 ? (r < 90 ? 0 : rng() % kCharacters.size())
                                     : mix == 1 ? (r < 80 ? 7 + r % 3 : rng() % kCharacters.size())
                                                : rng() % kCharacters.size();
            bytes += kCharacters[kind];
        }
        if (round % 4 == 1 && !bytes.empty()) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        if (round % 4 == 2 && !bytes.empty()) bytes.resize(rng() % bytes.size());  // perhaps cut in a character
        if (bytes.empty()) bytes = "x";
        Check(bytes, "round " + std::to_string(round));
    }
}

}  // namespace
}  // namespace korvan
