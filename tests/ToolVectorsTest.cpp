// The korvan tool on the values of tests/vectors.tsv: the cases of each function and code page as
// the lines of one run, so that the tool's code page option and line mode carry every value.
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

}  // namespace
}  // namespace korvan::tooltest
