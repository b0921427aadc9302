#include "cli/Options.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korvan/Facade.hpp>
#include "cli/Help.hpp"
#include "cli/Output.hpp"
#include "cli/Quote.hpp"

namespace korvan::cli {

namespace {

[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "korvan: %s\nTry 'korvan --help' for more information.\n", message.c_str());
    std::exit(2);
}

// The option a getopt_long error is about, as the user wrote it.
std::string OffendingOption(char** argv) {
    const std::string_view word = argv[optind - 1];
    if (optopt == 0 || word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
    return std::string("-") + static_cast<char>(optopt);
}

// A decimal number from `least` to `most`, digits only, or nothing.
std::optional<unsigned long long> ParseNumber(std::string_view arg, unsigned long long least,
                                              unsigned long long most) {
    unsigned long long n = 0;
    if (arg.empty()) return std::nullopt;
    for (const char c : arg) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (c < '0' || c > '9' || n > (most - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    if (n < least) return std::nullopt;
    return n;
}

// -j's value: a decimal number of threads. More than the cap is a typing slip, not a machine.
unsigned ParseJobs(std::string_view arg) {
    constexpr unsigned kMaxJobs = 1024;
    const auto n = ParseNumber(arg, 1, kMaxJobs);
    if (!n) Usage("--jobs: " + Quote(arg) + " is not a number of threads from 1 to " + std::to_string(kMaxJobs));
    return static_cast<unsigned>(*n);
}

// --skip's value: a decimal number of records, 0 included.
unsigned long long ParseSkip(std::string_view arg) {
    const auto n = ParseNumber(arg, 0, ~0ULL);
    if (!n) Usage("--skip: " + Quote(arg) + " is not a number of records");
    return *n;
}

// The threads a run is computed on unless -j says otherwise: the processors this process may run
// on, which the library's pool of threads takes as they are needed.
unsigned DefaultThreads() { return facade::Processors(); }

// --version: the release, as the DLL's version block gives it, then the version of each step that
// this processor runs. The release is CMake's, set on this file alone, so that a new revision
// compiles nothing else.
std::string VersionText() {
    std::string text = KORVAN_RELEASE "\n";
    for (int step = 0; const char* name = facade::StepName(step); ++step) {
        const char* version = facade::StepVersion(step);
        text += std::string(name) + ": " + (version != nullptr ? version : "unknown") + "\n";
    }
    return text;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    enum : int { kCrlf = 256, kStrict, kSkip, kHelpOption, kVersionOption };
    static const option kOptions[] = {
        {"codepage", required_argument, nullptr, 'c'}, {"zero", no_argument, nullptr, 'z'},
        {"file", required_argument, nullptr, 'f'},     {"crlf", no_argument, nullptr, kCrlf},
        {"strict", no_argument, nullptr, kStrict},     {"help", no_argument, nullptr, kHelpOption},
        {"jobs", required_argument, nullptr, 'j'},     {"version", no_argument, nullptr, kVersionOption},
        {"skip", required_argument, nullptr, kSkip},
        {nullptr, 0, nullptr, 0}};
    std::optional<std::string> codePageArg;
    bool zero = false, crlf = false, strict = false;
    std::vector<std::string> files;
    std::optional<unsigned> jobs;
    unsigned long long skip = 0;
    opterr = 0;  // the messages are the tool's own, with what they echo quoted
    for (int c; (c = ::getopt_long(argc, argv, ":c:zf:j:", kOptions, nullptr)) != -1;) {
        switch (c) {
        case 'c': codePageArg = optarg; break;
        case 'z': zero = true; break;
        case 'f': files.emplace_back(optarg); break;
        case 'j': jobs = ParseJobs(optarg); break;
        case kCrlf: crlf = true; break;
        case kStrict: strict = true; break;
        case kSkip: skip = ParseSkip(optarg); break;
        case kHelpOption: std::exit(Print(kHelp));
        case kVersionOption: std::exit(Print(VersionText()));
        case ':': Usage("option " + Quote(OffendingOption(argv)) + " needs a value");
        default:
            Usage("unknown option " + Quote(OffendingOption(argv)) +
                  "; a TEXT that begins with '-' goes after '--'");
        }
    }
    const std::vector<std::string_view> words(argv + optind, argv + argc);
    if (words.empty()) Usage("no command given");

    Command command;
    const std::string_view name = words.front();
    if (name == "entext") command = Command::EnText;
    else if (name == "detext") command = Command::DeText;
    else if (name == "getpass") command = Command::GetPass;
    else if (name == "version") command = Command::Version;
    else Usage("unknown command " + Quote(name));
    if (command == Command::Version && (words.size() > 1 || !files.empty() || skip != 0))
        Usage("version takes no TEXT, file or --skip");
    if (words.size() > 1 && !files.empty()) Usage("TEXT arguments and --file do not combine");
    if (crlf && zero) Usage("--crlf is about line ends; it does not combine with --zero");
    if (strict && command != Command::DeText) Usage("--strict is for detext only");

    const CodePage* codePage = nullptr;
    try {
        codePage = codePageArg ? &codepage::Portable(*codePageArg, "--codepage") : &codepage::Host();
    } catch (const std::invalid_argument& e) {
        Usage(e.what());
    }
    return {command,        codePage,          zero ? '\0' : '\n',         crlf, strict,
            jobs.value_or(DefaultThreads()), jobs.has_value(), skip, std::move(files),
            {words.begin() + 1, words.end()}};
}

}  // namespace korvan::cli
