// korvan: the KORVAN.URL methods on the command line, UTF-8 in and out.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "automation/URL.hpp"
#include "automation/Version.hpp"
#include "cli/Compute.hpp"
#include "cli/Help.hpp"
#include "cli/Output.hpp"
#include "cli/Pool.hpp"
#include "cli/Quote.hpp"
#include "cli/Records.hpp"
#include "cli/Sources.hpp"
#include "codec/Utf8.hpp"

namespace {

using namespace korvan;
using cli::Command;
using cli::Compute;
using cli::ComputeRecords;
using cli::Job;
using cli::kMaxRecord;
using cli::Results;
using cli::Output;
using cli::Pool;
using cli::Print;
using cli::Quote;
using cli::Sources;

[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "korvan: %s\nTry 'korvan --help' for more information.\n", message.c_str());
    std::exit(2);
}

// The warnings about Windows text a run gives, each at most once.
struct Warnings {
    bool crlf;  // --crlf: a CR before the terminator and a byte order mark are dropped instead
    bool cr = false, bom = false;
};

void Warn(const Sources& sources, unsigned long long record, const char* what) {
    std::fprintf(stderr, "korvan: warning: %s %s, which is part of its text; for Windows text use --crlf\n",
                 sources.Name(record).c_str(), what);
}

// Reads `fd` to its end, one record per terminator (a last record without one counts too), and
// writes each record's result; a bad record stops the run. Records are gathered into batches of
// about 1 MiB while input keeps coming, and computed as soon as the next read would wait: a
// program that writes one line and waits gets its answer. Memory stays flat in the records' number.
void ReadSource(int fd, const Job& job, const Sources& sources, Warnings& warnings, Output& out, Pool& pool) {
    constexpr std::size_t kBatch = 1 << 20;
    const unsigned long long first = out.Count() + 1;  // this source's first record, over the run
    std::string batch;  // whole records, each with its terminator, not computed yet
    const auto process = [&] {
        pool.Process(batch);
        batch.clear();
    };
    const cli::ReadEnd end = cli::ReadRecords(
        [&](char* buffer, std::size_t size) {
            pollfd input{fd, POLLIN, 0};
            if (!batch.empty() && ::poll(&input, 1, 0) == 0) process();
            return ::read(fd, buffer, size);
        },
        job.terminator, kMaxRecord, [&](std::string_view bytes, unsigned long long number) {
            if (number == 1 && bytes.starts_with("\xEF\xBB\xBF")) {
                if (warnings.crlf) bytes.remove_prefix(3);
                else if (!std::exchange(warnings.bom, true)) Warn(sources, first, "begins with a byte order mark");
            }
            if (job.terminator == '\n' && bytes.ends_with('\r')) {
                if (warnings.crlf) bytes.remove_suffix(1);
                else if (!std::exchange(warnings.cr, true))
                    Warn(sources, first + number - 1, "ends in a carriage return (CR)");
            }
            if (bytes.size() >= kBatch) {
                // A record this long is computed where it lies: it is never split, and a copy
                // would double the memory it takes.
                if (!batch.empty()) process();
                pool.Process(bytes);
                return;
            }
            batch.append(bytes);
            batch += job.terminator;
            if (batch.size() >= kBatch) process();
        });
    // The records before a bad one still count.
    if (!batch.empty()) process();
    if (end.kind == cli::ReadEnd::TooLong) out.Stop(first + end.record - 1, "longer than 64 MiB");
    if (end.kind == cli::ReadEnd::ReadError)
        out.Stop(first + end.record - 1, std::string("read error: ") + std::strerror(end.error));
}

// The option a getopt_long error is about, as the user wrote it.
std::string OffendingOption(char** argv) {
    const std::string_view word = argv[optind - 1];
    if (optopt == 0 || word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
    return std::string("-") + static_cast<char>(optopt);
}

}  // namespace

int main(int argc, char** argv) {
    enum : int { kCrlf = 256, kStrict, kHelpOption, kVersionOption };
    static const option kOptions[] = {
        {"codepage", required_argument, nullptr, 'c'}, {"zero", no_argument, nullptr, 'z'},
        {"file", required_argument, nullptr, 'f'},     {"crlf", no_argument, nullptr, kCrlf},
        {"strict", no_argument, nullptr, kStrict},     {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersionOption}, {nullptr, 0, nullptr, 0}};
    std::optional<std::string> codePageArg;
    bool zero = false, crlf = false, strict = false;
    std::vector<std::string> files;
    opterr = 0;  // the messages are the tool's own, with what they echo quoted
    for (int c; (c = ::getopt_long(argc, argv, ":c:zf:", kOptions, nullptr)) != -1;) {
        switch (c) {
        case 'c': codePageArg = optarg; break;
        case 'z': zero = true; break;
        case 'f': files.emplace_back(optarg); break;
        case kCrlf: crlf = true; break;
        case kStrict: strict = true; break;
        case kHelpOption: return Print(cli::kHelp);
        case kVersionOption: return Print("korvan " KORVAN_VERSION_STRING "\n");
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
    if (command == Command::Version && (words.size() > 1 || !files.empty())) Usage("version takes no TEXT or file");
    if (words.size() > 1 && !files.empty()) Usage("TEXT arguments and --file do not combine");
    if (crlf && zero) Usage("--crlf is about line ends; it does not combine with --zero");
    if (strict && command != Command::DeText) Usage("--strict is for detext only");

    const CodePage* codePage = nullptr;
    try {
        codePage = codePageArg ? &codepage::Portable(*codePageArg, "--codepage") : &codepage::Host();
    } catch (const std::invalid_argument& e) {
        Usage(e.what());
    }
    const URL url(*codePage);
    const Job job{url, command, zero ? '\0' : '\n', strict};

    // Every file is opened before any output, so that a wrong name costs nothing.
    std::vector<int> inputs;
    for (const std::string& file : files) {
        const int fd = file == "-" ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        const int error = fd < 0 ? errno : ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0;
        if (error != 0) {
            std::fprintf(stderr, "korvan: cannot read %s: %s\n", Quote(file).c_str(), std::strerror(error));
            return 1;
        }
        inputs.push_back(fd);
    }

    Sources sources;
    Output out(job.terminator, sources);
    const char* noun = zero ? "record" : "line";
    if (command == Command::Version || words.size() > 1) {
        sources.Begin("argument", "", 1);
        const std::size_t count = command == Command::Version ? 1 : words.size() - 1;
        Text text;
        std::string result;
        for (std::size_t i = 1; i <= count; ++i) {
            result.clear();
            if (auto bad = Compute(job, command == Command::Version ? "" : words[i], text, result)) out.Stop(i, *bad);
            out.Add(result, 1);
        }
    } else {
        Pool pool(job, out);
        Warnings warnings{crlf};
        if (files.empty()) {
            sources.Begin(noun, "", 1);
            ReadSource(STDIN_FILENO, job, sources, warnings, out, pool);
        }
        for (std::size_t k = 0; k < files.size(); ++k) {
            sources.Begin(noun, files[k] == "-" ? "standard input" : Quote(files[k]), out.Count() + 1);
            ReadSource(inputs[k], job, sources, warnings, out, pool);
        }
    }
    out.Flush();
    return 0;
}
