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
#include "cli/Help.hpp"
#include "cli/Output.hpp"
#include "cli/Quote.hpp"
#include "cli/Records.hpp"
#include "cli/Sources.hpp"
#include "codec/Utf8.hpp"

namespace {

using namespace korvan;
using cli::Output;
using cli::Print;
using cli::Quote;
using cli::Sources;

constexpr std::size_t kMaxRecord = 64 << 20;  // bytes of UTF-8 in one input record
constexpr std::size_t kKeep = 1 << 16;        // scratch characters kept between records

[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "korvan: %s\nTry 'korvan --help' for more information.\n", message.c_str());
    std::exit(2);
}

enum class Command { EnText, DeText, GetPass, Version };

// What every record goes through.
struct Job {
    const URL& url;
    Command command;
    char terminator;
    bool strict;  // detext: a record that is not well-formed Base64 stops the run
};

Text Run(const URL& url, Command command, TextView text) {
    switch (command) {
    case Command::EnText: return url.EnText(text);
    case Command::DeText: return url.DeText(text);
    case Command::GetPass: return url.GetPass(text);
    case Command::Version: return url.Version();
    }
    return {};
}

// Why `record` is not well-formed Base64, or nothing when it is: groups of four characters of
// the alphabet, the last of which may end in one or two '=' of padding.
std::optional<std::string> NotBase64(std::string_view record) {
    if (record.size() % 4 != 0) return "not Base64: its length is not a multiple of 4";
    std::size_t pad = 0;
    while (pad < 2 && pad < record.size() && record[record.size() - 1 - pad] == '=') ++pad;
    for (std::size_t i = 0; i + pad < record.size(); ++i) {
        const char c = record[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            continue;
        return "not Base64: byte " + std::to_string(i + 1) +
               (c == '=' ? " is padding before the end" : " is not a Base64 character");
    }
    return std::nullopt;
}

// Reads one record of UTF-8 into `text`, or says why it cannot be computed.
std::optional<std::string> Read(const Job& job, std::string_view bytes, Text& text) {
    if (bytes.size() > kMaxRecord) return "longer than 64 MiB";
    if (job.strict)
        if (auto bad = NotBase64(bytes)) return bad;
    const std::size_t bad = DecodeUtf8(bytes, text);
    if (bad != std::string_view::npos) return "invalid UTF-8 at byte " + std::to_string(bad + 1);
    return std::nullopt;
}

// Computes the result of one record of UTF-8 and adds it, with its terminator, to `out`. On bad
// input `out` is left as it was and the reason is returned. `text` is scratch space, reused.
std::optional<std::string> Compute(const Job& job, std::string_view bytes, Text& text, std::string& out) {
    if (auto bad = Read(job, bytes, text)) return bad;
    const Text result = Run(job.url, job.command, text);
    // A very long record's characters are not kept for the next one.
    if (text.capacity() > kKeep) Text().swap(text);
    if (result.find(static_cast<char16_t>(job.terminator)) != Text::npos)
        return job.terminator == '\n' ? "the result holds a line break; use -z for NUL-terminated records"
                                      : "the result holds a NUL character, which -z records cannot carry";
    if (!AppendUtf8(result, out)) return "the result holds a lone surrogate, which UTF-8 cannot carry";
    out += job.terminator;
    return std::nullopt;
}

// The results of a run of records: `done` of them in `out`, and the fault of the record after
// them if one stopped the run.
struct Results {
    std::string out;
    unsigned long long done = 0;
    std::optional<std::string> failure;
};

// GetPass of groups of records at once, which the digest computes side by side. The values are
// hexadecimal digits, which every terminator and UTF-8 can carry.
void ComputePasses(const Job& job, std::string_view records, Results& results) {
    constexpr std::size_t kGroup = 1024;
    // Grown to the largest group so far, and kept for the next: a line that arrives on its own
    // costs one text, not a group's worth.
    std::vector<Text> texts;
    std::vector<TextView> views;
    std::vector<std::array<char, 33>> passes;
    while (!records.empty() && !results.failure) {
        std::size_t n = 0, used = 0;
        for (; n < kGroup && used < records.size(); ++n) {
            if (n == texts.size()) texts.emplace_back();
            const std::size_t end = std::min(records.find(job.terminator, used), records.size());
            results.failure = Read(job, records.substr(used, end - used), texts[n]);
            if (results.failure) break;
            used = std::min(end + 1, records.size());
        }
        views.assign(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n));
        passes.resize(n);
        job.url.GetPassMany(views.data(), n, reinterpret_cast<char(*)[33]>(passes.data()));
        for (std::size_t i = 0; i < n; ++i) {
            results.out += passes[i].data();
            results.out += job.terminator;
        }
        results.done += n;
        records.remove_prefix(used);
        // A very long record's characters are not kept for the next group.
        for (Text& text : texts)
            if (text.capacity() > kKeep) Text().swap(text);
    }
}

// The batch function: computes `records` (each ending with the terminator, the last one's
// optional) into `results`, in order, up to the first bad record. Every record read goes
// through here, on whichever thread; what surrounds it does not depend on how it computes.
void ComputeRecords(const Job& job, std::string_view records, Results& results) {
    if (job.command == Command::GetPass) return ComputePasses(job, records, results);
    Text text;
    while (!records.empty()) {
        const std::size_t end = records.find(job.terminator);
        results.failure = Compute(job, records.substr(0, end), text, results.out);
        if (results.failure) return;
        ++results.done;
        records.remove_prefix(end == std::string_view::npos ? records.size() : end + 1);
    }
}

// Whole records computed on several threads, a slice each, and written in their order: the
// output is the same as one thread gives, and at a bad record everything before it has been
// written and nothing after it.
class Pool {
public:
    Pool(const Job& job, Output& out)
        : job_(job), out_(out), slices_(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {}

    // Computes and writes `records`.
    void Process(std::string_view records) {
        // Small runs are not worth a thread; larger ones are split at terminators.
        const std::size_t count = records.size() < (1u << 16) ? 1 : slices_.size();
        std::size_t at = 0;
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t end = k + 1 == count ? records.size() : std::max(at, records.size() * (k + 1) / count);
            if (end < records.size()) {
                const std::size_t next = records.find(job_.terminator, end);
                end = next == std::string_view::npos ? records.size() : next + 1;
            }
            Slice& slice = slices_[k];
            slice.records = records.substr(at, end - at);
            slice.results.out.clear();
            slice.results.done = 0;
            slice.results.failure.reset();
            at = end;
        }
        {
            std::vector<std::jthread> workers;
            for (std::size_t k = 1; k < count; ++k)
                workers.emplace_back([this, k] { ComputeRecords(job_, slices_[k].records, slices_[k].results); });
            ComputeRecords(job_, slices_[0].records, slices_[0].results);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const Results& r = slices_[k].results;
            out_.Write(r.out, r.done);
            if (r.failure) out_.Stop(out_.Count() + 1, *r.failure);
        }
    }

private:
    struct Slice {
        std::string_view records;
        Results results;
    };
    const Job& job_;
    Output& out_;
    std::vector<Slice> slices_;
};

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
