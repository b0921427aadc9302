// The tool's computation of records: what every record goes through, on whichever thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <korvan/URL.hpp>

namespace korvan::cli {

constexpr std::size_t kMaxRecord = 64 << 20;  // bytes of UTF-8 in one input record

enum class Command { EnText, DeText, GetPass, Version };

// What every record goes through.
struct Job {
    const URL& url;
    Command command;
    char terminator;
    bool strict;  // detext: a record that is not well-formed Base64 stops the run
};

// Computes the result of one record of UTF-8 and adds it, with its terminator, to `out`. On bad
// input `out` is left as it was and the reason is returned. `text` is scratch space, reused.
std::optional<std::string> Compute(const Job& job, std::string_view bytes, Text& text, std::string& out);

// The results of a run of records: `done` of them in `out`, and the fault of the record after
// them if one stopped the run.
struct Results {
    std::string out;
    unsigned long long done = 0;
    std::optional<std::string> failure;
};

// The batch function: computes `records` (each ending with the terminator, the last one's
// optional) into `results`, in order, up to the first bad record. Every record read goes
// through here, on whichever thread; what surrounds it does not depend on how it computes.
void ComputeRecords(const Job& job, std::string_view records, Results& results);

}  // namespace korvan::cli
