// The command that continues a run whose output stopped at a failed write, so that a full disk
// costs a rerun of the rest and never a wrong or a missing value.
#pragma once

#include <string>

#include "cli/Options.hpp"

namespace korvan::cli {

class Resume {
public:
    // Where standard input is read from is taken now, before any of it is read.
    Resume(const Options& options, const char* program);

    // The words that tell the user how to go on once the output holds the results of the first
    // `done` records and nothing more (or, with `partial`, part of the next one too): the command
    // with the same options and files, the code page by its number whatever chose it, --skip `done`,
    // standard input and output named where they can be (>> to the same output), quoted for the
    // system's shell (CommandWord).
    std::string Words(unsigned long long done, bool partial) const;

private:
    std::string program_;  // as a shell word
    std::string options_;  // everything after --skip, as shell words
    bool readsInput_;      // the run reads standard input
    std::string input_;    // its path, or empty when it has none that reads it again from its start
};

}  // namespace korvan::cli
