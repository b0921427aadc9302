// The tool's command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/Compute.hpp"

namespace korvan::cli {

// What a command line asks for.
struct Options {
    Command command;
    const CodePage* codePage;
    char terminator;                      // -z: NUL; otherwise a line break
    bool crlf, strict;                    // --crlf, --strict
    unsigned jobs;                        // -j: the most threads records are computed on
    bool jobsGiven;                       // -j was given, and so goes into a resume command
    unsigned long long skip;              // --skip: the records skipped before the first computed
    std::vector<std::string> files;       // -f, in their order
    std::vector<std::string_view> texts;  // the TEXT arguments
};

// Reads the command line. --help and --version are answered here and end the run, as does a
// command line that cannot run, with a message and exit status 2.
Options ParseOptions(int argc, char** argv);

}  // namespace korvan::cli
