// The records of a run, given on the command line or read from files, computed and written in
// their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/Compute.hpp"
#include "cli/Output.hpp"
#include "cli/Sources.hpp"

namespace korvan::cli {

// A file opened for reading, and how messages name it.
struct InputFile {
    int fd;
    std::string name;
};

// Opens each of `files`, "-" being standard input, or ends the run at the first that cannot be
// read. Every file is opened before any output, so that a wrong name costs nothing.
std::vector<InputFile> OpenFiles(const std::vector<std::string>& files);

// Computes each of `texts` after the first `skip` as a record of its own, on up to `threads`
// threads, and writes the results; a bad one stops the run. Version writes the component's
// version instead.
void ComputeArguments(const Job& job, const std::vector<std::string_view>& texts, unsigned threads,
                      unsigned long long skip, Sources& sources, Output& out);

// Reads each of `files` in turn, or standard input when there are none, and writes the result
// of each record; a bad record stops the run. `crlf`: a CR before the terminator and a byte order
// mark are dropped, where otherwise they are kept and warned about. `threads`: the most threads
// the records are computed on. `skip`: the first records of the run, counted over all its files,
// are read and numbered as any other, and neither computed, warned about nor written.
void ReadFiles(const Job& job, const std::vector<InputFile>& files, bool crlf, unsigned threads,
               unsigned long long skip, Sources& sources, Output& out);

}  // namespace korvan::cli
