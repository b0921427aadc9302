// The threads the tool computes records on.
#pragma once

#include <string_view>
#include <vector>

#include "cli/Compute.hpp"
#include "cli/Output.hpp"

namespace korvan::cli {

// Whole records computed on several threads, a slice each, and written in their order: the
// output is the same as one thread gives, and at a bad record everything before it has been
// written and nothing after it.
class Pool {
public:
    Pool(const Job& job, Output& out);

    // Computes and writes `records`.
    void Process(std::string_view records);

private:
    struct Slice {
        std::string_view records;
        Results results;
    };
    const Job& job_;
    Output& out_;
    std::vector<Slice> slices_;
};

}  // namespace korvan::cli
