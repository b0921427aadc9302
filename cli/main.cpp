// korvan: the KORVAN.URL methods on the command line, UTF-8 in and out.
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
#include <vector>

#include "automation/URL.hpp"
#include "automation/Version.hpp"
#include "cli/Records.hpp"
#include "codec/Utf8.hpp"

namespace {

using namespace korvan;

constexpr std::size_t kMaxRecord = 64 << 20;  // bytes of UTF-8 in one input record
constexpr std::size_t kKeep = 1 << 16;        // scratch characters kept between records

constexpr const char kUsage[] =
    "Usage: korvan [OPTION]... COMMAND [TEXT]...\n"
    "Compute what the KORVAN.URL component computes, on UTF-8 texts.\n"
    "\n"
    "Commands:\n"
    "  entext    Base64 of the text's bytes in the ANSI code page\n"
    "  detext    the text whose ANSI bytes a Base64 text encodes\n"
    "  getpass   the 32-digit password value of the text\n"
    "  version   the component's version\n"
    "\n"
    "With TEXT arguments, writes one result per argument. Without them, reads standard input,\n"
    "one record per line, and writes one result per record, in order.\n"
    "\n"
    "Options:\n"
    "  -c, --codepage N  the ANSI code page: 874, 932, 936, 949, 950 or 1250 to 1258\n"
    "                    (default: $KORVAN_CODEPAGE, else 936)\n"
    "  -z, --zero        records end with NUL instead of newline, in and out; use it when a\n"
    "                    result may hold a line break (detext can give one)\n"
    "      --            end of options: what follows is TEXT even if it starts with '-'\n"
    "      --help        show this help and exit\n"
    "      --version     show the tool's version and exit\n"
    "\n"
    "Records are split on the terminator byte alone (a CR before LF is part of the record) and\n"
    "may be up to 64 MiB long. A record that is not UTF-8, that is longer, or whose result would\n"
    "hold the terminator or cannot be written as UTF-8 stops the run with a message naming it;\n"
    "every result before it has been written in full.\n"
    "\n"
    "Exit status: 0 on success, 1 on bad input or a failed write, 2 on a usage error.\n"
    "\n"
    "GetPass is an unsalted MD5 chain, kept so that stored values still match: do not use it to\n"
    "protect new passwords.\n";

[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "korvan: %s\nTry 'korvan --help' for more information.\n", message.c_str());
    std::exit(2);
}

// Writes all of `bytes` to standard output; a failed write ends the run.
void WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A reader that went away ends the run quietly, as it does for other filters.
            if (errno == EPIPE) std::_Exit(1);
            std::fprintf(stderr, "korvan: write error: %s\n", std::strerror(errno));
            std::_Exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Results gathered in one buffer and written whole records at a time.
struct Output {
    std::string buffer;
    char terminator = '\n';

    void Flush() {
        WriteAll(buffer);
        buffer.clear();
    }
};

enum class Command { EnText, DeText, GetPass, Version };

Text Run(const URL& url, Command command, TextView text) {
    switch (command) {
    case Command::EnText: return url.EnText(text);
    case Command::DeText: return url.DeText(text);
    case Command::GetPass: return url.GetPass(text);
    case Command::Version: return url.Version();
    }
    return {};
}

[[noreturn]] void BadRecord(Output& out, const char* noun, unsigned long long record, const std::string& what) {
    out.Flush();
    std::fprintf(stderr, "korvan: %s %llu: %s\n", noun, record, what.c_str());
    std::exit(1);
}

