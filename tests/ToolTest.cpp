// The korvan tool, run as a user runs it: arguments, files, standard input, exit status.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <korvan/Facade.hpp>
#include "tests/ToolRunner.hpp"

namespace korvan::tooltest {
namespace {

const std::string kAbc = "474D81672214616C54497CB60DFF1F76";
const std::string kEmpty = "36C9FCEEA3F09576424C4B08CD3CF562";
#ifdef KORVAN_NO_THREADS
TEST(Tool, RunsOnItsOwnThreadWhenNoOtherCanStart) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += std::to_string(i) + "\n";  // enough for several threads
    const Outcome expected = Korvan({"entext"}, input);
    ASSERT_TRUE(Exited(expected, 0)) << expected.err;
    for (const char* command : {"entext", "getpass"}) {
        const Outcome alone = Korvan({command}, input, {.env = {"LD_PRELOAD=" KORVAN_NO_THREADS}});
        EXPECT_TRUE(Exited(alone, 0)) << command << ": " << alone.err;
        EXPECT_TRUE(alone.out == Korvan({command}, input).out) << command;
    }
}
#endif

const std::string kCodePages = "the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258";

// A file in the test's own temporary folder (ctest runs tests in parallel processes).
std::string TempFile(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + "korvan-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

#ifdef SECCOMP_RET_KILL_PROCESS
// Runs the tool with `args`, its output into `outputFile`, in a process that is killed with
// SIGSYS the moment it starts a thread, and returns its wait status. A thread start that merely
// failed would go unseen, as the tool then computes on its own thread. The filter refuses clone3,
// whose flags it cannot read, so that the C library starts a thread with clone, whose first
// argument holds them (its low word, on these little-endian processors).
int RunKilledAtAThread(const std::vector<std::string>& args, const std::string& outputFile) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    std::vector<char*> argv{const_cast<char*>(KORVAN_TOOL)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            ::_exit(125);
        ::execv(KORVAN_TOOL, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}
#endif

// -j sets the most threads a run is computed on, whatever the processors: the same values on
// any number of threads, and -j 1 computes on the tool's own thread only.
TEST(Tool, JobsChooseTheThreadsAndKeepTheValues) {
    std::string input;
    for (int i = 0; i < 300000; ++i) input += std::to_string(i) + "\n";  // batches of many groups of texts
    const std::string file = TempFile("jobs.txt", input);
    const Outcome byDefault = Korvan({"-f", file, "getpass"});
    ASSERT_TRUE(Exited(byDefault, 0)) << byDefault.err;
    ASSERT_EQ(std::count(byDefault.out.begin(), byDefault.out.end(), '\n'), 300000);
    for (const std::vector<std::string> jobs : {std::vector<std::string>{"-j", "1"}, {"-j2"}, {"--jobs=7"}}) {
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"-f", file, "getpass"});
        const Outcome r = Korvan(args);
        EXPECT_TRUE(Exited(r, 0)) << jobs[0] << ": " << r.err;
        EXPECT_TRUE(r.out == byDefault.out) << jobs[0];
    }
#if defined(SECCOMP_RET_KILL_PROCESS) && (defined(__x86_64__) || defined(__aarch64__))
    const std::string out = TempFile("jobs.out", "");
    const int alone = RunKilledAtAThread({"-j", "1", "-f", file, "getpass"}, out);
    ASSERT_NE(alone, 125 << 8) << "no seccomp filter could be set";
    EXPECT_TRUE(WIFEXITED(alone) && WEXITSTATUS(alone) == 0) << "status " << alone << ": -j 1 started a thread";
    EXPECT_TRUE(Slurp(out) == byDefault.out);
    // The filter does catch a thread: -j 2 starts one even on a single processor.
    const int two = RunKilledAtAThread({"-j", "2", "-f", file, "getpass"}, out);
    EXPECT_TRUE(WIFSIGNALED(two) && WTERMSIG(two) == SIGSYS) << "status " << two;
#else
    GTEST_SKIP() << "the thread check needs seccomp on x86-64 or AArch64";
#endif
}

TEST(Tool, ArgumentsGiveOneLineEach) {
    EXPECT_EQ(Korvan({"getpass", "abc"}).out, kAbc + "\n");
    EXPECT_EQ(Korvan({"entext", "a", "a\xE5\x95\x8A", ""}).out, "YQ==\nYbCh\n\n");
    EXPECT_EQ(Korvan({"detext", "YbCh", "sKE="}).out, "a\xE5\x95\x8A\n\xE5\x95\x8A\n");
    EXPECT_EQ(Korvan({"version"}).out, "1.0\n");
    EXPECT_TRUE(Exited(Korvan({"--", "getpass", "-abc"}), 0));
}

// -j N is the threads a run computes on however few parts each batch of short lines splits into:
// the tool's own and N - 1 of the library's, all of them there by the first result.
TEST(Tool, JobsAreTheThreadsHoweverSmallTheBatches) {
    std::string input;
    for (int i = 0; i < 200000; ++i) input += std::to_string(i) + "\n";
    const std::string file = TempFile("threads.txt", input);
    const Child tool = Start({"-j", "16", "-f", file, "getpass"}, {}, true);
    // The results fill the pipe long before the last: the tool waits on it while it is looked at.
    pollfd ready{tool.out, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "no result within 10 s";
    const std::string tasks = "/proc/" + std::to_string(tool.pid) + "/task";
    const auto threads = std::distance(std::filesystem::directory_iterator(tasks), {});
    ::close(tool.in);
    std::string out;
    char buf[1 << 16];
    for (ssize_t n; (n = ::read(tool.out, buf, sizeof buf)) != 0;)
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(tool.pid, &status, 0);
    for (int fd : {tool.out, tool.err}) ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 200000);
    EXPECT_EQ(threads, 16);
}

TEST(Tool, StandardInputGivesOneResultPerLine) {
    const Outcome r = Korvan({"getpass"}, "abc\n\nabc");  // the last line needs no newline
    EXPECT_TRUE(Exited(r, 0));
    EXPECT_EQ(r.out, kAbc + "\n" + kEmpty + "\n" + kAbc + "\n");
}

TEST(Tool, LargeInputsKeepTheirOrderAndStopAtTheFirstBadLine) {
    // Enough lines for several batches of many groups of texts, and one line longer than a batch.
    std::string input;
    for (int i = 0; i < 300000; ++i) {
        input += std::to_string(i);
        input += i == 1000 ? std::string(3 << 20, 'x') + "\n" : "\n";
    }
    const Outcome encoded = Korvan({"entext"}, input);
    ASSERT_TRUE(Exited(encoded, 0)) << encoded.err;
    const Outcome decoded = Korvan({"detext"}, encoded.out);
    ASSERT_TRUE(Exited(decoded, 0)) << decoded.err;
    EXPECT_TRUE(decoded.out == input);

    // A bad line deep inside, the long one among them: every line before it comes out, in
    // order, and nothing after it.
    for (std::size_t line : {1u, 1001u, 200001u}) {
        std::size_t at = 0;
        for (std::size_t k = 1; k < line; ++k) at = input.find('\n', at) + 1;
        std::string bad = input;
        bad.insert(at, "\xFF");
        const Outcome r = Korvan({"entext"}, bad);
        EXPECT_TRUE(Exited(r, 1));
        EXPECT_EQ(r.err, "korvan: line " + std::to_string(line) + ": invalid UTF-8 at byte 1\n");
        EXPECT_TRUE(Korvan({"detext"}, r.out).out == input.substr(0, at)) << line;
    }
}

TEST(Tool, CodePageComesFromTheOptionThenTheEnvironment) {
    EXPECT_EQ(Korvan({"entext", "\xC3\xA9"}).out, "qKY=\n");  // a double-byte character on 936
    EXPECT_EQ(Korvan({"--codepage", "1252", "entext", "\xC3\xA9"}).out, "6Q==\n");
    EXPECT_EQ(Korvan({"entext", "\xC3\xA9"}, "", {.env = {"KORVAN_CODEPAGE=1252"}}).out, "6Q==\n");
    EXPECT_EQ(Korvan({"-c", "936", "entext", "\xC3\xA9"}, "", {.env = {"KORVAN_CODEPAGE=1252"}}).out, "qKY=\n");
}

TEST(Tool, ZeroModeKeepsLineBreaksInsideRecords) {
    // "YQpi" is the bytes "a\nb".
    const Outcome z = Korvan({"-z", "detext"}, std::string("YWJj\0YQpi\0", 10));
    EXPECT_TRUE(Exited(z, 0));
    EXPECT_EQ(z.out, std::string("abc\0a\nb\0", 8));
    EXPECT_EQ(Korvan({"-z", "entext"}, "a\nb").out, std::string("YQpi\0", 5));
}

TEST(Tool, LineBreakInAResultStopsTheLineMode) {
    const Outcome r = Korvan({"detext"}, "YWJj\nYQpi\nYWJj\n");
    EXPECT_TRUE(Exited(r, 1));
    EXPECT_EQ(r.out, "abc\n");
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-z"), std::string::npos) << r.err;
}

TEST(Tool, NulInsideALineIsACharacter) {
    EXPECT_EQ(Korvan({"entext"}, std::string("a\0b\n", 4)).out, "YQBi\n");
}

TEST(Tool, InvalidUtf8NamesTheLineAndKeepsEarlierResults) {
    const struct {
        std::string bad;
        int byte;  // the first byte that is not UTF-8, counted from 1
    } cases[] = {{"\xFF", 1}, {"\xC3", 1}, {"\xED\xA0\x80", 1}, {"\xC0\xAF", 1}, {"ok\xE5\x95", 3},
                 {"abc\xF4\x90\x80\x80x", 4}};
    for (const auto& c : cases) {
        const Outcome r = Korvan({"entext"}, "abc\nabc\n" + c.bad + "\nabc\n");
        EXPECT_TRUE(Exited(r, 1));
        EXPECT_EQ(r.out, "YWJj\nYWJj\n");
        EXPECT_EQ(r.err, "korvan: line 3: invalid UTF-8 at byte " + std::to_string(c.byte) + "\n");
    }
}

// Options, files, Windows text, strict Base64 and the messages: what each run gives.
TEST(Tool, Cases) {
    const std::string abc = TempFile("abc.txt", "abc\n"), two = TempFile("two.txt", "abc\n\n");
    const std::string crlf = TempFile("crlf.txt", "\xEF\xBB\xBF" "abc\r\nabc\r\n"), b64 = TempFile("b64.txt", "YWJj\n\n");
    const struct {
        std::vector<std::string> args;
        std::string input;
        How how;
        int status;
        std::string out, err;  // err: a part of the message, or empty for no message at all
    } cases[] = {
        // Short options bundle and take attached or separate values; long ones take either form.
        {{"-zc", "936", "entext", "a"}, "", {}, 0, std::string("YQ==\0", 5), ""},
        {{"-c936", "getpass", "abc"}, "", {}, 0, kAbc + "\n", ""},
        {{"--codepage=1252", "entext", "\xC3\xA9"}, "", {}, 0, "6Q==\n", ""},
        {{"entext", "--codepage", "1252", "\xC3\xA9"}, "", {}, 0, "6Q==\n", ""},
        {{"getpass", "--", "-abc"}, "", {}, 0, Korvan({"getpass"}, "-abc\n").out, ""},
        {{"getpass", "-"}, "abc\n", {}, 0, Korvan({"getpass"}, "-\n").out, ""},  // "-" is a TEXT
        // Files: in order, "-" is standard input, and a TEXT stays a TEXT even if a file has its name.
        {{"-f", abc, "--file", two, "-f", "-", "getpass"}, "abc", {}, 0,
         Repeat(kAbc + "\n", 2) + kEmpty + "\n" + kAbc + "\n", ""},
        {{"getpass", abc}, "", {}, 0, Korvan({"getpass"}, abc + "\n").out, ""},  // the name's own value
        {{"-f", abc, "-f", "/nonexistent/x", "getpass"}, "", {}, 1, "", "cannot read '/nonexistent/x': No such file"},
        {{"-f", "/", "getpass"}, "", {}, 1, "", "cannot read '/': Is a directory"},
        {{"-f", abc, "getpass", "abc"}, "", {}, 2, "", "TEXT arguments and --file do not combine"},
        {{"-f", b64, "--strict", "detext"}, "", {}, 0, "abc\n\n", ""},
        // -j: a decimal number of threads from 1 to 1024, nothing else.
        {{"-j1", "getpass", "abc"}, "", {}, 0, kAbc + "\n", ""},
        {{"--jobs", "1024", "getpass"}, "abc\n", {}, 0, kAbc + "\n", ""},
        {{"-j", "0", "getpass", "a"}, "", {}, 2, "", "--jobs: '0' is not a number of threads from 1 to 1024"},
        {{"--jobs=1025", "getpass", "a"}, "", {}, 2, "", "--jobs: '1025' is not a number of threads from 1 to 1024"},
        {{"-j", "99999999999999999999", "getpass", "a"}, "", {}, 2, "", "--jobs: '99999999999999999999' is not a"},
        {{"--jobs=", "getpass", "a"}, "", {}, 2, "", "--jobs: '' is not a number"},
        {{"-j", "-1", "getpass", "a"}, "", {}, 2, "", "--jobs: '-1' is not a number"},
        {{"-j", "+2", "getpass", "a"}, "", {}, 2, "", "--jobs: '+2' is not a number"},
        {{"-j", " 2", "getpass", "a"}, "", {}, 2, "", "--jobs: ' 2' is not a number"},
        {{"-j2x", "getpass", "a"}, "", {}, 2, "", "--jobs: '2x' is not a number"},
        {{"-j", "\x1B[2J", "getpass", "a"}, "", {}, 2, "", "--jobs: '\\x1B[2J' is not a number"},
        {{"getpass", "-j"}, "", {}, 2, "", "option '-j' needs a value"},
        // Windows text: one warning each for a CR and a byte order mark, the bytes kept as they are;
        // --crlf takes them as line ends and drops the mark.
        {{"getpass"}, "abc\r\nabc\r\n", {}, 0, Repeat(Korvan({"getpass", "abc\r"}).out, 2),
         "warning: line 1 ends in a carriage return (CR), which is part of its text; for Windows text use --crlf"},
        {{"--crlf", "getpass"}, "abc\r\nabc\nabc\r\n", {}, 0, Repeat(kAbc + "\n", 3), ""},
        {{"-f", crlf, "getpass"}, "", {}, 0, Korvan({"getpass", "\xEF\xBB\xBF" "abc\r", "abc\r"}).out,
         "line 1 of '" + crlf + "' begins with a byte order mark"},
        {{"--crlf", "-f", crlf, "getpass"}, "", {}, 0, Repeat(kAbc + "\n", 2), ""},
        {{"--crlf", "-z", "getpass"}, "", {}, 2, "", "--crlf is about line ends"},
        // UTF-16 read as UTF-8: without a byte order mark (bcp -w), one warning at the first line
        // with a NUL, the bytes kept as they are; with one, the error says what the mark is.
        {{"entext"}, std::string("a\0b\0\n\0a\0", 8), {}, 0, "YQBiAA==\nAGEA\n",
         "warning: line 1 holds a NUL byte, which is part of its text; a UTF-16 file (bcp -w) must be converted"},
        {{"entext"}, std::string("ab\nc\0\n\0\n", 8), {}, 0, "YWI=\nYwA=\nAA==\n", "warning: line 2 holds a NUL byte"},
        {{"-z", "entext"}, std::string("a\0b\0", 4), {}, 0, std::string("YQ==\0Yg==\0", 10), ""},
        {{"entext"}, std::string("\xFF\xFE" "a\0\n\0", 6), {}, 1, "",
         "line 1: invalid UTF-8 at byte 1 (a UTF-16 byte order mark: convert the file to UTF-8 first)\n"},
        // --strict stops at the first damaged record with the library's message (tests/strict.tsv has
        // every kind, in ToolVectorsTest); without it DeText's own result.
        {{"--strict", "detext"}, "YWJj\nYQ=\nYWJj\n", {}, 1, "abc\n",
         "line 2: the length, 3 characters, is not a multiple of 4\n"},
        {{"--strict", "detext"}, "YWJj\nYW*j\n", {}, 1, "abc\n",
         "line 2: U+002A at character 3 is not a Base64 character\n"},
        {{"--strict", "detext"}, "Y===\n", {}, 1, "", "line 1: padding before the end at character 2\n"},
        // A stored value that ends in CR LF; a Windows line read with --crlf loses both.
        {{"-z", "--strict", "detext"}, "YbCh\r\n", {}, 1, "", "record 1: a line break at character 5\n"},
        {{"--crlf", "--strict", "detext"}, "YbCh\r\n", {}, 0, "a\xE5\x95\x8A\n", ""},
        {{"--strict", "detext"}, "YWJj\nYQ==\n\nsKE=\n", {}, 0, "abc\na\n\n\xE5\x95\x8A\n", ""},
        {{"detext"}, "YWJj\nYQ=\nYWJj\n", {}, 0, "abc\n\nabc\n", ""},
        // -z records carry line breaks, not NUL ("AA==" is one NUL).
        {{"-z", "detext"}, std::string("YQ==\0AA==\0YQ==\0", 15), {}, 1, std::string("a\0", 2),
         "record 2: the result holds a NUL character, which -z records cannot carry"},
        {{"--strict", "getpass"}, "", {}, 2, "", "--strict is for detext only"},
        // --skip: a decimal number of records, 0 included; records skipped are still numbered.
        {{"--skip", "0", "getpass", "abc"}, "", {}, 0, kAbc + "\n", ""},
        {{"--skip=2", "entext"}, "a\nb\n\xFF\n", {}, 1, "", "line 3: invalid UTF-8 at byte 1"},
        {{"--skip", "1", "getpass"}, "abc\r\nabc\r\n", {}, 0, Korvan({"getpass", "abc\r"}).out,
         "warning: line 2 ends in a carriage return (CR)"},
        {{"--skip", "1", "getpass"}, "\xEF\xBB\xBF" "abc\nabc\n", {}, 0, kAbc + "\n", ""},  // the mark's line skipped
        {{"--skip", "5", "getpass"}, "abc\nabc\n", {}, 0, "", ""},
        {{"--skip", "18446744073709551615", "getpass"}, "abc\n", {}, 0, "", ""},
        {{"--skip", "18446744073709551616", "getpass"}, "", {}, 2, "",
         "--skip: '18446744073709551616' is not a number of records"},
        {{"--skip", "-1", "getpass"}, "", {}, 2, "", "--skip: '-1' is not a number of records"},
        {{"--skip=", "getpass"}, "", {}, 2, "", "--skip: '' is not a number of records"},
        {{"--skip", "1", "version"}, "", {}, 2, "", "version takes no TEXT, file or --skip"},
        // Every write is checked, --help and --version included.
        {{"--help"}, "", {.outputFile = "/dev/full"}, 1, "", "write error: No space left on device"},
        {{"--version"}, "", {.outputFile = "/dev/full"}, 1, "", "write error: No space left on device"},
        {{"getpass"}, "abc\n", {.outputFile = "/dev/full"}, 1, "", "write error: No space left on device; no result"},
        // Code page errors name where the number came from and list the accepted ones.
        {{"getpass", "a"}, "", {.env = {"KORVAN_CODEPAGE=437"}}, 2, "",
         "the variable KORVAN_CODEPAGE: code page 437 is not supported; " + kCodePages},
        {{"getpass", "a"}, "", {.env = {"KORVAN_CODEPAGE=\x1B[31m"}}, 2, "",
         "the variable KORVAN_CODEPAGE: not a code page number; " + kCodePages},
        {{"-c", "65001", "getpass", "a"}, "", {}, 2, "", "--codepage: code page 65001 is not supported; " + kCodePages},
        {{"--codepage=x", "getpass", "a"}, "", {}, 2, "", "--codepage: not a code page number; " + kCodePages},
        // Usage errors, with what they echo quoted and escaped.
        {{"fro\x1B[2Jb\n\xFF\xC2\x9B\xE5\x95\x8A'"}, "", {}, 2, "", "unknown command 'fro\\x1B[2Jb\\n\\xFF\\xC2\\x9B\xE5\x95\x8A\\''"},
        {{"-\x1B", "getpass"}, "", {}, 2, "", "unknown option '-\\x1B'; a TEXT that begins with '-' goes after '--'"},
        {{"--bogus=1", "getpass"}, "", {}, 2, "", "unknown option '--bogus'"},
        {{"getpass", "-c"}, "", {}, 2, "", "option '-c' needs a value"},
        {{"--file"}, "", {}, 2, "", "option '--file' needs a value"},
        {{}, "", {}, 2, "", "no command given"},
        {{"version", "extra"}, "", {}, 2, "", "version takes no TEXT"},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        const Outcome r = Korvan(c.args, c.input, c.how);
        EXPECT_TRUE(Exited(r, c.status)) << label << r.status << ": " << r.err;
        EXPECT_TRUE(r.out == c.out) << label << r.out;
        if (c.err.empty()) EXPECT_EQ(r.err, "") << label;
        else EXPECT_NE(r.err.find(c.err), std::string::npos) << label << r.err;
        // No raw control byte reaches the terminal.
        for (const char ch : r.err) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << label << r.err;
        // One line, and a usage error's pointer to --help.
        if (c.status != 0) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    }
    // A warning is given once, however many lines it concerns.
    const Outcome cr = Korvan({"getpass"}, "abc\r\nabc\r\nabc\r\n");
    EXPECT_EQ(std::count(cr.err.begin(), cr.err.end(), '\n'), 1) << cr.err;
}

// The results of a run with --skip N are those of the whole run after its first N, for every N,
// with records counted as the reader counts them: a last record without its terminator, -z, CR LF
// and LF with --crlf, a byte order mark, files one after another, arguments.
TEST(Tool, SkipCountsRecordsAsTheToolDoes) {
    const std::string unfinished = TempFile("unfinished.txt", "x\n\nabc"), next = TempFile("next.txt", "abc\n\n");
    const struct {
        std::vector<std::string> args;
        std::string input;
        char terminator;
        int records;
    } cases[] = {
        {{"getpass"}, "abc\n\nxyz", '\n', 3},
        {{"--crlf", "getpass"}, "\xEF\xBB\xBF" "abc\r\n\r\nx\ny\r\nz\r", '\n', 5},
        {{"-z", "entext"}, std::string("a\0b\nc\0\0d\r\ne", 11), '\0', 4},
        {{"-z", "getpass"}, std::string("a\0b\0", 4), '\0', 2},
        {{"-f", unfinished, "-f", "-", "-f", next, "getpass"}, "\n\nlast", '\n', 8},
        {{"getpass", "a", "", "b\nc"}, "", '\n', 3},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        const Outcome whole = Korvan(c.args, c.input);
        ASSERT_TRUE(Exited(whole, 0)) << label << whole.err;
        std::vector<std::size_t> ends{0};  // where each result begins, and the output's end
        for (std::size_t at = 0; (at = whole.out.find(c.terminator, at)) != std::string::npos;) ends.push_back(++at);
        ASSERT_EQ(ends.size(), static_cast<std::size_t>(c.records) + 1) << label << whole.out;
        for (int n = 0; n <= c.records + 1; ++n) {
            std::vector<std::string> args{"--skip", std::to_string(n)};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Outcome r = Korvan(args, c.input);
            EXPECT_TRUE(Exited(r, 0)) << label << n << ": " << r.err;
            const std::size_t from = ends[std::min<std::size_t>(n, ends.size() - 1)];
            EXPECT_EQ(r.out, whole.out.substr(from)) << label << "--skip " << n;
        }
    }
}

// A write that fails part-way leaves the output with whole results only, and the message names the
// last of them: a file may take 1000 bytes, 30 results of 33 and a part of the 31st.
TEST(Tool, FailedWriteNamesTheLastWholeResultAndCutsThePartOff) {
    const std::string file = TempFile("abc100.txt", Repeat("abc\n", 100));
    const std::string quoted = TempFile("it's 100.txt", Repeat("abc\r\n", 100));
    const std::vector<std::string> texts(41, "abc");
    const std::string out = TempFile("out", "");
    const std::string tool = KORVAN_TOOL;
    // Every word of the command, the output's name among them, needs no quotes but the one named.
    ASSERT_EQ(tool.find_first_of(" '\"\\$"), std::string::npos);
    ASSERT_EQ(out.find_first_of(" '\"\\$"), std::string::npos);
    const std::string quotedWord = "'" + quoted.substr(0, quoted.rfind('\'')) + "'\\''s 100.txt'";
    const std::string sameInput = "to go on, run this with the same standard input: " + tool;
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string last, next;  // the last whole result, and the words that go on from it
    } cases[] = {
        {{"getpass"}, {}, "line 30", sameInput + " --skip 30 -c 936 getpass"},
        {{"-f", file, "getpass"}, {}, "line 30 of '" + file + "'",
         "to go on, run: " + tool + " --skip 30 -c 936 -f " + file + " getpass"},
        {{"-z", "getpass"}, {}, "record 30", sameInput + " --skip 30 -c 936 -z getpass"},
        // The code page by its number whatever chose it; -j when it was given; a name quoted.
        {{"--crlf", "-j", "2", "-f", quoted, "getpass"}, {"KORVAN_CODEPAGE=1252"},
         "line 30 of '" + quoted.substr(0, quoted.rfind('\'')) + "\\'s 100.txt'",
         "to go on, run: " + tool + " --skip 30 -c 1252 --crlf -j 2 -f " + quotedWord + " getpass"},
        // A resumed run counts over the whole run again.
        {{"--skip", "10", "-f", file, "getpass"}, {}, "line 40 of '" + file + "'",
         "to go on, run: " + tool + " --skip 40 -c 936 -f " + file + " getpass"},
    };
    for (const auto& c : cases) {
        const char terminator = c.args[0] == "-z" ? '\0' : '\n';
        const Outcome r = Korvan(c.args, Repeat(std::string("abc") + terminator, 100),
                                 {.env = c.env, .outputFile = out, .fileSizeLimit = 1000});
        EXPECT_TRUE(Exited(r, 1)) << r.status;
        EXPECT_EQ(r.err, "korvan: write error: File too large; the output holds the results up to " + c.last +
                             ", each in full; " + c.next + " >> " + out + "\n");
        EXPECT_EQ(Slurp(out), Repeat(kAbc + terminator, 30));
    }
    std::vector<std::string> withTexts{"getpass"};
    withTexts.insert(withTexts.end(), texts.begin(), texts.end());
    const Outcome r = Korvan(withTexts, "", {.outputFile = out, .fileSizeLimit = 1000});
    std::string rest;
    for (const auto& t : texts) rest += " " + t;
    EXPECT_EQ(r.err, "korvan: write error: File too large; the output holds the results up to argument 30, each in "
                     "full; to go on, run: " + tool + " --skip 30 -c 936 getpass --" + rest + " >> " + out + "\n");
    EXPECT_EQ(Slurp(out), Repeat(kAbc + "\n", 30));
}

