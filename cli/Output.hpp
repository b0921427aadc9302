// The tool's standard output.
#pragma once

#include <string>
#include <string_view>

#include "cli/Sources.hpp"

namespace korvan::cli {

class Resume;

// Standard output, written whole results at a time. The results are counted as they are
// written, so that a failed write names the last one written in full, and the output is cut
// back to it where it can be: a file never ends in part of a result. The message then gives the
// command that goes on from the next record.
class Output {
public:
    Output(char terminator, const Sources& sources, const Resume& resume)
        : terminator_(terminator), sources_(sources), resume_(resume) {}

    // The results given so far, written or gathered.
    unsigned long long Count() const { return written_ + buffered_; }
    // Counts a record skipped (--skip) as one whose result the output already holds.
    void Skip() { ++written_; }

    // Gathers `count` results, each with its terminator, and writes what is gathered once it
    // comes to 64 KiB: for results that come one at a time and need no answer before the next.
    void Add(std::string_view results, unsigned long long count);
    // Writes what is gathered, then `count` results, each with its terminator.
    void Write(std::string_view results, unsigned long long count);
    // Writes what is gathered.
    void Flush();
    // Ends the run at a bad record, numbered over the whole run, after every earlier result.
    [[noreturn]] void Stop(unsigned long long record, const std::string& what);

private:
    void Put(std::string_view results, unsigned long long count);
    [[noreturn]] void Fail(int error, std::string_view written);

    const char terminator_;
    std::string buffer_;  // results gathered before they are written, each with its terminator
    unsigned long long buffered_ = 0;
    unsigned long long written_ = 0;
    const Sources& sources_;
    const Resume& resume_;
};

// Writes `text` whole to standard output: the exit status of --help and --version.
int Print(std::string_view text);

}  // namespace korvan::cli
