// The korvan tool under load and at its limits, fed through pipes as a migration feeds it: a 1 GiB
// stream in flat memory, bad input after many lines, the record limit, NUL inside lines, and a
// reader that goes away.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <korvan/URL.hpp>
#include "tests/ToolRunner.hpp"

namespace korvan {
namespace {

using tooltest::Exited;
using tooltest::Korvan;
using tooltest::Outcome;
using tooltest::WriteAll;

// The results in these tests are ASCII (NUL included), one byte per character in UTF-8.
std::string Ascii(const Text& t) { return std::string(t.begin(), t.end()); }

// A command of the tool and the method it runs, on the tool's default code page.
struct Command {
    std::string name;
    Text (URL::*method)(TextView) const noexcept;

    std::string operator()(TextView text) const {
        static const URL url(codepage::Portable(936));
        return Ascii((url.*method)(text));
    }
};
const Command kEnText{"entext", &URL::EnText}, kDeText{"detext", &URL::DeText}, kGetPass{"getpass", &URL::GetPass};

// Ordinary stored values, UTF-8 and UTF-16: ASCII, Chinese and Latin-1 mixed, of many lengths.
struct Line {
    std::string utf8;
    Text text;
};
std::vector<Line> OrdinaryLines() {
    const Line pieces[] = {{"abc", u"abc"}, {"password", u"password"}, {"2024", u"2024"},
                           {"\xE5\x95\x8A", u"\u554A"}, {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
                           {"\xC3\xA9", u"\u00E9"}, {"Zhang San", u"Zhang San"}, {" ", u" "},
                           {"user@example.com", u"user@example.com"}, {"\t", u"\t"}};
    std::vector<Line> lines;
    unsigned seed = 1;
    for (int i = 0; i < 101; ++i) {
        Line l;
        for (int k = 0, n = 1 + i % 13; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            const Line& p = pieces[(seed >> 16) % std::size(pieces)];
            l.utf8 += p.utf8;
            l.text += p.text;
        }
        lines.push_back(l);
    }
    return lines;
}

// `count` ordinary lines, and their results under `command`, line after line.
std::pair<std::string, std::string> ManyLines(std::size_t count, const Command& command) {
    const auto lines = OrdinaryLines();
    std::string in, out;
    for (std::size_t i = 0; i < count; ++i) {
        in += lines[i % lines.size()].utf8 + '\n';
        out += command(lines[i % lines.size()].text) + '\n';
    }
    return {in, out};
}

// Streams `bytes` bytes (whole cycles of the ordinary lines) through `korvan entext` and checks
// every result as it comes.
Outcome StreamOrdinaryLines(std::size_t bytes, std::size_t& linesChecked, std::size_t& mismatches) {
    const auto lines = OrdinaryLines();
    std::string cycle;
    std::vector<std::string> expected;
    for (const auto& l : lines) {
        cycle += l.utf8 + '\n';
        expected.push_back(kEnText(l.text));
    }
    const std::size_t cycles = (bytes + cycle.size() - 1) / cycle.size();
    std::string partial;
    linesChecked = mismatches = 0;
    return Korvan(
        {"entext"},
        [&](int fd) {
            for (std::size_t i = 0; i < cycles && WriteAll(fd, cycle); ++i) {}
        },
        [&](std::string_view s) {
            for (std::size_t end; (end = s.find('\n')) != std::string_view::npos; s.remove_prefix(end + 1)) {
                std::string_view line = s.substr(0, end);
                if (!partial.empty()) line = (partial += line);
                if (line != expected[linesChecked++ % expected.size()]) ++mismatches;
                partial.clear();
            }
            partial += s;
        });
}

// A tool built with AddressSanitizer holds freed memory back in quarantine: its peak memory is the
// sanitizer's, and its speed a tenth of the tool's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(ToolStress, OneGibibyteOfLinesInFlatMemory) {
    if (kSanitized) GTEST_SKIP() << "memory figures of a sanitized build are the sanitizer's";
    std::size_t small = 0, smallBad = 0, lines = 0, bad = 0;
    const Outcome warm = StreamOrdinaryLines(std::size_t{1} << 20, small, smallBad);
    const Outcome r = StreamOrdinaryLines(std::size_t{1} << 30, lines, bad);
    ASSERT_TRUE(Exited(r, 0)) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(lines, 10'000'000u);
    EXPECT_EQ(lines % 101, 0u);  // whole cycles, nothing lost at the end
    // Flat: a thousand times the input costs the tool no more memory than 1 MiB did, within a few
    // pages of slack.
    EXPECT_LT(r.peakKiB, warm.peakKiB + 4096) << "1 MiB: " << warm.peakKiB << " KiB";
    std::printf("1 GiB, %zu lines: %.1f s, peak RSS %ld KiB (1 MiB: %ld KiB)\n", lines, r.seconds, r.peakKiB,
                warm.peakKiB);
    RecordProperty("seconds", std::to_string(r.seconds));
    RecordProperty("peak_rss_kib", std::to_string(r.peakKiB));
}

TEST(ToolStress, BadUtf8AfterManyLinesNamesItAndKeepsEveryEarlierResult) {
    // Enough lines before the bad one that the output has been written in many pieces.
    const auto [good, expected] = ManyLines(100'000, kEnText);
    const struct {
        std::string bad, after;
    } cases[] = {
        {"\xFF", "\nabc\n"},                // not a UTF-8 byte
        {"ok\xE5\x95", "\nabc\n"},          // truncated inside the line
        {"ok\xE5\x95", ""},                 // truncated by the end of the stream
        {"\xED\xA0\x80", "\n"},             // a surrogate
        {"\xC0\xAF", "\n"},                 // overlong
        {"\xF4\x90\x80\x80", "\n"},         // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const Outcome r = Korvan({"entext"}, good + c.bad + c.after);
        EXPECT_TRUE(Exited(r, 1)) << r.status;
        EXPECT_NE(r.err.find("line 100001: invalid UTF-8"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes, expected " << expected.size();
    }
}

TEST(ToolStress, RecordLimitIsExactAndKeepsEveryEarlierResult) {
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    const auto [good, expected] = ManyLines(1000, kGetPass);
    const std::string atLimit(kLimit, 'a');

    const Outcome ok = Korvan({"getpass"}, good + atLimit + "\nabc\n");
    EXPECT_TRUE(Exited(ok, 0)) << ok.err;
    EXPECT_EQ(ok.out, expected + kGetPass(Text(kLimit, u'a')) + "\n" + kGetPass(u"abc") + "\n");

    for (const std::string after : {"\nabc\n", ""}) {  // the long line ended, or the stream ending in it
        const Outcome r = Korvan({"getpass"}, good + atLimit + "a" + after);
        EXPECT_TRUE(Exited(r, 1)) << r.status;
        EXPECT_NE(r.err.find("line 1001: longer than 64 MiB"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes";
    }
}

TEST(ToolStress, NulInsideALineIsACharacter) {
    using namespace std::string_literals;
    const struct {
        Command command;
        std::string line, result;
    } cases[] = {
        {kEnText, "\0"s, kEnText(u"\0"s)},
        {kEnText, "a\0b"s, "YQBi"},
        {kEnText, "\xE5\x95\x8A\0\0"s, kEnText(u"\u554A\0\0"s)},
        {kGetPass, "\0"s, kGetPass(u"\0"s)},
        {kGetPass, "abc\0"s, kGetPass(u"abc\0"s)},
        {kDeText, "YQBi"s, "a\0b"s},
        {kDeText, "AA=="s, "\0"s},
    };
    for (const auto& c : cases) {
        const Outcome r = Korvan({c.command.name}, "x\n" + c.line + "\nx\n");
        const std::string x = c.command(u"x");
        EXPECT_TRUE(Exited(r, 0)) << c.command.name << ": " << r.err;
        EXPECT_EQ(r.out, x + "\n" + c.result + "\n" + x + "\n") << c.command.name;
    }
}

TEST(ToolStress, ClosedOutputPipeEndsTheToolQuietly) {
    const std::string block = ManyLines(1000, kEnText).first;
    for (const std::string command : {"entext", "getpass"})
        for (const bool ignorePipe : {false, true}) {
            // The stream never ends: only the closed pipe can stop the tool.
            const Outcome r = Korvan({command}, [&](int fd) { while (WriteAll(fd, block)) {} }, nullptr,
                                     {.ignorePipe = ignorePipe});
            EXPECT_EQ(r.err, "") << command;
            if (ignorePipe)
                EXPECT_TRUE(Exited(r, 1)) << command << ": " << r.status;
            else
                EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGPIPE) << command << ": " << r.status;
        }
}

}  // namespace
}  // namespace korvan
