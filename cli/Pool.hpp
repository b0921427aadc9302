// The threads the tool computes records on.
#pragma once

#include <string_view>
#include <vector>

#include "cli/Compute.hpp"
#include "cli/Output.hpp"

namespace korvan::cli {

// The threads a run is computed on unless -j says otherwise: the processors this process may run
// on (its affinity, as taskset or a container's cpuset sets it), at most 8.
unsigned DefaultThreads();

// Whole records computed on several threads, a slice each, and written in their order: the
// output is the same as one thread gives, and at a bad record everything before it has been
// written and nothing after it.
class Pool {
public:
    // `threads`: the most threads a run of records is computed on, the calling one included;
    // 1 computes on the calling thread alone.
    Pool(const Job& job, Output& out, unsigned threads);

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