// Computes the result of one record of UTF-8 and adds it, with its terminator, to `out`. On bad
// input `out` is left as it was and the reason is returned. `text` is scratch space, reused.
std::optional<std::string> Compute(const URL& url, Command command, std::string_view bytes, char terminator,
                                   Text& text, std::string& out) {
    if (bytes.size() > kMaxRecord) return "longer than 64 MiB";
    const std::size_t bad = DecodeUtf8(bytes, text);
    if (bad != std::string_view::npos) return "invalid UTF-8 at byte " + std::to_string(bad + 1);
    const Text result = Run(url, command, text);
    // A very long record's characters are not kept for the next one.
    if (text.capacity() > kKeep) Text().swap(text);
    if (result.find(static_cast<char16_t>(terminator)) != Text::npos)
        return terminator == '\n' ? "the result holds a line break; use -z for NUL-terminated records"
                                  : "the result holds a NUL character, which -z records cannot carry";
    if (!AppendUtf8(result, out)) return "the result holds a lone surrogate, which UTF-8 cannot carry";
    out += terminator;
    return std::nullopt;
}

// The results of a run of whole records, each ending with the terminator: computed up to the
// first bad record, which is then named by its number within the run (from 1).
struct Slice {
    std::string_view records;
    std::string out;
    unsigned long long done = 0;
    std::optional<std::string> failure;

    void Compute(const URL& url, Command command, char terminator) {
        if (command == Command::GetPass) return ComputePasses(url, terminator);
        Text text;
        for (std::size_t end; !records.empty(); records.remove_prefix(end + 1)) {
            end = records.find(terminator);
            failure = ::Compute(url, command, records.substr(0, end), terminator, text, out);
            if (failure) return;
            ++done;
        }
    }

    // GetPass of groups of records at once, which digests them side by side.
    void ComputePasses(const URL& url, char terminator) {
        constexpr std::size_t kGroup = 1024;
        std::vector<Text> texts(kGroup);
        std::vector<TextView> views(kGroup);
        std::vector<std::array<char, 33>> passes(kGroup);
        while (!records.empty() && !failure) {
            std::size_t n = 0, used = 0;
            for (; n < kGroup && used < records.size(); ++n) {
                const std::size_t end = records.find(terminator, used);
                const std::size_t bad = DecodeUtf8(records.substr(used, end - used), texts[n]);
                if (bad != std::string_view::npos) {
                    failure = "invalid UTF-8 at byte " + std::to_string(bad + 1);
                    break;
                }
                views[n] = texts[n];
                used = end + 1;
            }
            url.GetPassMany(views.data(), n, reinterpret_cast<char(*)[33]>(passes.data()));
            for (std::size_t i = 0; i < n; ++i) {
                out += passes[i].data();
                out += terminator;
            }
            done += n;
            records.remove_prefix(used);
        }
    }
};

// Whole records computed on several threads, a slice each, and written in their order: the
// output is the same as one thread gives, and at a bad record everything before it has been
// written and nothing after it.
class Pool {
public:
    Pool(const URL& url, Command command, Output& out, const char* noun)
        : url_(url), command_(command), out_(out), noun_(noun),
          threads_(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)), slices_(threads_) {}

    // Computes and writes `records`; returns how many there were.
    unsigned long long Process(std::string_view records, unsigned long long before) {
        // Small runs are not worth a thread; larger ones are split at terminators.
        const std::size_t count = records.size() < (1u << 16) ? 1 : slices_.size();
        std::size_t at = 0;
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t end = k + 1 == count ? records.size() : std::max(at, records.size() * (k + 1) / count);
            if (end < records.size()) {
                const std::size_t next = records.find(out_.terminator, end);
                end = next == std::string_view::npos ? records.size() : next + 1;
            }
            slices_[k].records = records.substr(at, end - at);
            slices_[k].out.clear();
            slices_[k].done = 0;
            slices_[k].failure.reset();
            at = end;
        }
        {
            std::vector<std::jthread> workers;
            for (std::size_t k = 1; k < count; ++k)
                workers.emplace_back([this, k] { slices_[k].Compute(url_, command_, out_.terminator); });
            slices_[0].Compute(url_, command_, out_.terminator);
        }
        out_.Flush();
        unsigned long long done = 0;
        for (std::size_t k = 0; k < count; ++k) {
            Slice& slice = slices_[k];
            WriteAll(slice.out);
            done += slice.done;
            if (slice.failure) BadRecord(out_, noun_, before + done + 1, *slice.failure);
        }
        return done;
    }

