// The korvan tool on the values of tests/vectors.tsv: the cases of each function and code page as
// the lines of one run, so that the tool's code page option and line mode carry every value; and
// --strict on the cases of tests/strict.tsv, with the library's messages word for word.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/ToolRunner.hpp"
#include "tests/Vectors.hpp"

namespace korvan::tooltest {
namespace {

TEST(Tool, GivesTheTablesValues) {
    std::map<std::pair<std::string, unsigned>, std::vector<vectors::Vector>> runs;
    for (const auto& v : vectors::Read()) runs[{v.function, v.codePage}].push_back(v);
    for (const auto& [run, cases] : runs) {
        const auto& [function, codePage] = run;
        std::string input;
        for (const auto& v : cases) input += v.input + "\n";
        const Outcome r = Korvan({"-c", std::to_string(codePage), function}, input);
        ASSERT_TRUE(Exited(r, 0)) << function << " -c " << codePage << ": " << r.err;
        std::vector<std::string> lines(1);
        for (char c : r.out) {
            if (c == '\n')
                lines.emplace_back();
            else
                lines.back() += c;
        }
        ASSERT_EQ(lines.size(), cases.size() + 1) << function << " -c " << codePage << ": " << r.out;
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(lines[i], cases[i].output) << "vectors.tsv:" << cases[i].line << ": " << function << " "
                                                 << codePage << " \"" << cases[i].input << "\"";
    }
}

// Each case as the second of three records, between two sound ones: a sound value comes out
// decoded between theirs; a damaged one stops the run after the first, naming record 2 and its
// first problem. NUL-terminated records, so that a line break in a value reaches the rule.
TEST(Tool, StrictGivesTheStrictTablesProblems) {
    for (const auto& c : vectors::ReadStrict(KORVAN_STRICT)) {
        const std::string where = "strict.tsv:" + std::to_string(c.line);
        ASSERT_EQ(c.decoded.find('\0'), std::string::npos) << where << ": a result -z cannot carry";
        const std::string abc("abc\0", 4);
        const Outcome r =
            Korvan({"-z", "--strict", "-c", std::to_string(c.codePage), "detext"}, "YWJj" + std::string(1, '\0') +
                                                                                     c.input + '\0' + "YWJj");
        if (c.problem.empty()) {
            EXPECT_TRUE(Exited(r, 0)) << where << ": " << r.err;
            EXPECT_EQ(r.out, abc + c.decoded + '\0' + abc) << where;
            EXPECT_EQ(r.err, "") << where;
        } else {
            EXPECT_TRUE(Exited(r, 1)) << where << ": " << r.status;
            EXPECT_EQ(r.out, abc) << where;
            EXPECT_EQ(r.err, "korvan: record 2: " + c.problem + "\n") << where;
        }
    }
}

}  // namespace
}  // namespace korvan::tooltest
