// The tool's standard output.
#pragma once

#include <string>
#include <string_view>

#include "cli/Sources.hpp"

namespace korvan::cli {

// Standard output, written whole results at a time. The results are counted as they are
// written, so that a failed write names the last one written in full, and the output is cut
// back to it where it can be: a file never ends in part of a result.
class Output {
public:
    Output(char terminator, const Sources& sources) : terminator(terminator), sources_(sources) {}

    const char terminator;
    std::string buffer;  // results gathered before they are written, each with its terminator
    unsigned long long buffered = 0;

    // The results given so far, written or gathered.
    unsigned long long Count() const { return written_ + buffered; }

    void Flush();
    // Writes `count` results, each with its terminator; the gathered ones must be flushed first.
    void Write(std::string_view results, unsigned long long count);
    // Ends the run at a bad record, numbered over the whole run, after every earlier result.
    [[noreturn]] void Stop(unsigned long long record, const std::string& what);

private:
    [[noreturn]] void Fail(int error, std::string_view written);

    unsigned long long written_ = 0;
    const Sources& sources_;
};

// Writes `text` whole to standard output: the exit status of --help and --version.
int Print(std::string_view text);

}  // namespace korvan::cli
