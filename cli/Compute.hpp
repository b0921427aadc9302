// The tool's computation of records: the library's batches do the computing and its threads; what
// the tool itself asks of a record and of its result, and the order results go out in, are here.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// ends with a message naming it. Up to kSlots batches are under way at a time, computed while
// the records of the next are read, so that the threads go on from one batch to the next and
// never wait for the reading thread; each is split into its records by the threads that compute
// it, a part each, so that the reading thread does little more than read and write. The threads
// are the pool's, taken once for the whole run: each goes through the batches in their order,
// taking their parts, rather than join every batch through the pool's lock.
class Batch {
public:
    // What a record may hold that is part of its text but most likely a mistake of the file's form.
    enum class Warning { Cr, Nul };
    // `threads`: 1 computes on the calling thread alone. `crlf`: a CR before a line's end is
    // dropped; otherwise `warn(record, Warning::Cr)` is called with the number (over the run) of
    // the first record that ends in one, before its result is written. In line mode the first
    // line that holds a NUL byte gets `warn(record, Warning::Nul)` the same way.
    Batch(const Job& job, unsigned threads, Output& out, bool crlf,
          std::function<void(unsigned long long record, Warning)> warn);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Lets the threads go back to the pool.
    ~Batch();

    // The batches under way at most, the one being read into among them.
    static constexpr int kSlots = 4;

    // The memory the next records are read into, free until the next Flush.
    std::vector<char>& Block() { return slots_[current_].block; }
    // Adds the records of Block() from `from` to `to`: whole records, each with its terminator.
    void AddRecords(std::size_t from, std::size_t to);
    // Adds a record as it is, which stays where it lies until its result is written.
    void Add(std::string_view record);
    bool Empty() const {
        for (const Slot& slot : slots_)
            if (slot.parts != 0) return false;
        return true;
    }
    // Starts computing the records added, writes the results of the batches before them that are
    // done (and of the oldest, waiting for it, when every slot is under way), and gives the next
    // records another Block.
    void Flush();
    // Computes and writes every record added; the next records go on into the same Block.
    void Finish();

private:
    // Records computed by one thread, and their results as they are written.
    struct Part {
        std::string_view records;         // whole records, each with its terminator, to split
        std::vector<korvan_text> texts;   // or the records as they were added
        std::size_t count = 0;            // the records
        std::size_t good = 0;             // the results before the first bad record
        std::string_view bad;             // that record, if there is one
        korvan_status fault = KORVAN_OK;  // why it is bad, as far as the library says
        std::size_t cr = 0;               // 1 + the first record that ends in CR, or 0
        std::size_t nul = 0;              // 1 + the first line that holds a NUL, or 0
        std::string_view output;          // the good results, each with its terminator
        std::vector<std::array<char, 33>> passes;
        void* units = nullptr;  // the results of EnText or DeText, from the library
    };
    struct Slot {
        std::vector<char> block;
        std::vector<Part> parts_;
        std::size_t parts = 0;  // those of parts_ in use
        // The number over the run of the batch the slot holds (its low 32 bits) above the next of
        // its parts to be taken, so that a thread late to a batch long written takes nothing of
        // the one the slot holds now.
        std::atomic<std::uint64_t> next{0};
        std::atomic<std::size_t> count{0};  // the parts, as the threads read them
        std::atomic<std::size_t> done{0};   // those of them computed
        std::uint64_t number = 0;           // the batch's number over the run
        bool started = false;
    };

    Part& NewPart(Slot& slot);
    void Compute(Part& part) noexcept;
    void Start(Slot& slot);
    // What each of the pool's threads does for the run: the parts of every batch in turn, waiting
    // for the next batch when it has not been started yet, until the Batch is destroyed.
    void Serve() noexcept;
    // Computes the parts of batch `number`, in `slot`, that no thread has taken, until there are
    // none or, `helping`, until the oldest batch is done.
    void TakeParts(Slot& slot, std::uint64_t number, bool helping) noexcept;
    bool IsDone(const Slot& slot) const { return slot.done.load(std::memory_order_acquire) == slot.parts; }
    // Waits until the threads have computed the parts of `slot` they took.
    static void WaitDone(const Slot& slot) noexcept;
    // Waits for the slot's batch and writes its results; at a bad record, ends the run.
    void Write(Slot& slot);
    // Writes the batches under way, oldest first: all of them, or those already computed.
    void WriteStarted(bool all);
    void WriteOldest();

    const Job& job_;
    const unsigned threads_;
    Output& out_;
    const bool crlf_;
    const std::function<void(unsigned long long, Warning)> warn_;
    bool warnedCr_ = false, warnedNul_ = false;
    Slot slots_[kSlots];
    int oldest_ = 0;   // the oldest slot whose batch is under way, if any is
    int started_ = 0;  // the batches under way: the slots from oldest_ on
    int current_ = 0;  // the slot records are added to, the one after them
    // The pool's threads, taken at the first batch on more than one thread.
    facade::PendingBatch threadsAtWork_;
    const void* caller_;  // the calling thread's, which computes in Flush, Finish and Write only
    std::atomic<std::uint64_t> begun_{0};  // the batches started over the run
    std::atomic<bool> closing_{false};
    std::atomic<unsigned> signal_{0};  // changed when a batch starts and when the run ends
};

}  // namespace korvan::cli
