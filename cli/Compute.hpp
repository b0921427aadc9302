// The tool's computation of records: the library's batches do the computing and its threads; what
// the tool itself asks of a record and of its result, and the order results go out in, are here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvan/Facade.hpp>
#include "cli/Output.hpp"

namespace korvan::cli {

constexpr std::size_t kMaxRecord = 64 << 20;  // bytes of UTF-8 in one input record

enum class Command { EnText, DeText, GetPass, Version };

// What every record goes through.
struct Job {
    const CodePage& codePage;
    Command command;
    char terminator;
    bool strict;  // detext: a record that is not what EnText writes for any text stops the run
};

// Why the result of one record of UTF-8 cannot be written, or nothing when it can: the message
// that names a bad record. It computes the record again, on its own, so a batch asks it only
// about the record that failed there.
std::optional<std::string> Fault(const Job& job, std::string_view record);

// Records gathered, then computed a batch at a time on up to `threads` threads and written in
// their order; at a bad record everything before it is written, nothing after it, and the run
// ends with a message naming it.
class Batch {
public:
    // `threads`: 1 computes on the calling thread alone.
    Batch(const Job& job, unsigned threads, Output& out) : job_(job), threads_(threads), out_(out) {}

    // Adds a record, without its terminator; it is copied.
    void Add(std::string_view record);
    // The bytes of the records gathered.
    std::size_t Size() const { return bytes_.size(); }
    bool Empty() const { return texts_.empty(); }
    // Computes and writes the records gathered.
    void Flush();
    // Computes and writes the records gathered, then `record` where it lies: a long record is
    // never copied, which would double the memory it takes.
    void Flush(std::string_view record);

private:
    // Computes and writes texts_, whose units point into their records.
    void Run();
    // Writes the first `good` results, `results` bytes, then ends the run at the next record,
    // computed with `status`, unless it is past the last.
    void Write(std::string_view results, std::size_t good, korvan_status status);

    const Job& job_;
    const unsigned threads_;
    Output& out_;
    std::string bytes_;              // the records gathered, one after another
    std::vector<korvan_text> texts_;  // their lengths; units set when they are computed
    std::vector<korvan_result> results_;
    std::vector<korvan_status> statuses_;
    std::vector<std::array<char, 33>> passes_;
};

}  // namespace korvan::cli
