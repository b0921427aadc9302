#include "cli/Input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "cli/Platform.hpp"
#include "cli/Quote.hpp"
#include "cli/Records.hpp"

namespace korvan::cli {

namespace {

// The warnings about Windows text a run gives, each at most once.
struct Warnings {
    bool crlf;  // --crlf: a CR before the terminator and a byte order mark are dropped instead
    bool cr = false, bom = false;
};

// What a run does with its records beyond computing them.
struct Reading {
    Warnings warnings;
    unsigned long long skip;  // the records still to be skipped
};

void Warn(const Sources& sources, unsigned long long record, const char* what) {
    std::fprintf(stderr, "korvan: warning: %s %s, which is part of its text; for Windows text use --crlf\n",
                 sources.Name(record).c_str(), what);
}

// Reads `fd` to its end, one record per terminator (a last record without one counts too), and
// writes each record's result; a bad record stops the run. Records are gathered into batches of
// about 384 KiB while input keeps coming, and computed as soon as the next read would wait: a
// program that writes one line and waits gets its answer. Memory stays flat in the records' number.
void ReadSource(int fd, const Job& job, const Sources& sources, Reading& reading, Output& out, Batch& batch) {
    Warnings& warnings = reading.warnings;
    // Measured: a larger batch starts fewer threads per record and so is faster, but its results,
    // held twice over while the library gathers them, grow the peak memory of a long run.
    constexpr std::size_t kBatch = 384 << 10;
    const unsigned long long first = out.Count() + 1;  // this source's first record, over the run
    const cli::ReadEnd end = cli::ReadRecords(
        [&](char* buffer, std::size_t size) {
            if (!batch.Empty() && ReadMayWait(fd)) batch.Flush();
            return ::read(fd, buffer, size);
        },
        job.terminator, kMaxRecord, [&](std::string_view bytes, unsigned long long number) {
            if (reading.skip > 0) {
                --reading.skip;
                return out.Skip();
            }
            if (number == 1 && bytes.starts_with("\xEF\xBB\xBF")) {
                if (warnings.crlf) bytes.remove_prefix(3);
                else if (!std::exchange(warnings.bom, true)) Warn(sources, first, "begins with a byte order mark");
            }
            if (job.terminator == '\n' && bytes.ends_with('\r')) {
                if (warnings.crlf) bytes.remove_suffix(1);
                else if (!std::exchange(warnings.cr, true))
                    Warn(sources, first + number - 1, "ends in a carriage return (CR)");
            }
            if (bytes.size() >= kBatch) return batch.Flush(bytes);
            batch.Add(bytes);
            if (batch.Size() >= kBatch) batch.Flush();
        });
    // The records before a bad one still count.
    batch.Flush();
    if (end.kind == cli::ReadEnd::TooLong) out.Stop(first + end.record - 1, "longer than 64 MiB");
    if (end.kind == cli::ReadEnd::ReadError)
        out.Stop(first + end.record - 1, std::string("read error: ") + std::strerror(end.error));
}

}  // namespace

std::vector<InputFile> OpenFiles(const std::vector<std::string>& files) {
    std::vector<InputFile> inputs;
    for (const std::string& file : files) {
        const int fd = file == "-" ? STDIN_FILENO : OpenForReading(file);
        struct stat info {};
        const int error = fd < 0 ? errno : ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0;
        if (error != 0) {
            std::fprintf(stderr, "korvan: cannot read %s: %s\n", Quote(file).c_str(), std::strerror(error));
            std::exit(1);
        }
        inputs.push_back({fd, file == "-" ? "standard input" : Quote(file)});
    }
    return inputs;
}

void ComputeArguments(const Job& job, const std::vector<std::string_view>& texts, unsigned threads,
                      unsigned long long skip, Sources& sources, Output& out) {
    sources.Begin("argument", "", 1);
    if (job.command == Command::Version) {
        out.Add(std::string(facade::Version()) + job.terminator, 1);
        return;
    }
    Batch batch(job, threads, out);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i < skip) out.Skip();
        else batch.Add(texts[i]);
    }
    batch.Flush();
}

void ReadFiles(const Job& job, const std::vector<InputFile>& files, bool crlf, unsigned threads,
               unsigned long long skip, Sources& sources, Output& out) {
    Batch batch(job, threads, out);
    Reading reading{{crlf}, skip};
    const char* noun = job.terminator == '\0' ? "record" : "line";
    if (files.empty()) {
        sources.Begin(noun, "", 1);
        ReadSource(STDIN_FILENO, job, sources, reading, out, batch);
    }
    for (const InputFile& file : files) {
        sources.Begin(noun, file.name, out.Count() + 1);
        ReadSource(file.fd, job, sources, reading, out, batch);
    }
}

}  // namespace korvan::cli