private:
    const URL& url_;
    Command command_;
    Output& out_;
    const char* noun_;
    unsigned threads_;
    std::vector<Slice> slices_;
};

// Standard input, one record per terminator; a last record without one counts too. Records are
// gathered into batches of about 1 MiB of whole records; memory stays flat in their number.
void Batch(const URL& url, Command command, Output& out) {
    const char* noun = out.terminator == '\n' ? "line" : "record";
    constexpr std::size_t kBatch = 1 << 20;
    Pool pool(url, command, out, noun);
    std::string batch;  // whole records, each with its terminator, not computed yet
    unsigned long long record = 0;
    const cli::ReadEnd end = cli::ReadRecords(
        [](char* buffer, std::size_t size) { return ::read(STDIN_FILENO, buffer, size); }, out.terminator,
        kMaxRecord, [&](std::string_view bytes, unsigned long long number) {
            if (bytes.size() >= kBatch) {
                // A record this long is computed where it lies: it is never split, and a copy
                // would double the memory it takes.
                if (!batch.empty()) record += pool.Process(batch, record);
                batch.clear();
                Text text;
                if (auto bad = Compute(url, command, bytes, out.terminator, text, out.buffer))
                    BadRecord(out, noun, number, *bad);
                ++record;
                out.Flush();
                return;
            }
            batch.append(bytes);
            batch += out.terminator;
            if (batch.size() >= kBatch) {
                record += pool.Process(batch, record);
                batch.clear();
            }
        });
    // The records before a bad one still count.
    if (!batch.empty()) record += pool.Process(batch, record);
    if (end.kind == cli::ReadEnd::TooLong) BadRecord(out, noun, end.record, "longer than 64 MiB");
    if (end.kind == cli::ReadEnd::ReadError)
        BadRecord(out, noun, end.record, std::string("read error: ") + std::strerror(end.error));
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> codePageArg;
    bool zero = false;
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i) words.emplace_back(argv[i]);
            break;
        }
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("korvan %s\n", KORVAN_VERSION_STRING);
            return 0;
        }
        if (a == "-z" || a == "--zero") {
            zero = true;
        } else if (a == "-c" || a == "--codepage") {
            if (++i == argc) Usage("option '" + std::string(a) + "' needs a code page number");
            codePageArg = argv[i];
        } else if (a.starts_with("--codepage=")) {
            codePageArg = std::string(a.substr(11));
        } else if (a.size() > 1 && a[0] == '-') {
            Usage("unknown option '" + std::string(a) + "'");
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) Usage("no command given");

    Command command;
    const std::string_view name = words.front();
    if (name == "entext") command = Command::EnText;
    else if (name == "detext") command = Command::DeText;
    else if (name == "getpass") command = Command::GetPass;
    else if (name == "version") command = Command::Version;
    else Usage("unknown command '" + std::string(name) + "'");

    const CodePage* codePage = nullptr;
    try {
        if (codePageArg) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(codePageArg->c_str(), &end, 10);
            if (codePageArg->empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>((*codePageArg)[0])) || n > 65535)
                throw std::invalid_argument("not a code page number: '" + *codePageArg + "'");
            codePage = &codepage::Portable(static_cast<unsigned>(n));
        } else {
            codePage = &codepage::Host();
        }
    } catch (const std::invalid_argument& e) {
        Usage(e.what());
    }
    const URL url(*codePage);

    Output out;
    out.terminator = zero ? '\0' : '\n';
    Text text;
    if (command == Command::Version) {
        if (words.size() > 1) Usage("version takes no TEXT");
        if (auto bad = Compute(url, command, {}, out.terminator, text, out.buffer)) BadRecord(out, "argument", 1, *bad);
    } else if (words.size() > 1) {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (auto bad = Compute(url, command, words[i], out.terminator, text, out.buffer))
                BadRecord(out, "argument", i, *bad);
            if (out.buffer.size() >= (1 << 16)) out.Flush();
        }
    } else {
        Batch(url, command, out);
    }
    out.Flush();
    return 0;
}
