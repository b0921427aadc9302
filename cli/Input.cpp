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

// What a run does with its records beyond computing them.
struct Reading {
    bool crlf;                // --crlf: a byte order mark is dropped instead of warned about
    bool bom = false;         // warned about
    unsigned long long skip;  // the records still to be skipped
};

void Warn(const Sources& sources, unsigned long long record, const char* what,
          const char* advice = "for Windows text use --crlf") {
    std::fprintf(stderr, "korvan: warning: %s %s, which is part of its text; %s\n", sources.Name(record).c_str(), what,
                 advice);
}

// Reads `fd` to its end, one record per terminator (a last record without one counts too), and
// writes each record's result; a bad record stops the run. Records are read into batches of about
// 128 KiB while input keeps coming, computed while the next are read, and every record read so
// far is computed and written as soon as the next read would wait: a program that writes one line
// and waits gets its answer. Memory stays flat in the records' number.
void ReadSource(int fd, const Job& job, const Sources& sources, Reading& reading, Output& out, Batch& batch) {
    // Measured on 10 and 15 processors: two batches of 512 KiB under way left the threads waiting
    // for the slowest part of the older one; Batch::kSlots batches of this size keep them at work,
    // and the batches and their results, which make the peak memory of a long run, are smaller.
    constexpr std::size_t kBatch = 128 << 10;
    const unsigned long long first = out.Count() + 1;  // this source's first record, over the run
    const auto wouldWait = [fd] { return ReadMayWait(fd); };
    const ReadBytes read = [&](char* buffer, std::size_t size) {
        if (!batch.Empty() && wouldWait()) batch.Finish();
        return ::read(fd, buffer, size);
    };
    const std::function<bool()> waits = wouldWait;
    BlockReader reader(read, job.terminator, kMaxRecord);
    bool firstRecord = true;
    for (bool more = true; more;) {
        const std::size_t whole = reader.Fill(batch.Block(), kBatch, more, waits);
        const char* const block = batch.Block().data();
        std::size_t from = 0;
        // Skipped records are counted one by one, and only they.
        for (; reading.skip > 0 && from < whole; --reading.skip) {
            from = static_cast<std::size_t>(static_cast<const char*>(
                                                std::memchr(block + from, job.terminator, whole - from)) -
                                            block) + 1;
            out.Skip();
            firstRecord = false;
        }
        if (firstRecord && from < whole) {
            firstRecord = false;
            if (std::string_view(block, whole).starts_with("\xEF\xBB\xBF")) {
                if (reading.crlf) from = 3;
                else if (!std::exchange(reading.bom, true)) Warn(sources, first, "begins with a byte order mark");
            }
        }
        batch.AddRecords(from, whole);
        batch.Flush();
    }
    // The records before a bad one still count, and the next source's are numbered after them.
    batch.Finish();
    if (reader.End() == ReadEnd::TooLong) out.Stop(out.Count() + 1, "longer than 64 MiB");
    if (reader.End() == ReadEnd::ReadError)
        out.Stop(out.Count() + 1, std::string("read error: ") + std::strerror(reader.Error()));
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
    Batch batch(job, threads, out, false, [](unsigned long long, Batch::Warning) {});
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i < skip) out.Skip();
        else batch.Add(texts[i]);
    }
    batch.Finish();
}

void ReadFiles(const Job& job, const std::vector<InputFile>& files, bool crlf, unsigned threads,
               unsigned long long skip, Sources& sources, Output& out) {
    Batch batch(job, threads, out, crlf, [&](unsigned long long record, Batch::Warning warning) {
        if (warning == Batch::Warning::Cr) Warn(sources, record, "ends in a carriage return (CR)");
        else Warn(sources, record, "holds a NUL byte", "a UTF-16 file (bcp -w) must be converted to UTF-8 first");
    });
    Reading reading{crlf, false, skip};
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
