// The korvan tool, run as a user runs it: arguments, standard input, exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the tool with `args` (shell words) and `input` on standard input.
Result Korvan(const std::string& args, const std::string& input = "", const std::string& env = "") {
    // ctest runs each test in a process of its own, often several at once: the files are per process.
    const std::string dir = ::testing::TempDir() + "korvan-" + std::to_string(::getpid());
    const std::string in = dir + "-in", out = dir + "-out", err = dir + "-err";
    std::ofstream(in, std::ios::binary) << input;
    const std::string cmd = env + " " KORVAN_TOOL " " + args + " <" + in + " >" + out + " 2>" + err;
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

const std::string kAbc = "474D81672214616C54497CB60DFF1F76";

TEST(Tool, ArgumentsGiveOneLineEach) {
    EXPECT_EQ(Korvan("getpass abc").out, kAbc + "\n");
    EXPECT_EQ(Korvan("entext a 'a\xE5\x95\x8A' ''").out, "YQ==\nYbCh\n\n");
    EXPECT_EQ(Korvan("detext YbCh sKE=").out, "a\xE5\x95\x8A\n\xE5\x95\x8A\n");
    EXPECT_EQ(Korvan("version").out, "1.0\n");
    EXPECT_EQ(Korvan("-- getpass -abc").status, 0);
}

TEST(Tool, StandardInputGivesOneResultPerLine) {
    const Result r = Korvan("getpass", "abc\n\nabc");  // the last line needs no newline
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kAbc + "\n" + "36C9FCEEA3F09576424C4B08CD3CF562\n" + kAbc + "\n");
}

TEST(Tool, LargeInputsKeepTheirOrderAndStopAtTheFirstBadLine) {
    // Enough lines for several batches and slices, and one line longer than a batch.
    std::string input;
    for (int i = 0; i < 300000; ++i) {
        input += std::to_string(i);
        input += i == 1000 ? std::string(3 << 20, 'x') + "\n" : "\n";
    }
    const Result encoded = Korvan("entext", input);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const Result decoded = Korvan("detext", encoded.out);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(decoded.out == input);

    // A bad line deep inside, the long one among them: every line before it comes out, in
    // order, and nothing after it.
    for (std::size_t line : {1u, 1001u, 200001u}) {
        std::size_t at = 0;
        for (std::size_t k = 1; k < line; ++k) at = input.find('\n', at) + 1;
        std::string bad = input;
        bad.insert(at, "\xFF");
        const Result r = Korvan("entext", bad);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("line " + std::to_string(line) + ": invalid UTF-8"), std::string::npos) << r.err;
        EXPECT_TRUE(Korvan("detext", r.out).out == input.substr(0, at)) << line;
    }
}

TEST(Tool, CodePageComesFromTheOptionThenTheEnvironment) {
    EXPECT_EQ(Korvan("entext \xC3\xA9").out, "qKY=\n");  // a double-byte character on 936
    EXPECT_EQ(Korvan("--codepage 1252 entext \xC3\xA9").out, "6Q==\n");
    EXPECT_EQ(Korvan("entext \xC3\xA9", "", "KORVAN_CODEPAGE=1252").out, "6Q==\n");
    EXPECT_EQ(Korvan("-c 936 entext \xC3\xA9", "", "KORVAN_CODEPAGE=1252").out, "qKY=\n");
}

TEST(Tool, ZeroModeKeepsLineBreaksInsideRecords) {
    // "YQpi" is the bytes "a\nb".
    const Result z = Korvan("-z detext", std::string("YWJj\0YQpi\0", 10));
    EXPECT_EQ(z.status, 0);
    EXPECT_EQ(z.out, std::string("abc\0a\nb\0", 8));
    EXPECT_EQ(Korvan("-z entext", "a\nb").out, std::string("YQpi\0", 5));
}

TEST(Tool, LineBreakInAResultStopsTheLineMode) {
    const Result r = Korvan("detext", "YWJj\nYQpi\nYWJj\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "abc\n");
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-z"), std::string::npos) << r.err;
}

TEST(Tool, NulInsideALineIsACharacter) {
    EXPECT_EQ(Korvan("entext", std::string("a\0b\n", 4)).out, "YQBi\n");
}

TEST(Tool, InvalidUtf8NamesTheLineAndKeepsEarlierResults) {
    for (const std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "ok\xE5\x95"}) {
        const Result r = Korvan("entext", "abc\nabc\n" + bad + "\nabc\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "YWJj\nYWJj\n");
        EXPECT_NE(r.err.find("line 3: invalid UTF-8"), std::string::npos) << r.err;
    }
}

TEST(Tool, UsageErrorsExitWithTwo) {
    const struct {
        std::string args, env, message;
    } cases[] = {
        {"frobnicate abc", "", "unknown command 'frobnicate'"},
        {"", "", "no command"},
        {"--codepage 65001 entext a", "", "unknown code page 65001"},
        {"--codepage x entext a", "", "not a code page number"},
        {"entext a", "KORVAN_CODEPAGE=1", "unknown code page 1"},
        {"--bogus entext a", "", "unknown option '--bogus'"},
        {"version extra", "", "version takes no TEXT"},
    };
    for (const auto& c : cases) {
        const Result r = Korvan(c.args, "", c.env);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(Tool, HelpAndVersion) {
    const Result help = Korvan("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: korvan"), std::string::npos);
    EXPECT_EQ(Korvan("--version").out, "korvan 1.0.0.0\n");
}

}  // namespace