// A program that writes one line and waits for its answer gets it: the tool as a coprocess.
TEST(Tool, AnswersEachLineBeforeTheNextIsSent) {
    const Child tool = Start({"getpass"}, {}, true);
    double slowest = 0;
    for (int i = 0; i < 5; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(WriteAll(tool.in, "abc\n"));
        std::string answer;
        while (answer.size() < kAbc.size() + 1) {
            pollfd ready{tool.out, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "no answer to line " << i + 1 << " within 5 s";
            char buf[64];
            const ssize_t n = ::read(tool.out, buf, sizeof buf);
            ASSERT_GT(n, 0);
            answer.append(buf, static_cast<std::size_t>(n));
        }
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        EXPECT_EQ(answer, kAbc + "\n");
    }
    ::close(tool.in);
    int status = 0;
    ::waitpid(tool.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {tool.out, tool.err}) ::close(fd);
    std::printf("slowest answer: %.2f ms\n", slowest * 1000);
    RecordProperty("slowest_answer_ms", std::to_string(slowest * 1000));
}

TEST(Tool, HelpShowsEveryOptionAndVersionTheToolsVersion) {
    const Outcome help = Korvan({"--help"});
    EXPECT_TRUE(Exited(help, 0));
    for (const char* part : {"Usage: korvan", "-c, --codepage=N", "-f, --file=FILE", "-j, --jobs=N", "-z, --zero", "--crlf", "--strict"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // The release as CMake has it (the library's full version and the source revision), then each
    // step's name and the version this processor runs, as the library reports them.
    const std::string release = KORVAN_RELEASE;
    std::string version = release + "\n";
    for (int step = 0; facade::StepName(step) != nullptr; ++step)
        version += std::string(facade::StepName(step)) + ": " + facade::StepVersion(step) + "\n";
    EXPECT_EQ(Korvan({"--version"}).out, version);
    EXPECT_TRUE(release.starts_with("korvan " + std::string(facade::LibraryVersion()) + ", revision ")) << release;
    EXPECT_TRUE(version.starts_with("korvan 1.0.0.0, revision ")) << version;
    EXPECT_NE(version.find("\ntext-to-bytes: "), std::string::npos) << version;
}

}  // namespace
}  // namespace korvan::tooltest
