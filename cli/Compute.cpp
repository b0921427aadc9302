#include "cli/Compute.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/Records.hpp"
#include "codec/Utf8.hpp"

namespace korvan::cli {

namespace {

// What the tool refuses before a record is computed: its length. (--strict is the library's rule,
// applied as the record is computed.)
std::optional<std::string> Refused(std::string_view record) {
    if (record.size() > kMaxRecord) return "longer than 64 MiB";
    return std::nullopt;
}

std::string_view Bytes(const korvan_text& text) { return {static_cast<const char*>(text.units), text.length}; }

}  // namespace

std::optional<std::string> Fault(const Job& job, std::string_view record) {
    if (auto refused = Refused(record)) return refused;
    Text text;
    const std::size_t bad = DecodeUtf8(record, text);
    if (bad != std::string_view::npos) {
        std::string fault = "invalid UTF-8 at byte " + std::to_string(bad + 1);
        // FF FE or FE FF is how a UTF-16 file begins, which the tool does not read.
        if (bad == 0 && (record.starts_with("\xFF\xFE") || record.starts_with("\xFE\xFF")))
            fault += " (a UTF-16 byte order mark: convert the file to UTF-8 first)";
        return fault;
    }
    // The result in the component's characters, so that a terminator is found before a lone
    // surrogate, which the batches' UTF-8 could not hold.
    facade::Result<char16_t> result;
    facade::Status status = facade::Status::Ok;
    switch (job.command) {
    case Command::GetPass: {
        char pass[33];
        status = facade::GetPass(&job.codePage, TextView(text), pass);
        break;
    }
    case Command::EnText: status = facade::EnText(&job.codePage, TextView(text), result); break;
    case Command::DeText:
        if (job.strict) {
            facade::Problem problem;
            status = facade::DeTextStrict(&job.codePage, TextView(text), result, problem);
            if (status == facade::Status::Damaged) return problem.message;
        } else {
            status = facade::DeText(&job.codePage, TextView(text), result);
        }
        break;
    case Command::Version: break;
    }
    if (status != facade::Status::Ok) return facade::StatusText(static_cast<int>(status));
    if (result.view().find(static_cast<char16_t>(job.terminator)) != TextView::npos)
        return job.terminator == '\n' ? "the result holds a line break; use -z for NUL-terminated records"
                                      : "the result holds a NUL character, which -z records cannot carry";
    std::string utf8;
    if (!AppendUtf8(result.view(), utf8)) return "the result holds a lone surrogate, which UTF-8 cannot carry";
    return std::nullopt;
}

namespace {

// About the bytes of records one thread splits and computes at a time, and the records added one
// by one (the arguments) it takes.
constexpr std::size_t kPart = 16 << 10;
constexpr std::size_t kPartTexts = 1024;

}  // namespace

Batch::Part& Batch::NewPart(Slot& slot) {
    if (slot.parts == slot.parts_.size()) slot.parts_.emplace_back();
    Part& part = slot.parts_[slot.parts++];
    part.records = {};
    part.texts.clear();
    return part;
}

void Batch::AddRecords(std::size_t from, std::size_t to) {
    const char* data = Block().data();
    while (from < to) {
        // A part ends with a record's terminator.
        const std::size_t end = std::min(from + kPart, to) - 1;
        const auto* t = static_cast<const char*>(std::memchr(data + end, job_.terminator, to - end));
        const std::size_t next = static_cast<std::size_t>(t - data) + 1;
        NewPart(slots_[current_]).records = {data + from, next - from};
        from = next;
    }
}

void Batch::Add(std::string_view record) {
    Slot& slot = slots_[current_];
    if (slot.parts == 0 || !slot.parts_[slot.parts - 1].records.empty() ||
        slot.parts_[slot.parts - 1].texts.size() >= kPartTexts)
        NewPart(slot);
    slot.parts_[slot.parts - 1].texts.push_back({record.data(), record.size(), KORVAN_FORM_UTF8});
}

void Batch::Compute(Part& part) noexcept {
    // What a part needs only while it is computed, kept by each thread for its next part.
    thread_local std::vector<korvan_text> split;
    thread_local std::vector<korvan_status> statuses;
    thread_local std::vector<korvan_result> results;
    part.good = part.cr = part.nul = 0;
    part.bad = part.output = {};
    part.fault = KORVAN_OK;
    try {
        std::vector<korvan_text>* texts = &part.texts;
        if (!part.records.empty()) {
            texts = &split;
            split.clear();
            SplitRecords(part.records, job_.terminator, [&](std::string_view record) {
                if (job_.terminator == '\n' && record.ends_with('\r')) {
                    if (crlf_) record.remove_suffix(1);
                    else if (part.cr == 0) part.cr = split.size() + 1;
                }
                split.push_back({record.data(), record.size(), KORVAN_FORM_UTF8});
            });
            // A NUL in a line is most often a UTF-16 file read as UTF-8; the part is looked
            // through once, its lines only when it holds one.
            if (job_.terminator == '\n' && std::memchr(part.records.data(), 0, part.records.size()) != nullptr)
                for (std::size_t k = 0; k < split.size() && part.nul == 0; ++k)
                    if (std::memchr(split[k].units, 0, split[k].length) != nullptr) part.nul = k + 1;
        }
        part.count = texts->size();
        // Only the records before the first the tool refuses are computed.
        std::size_t count = 0;
        while (count < part.count && !Refused(Bytes((*texts)[count]))) ++count;
        std::size_t& good = part.good;
        if (job_.command == Command::GetPass) {
            // The passes are the output as they stand: 32 hexadecimal digits, each followed by a
            // NUL where the terminator goes.
            static_assert(sizeof(std::array<char, 33>) == 33);
            if (part.passes.size() < count) part.passes.resize(count);
            statuses.resize(count);
            facade::GetPassBatch(&job_.codePage, texts->data(), count, 1,
                                 reinterpret_cast<char(*)[33]>(part.passes.data()), statuses.data());
            while (good < count && statuses[good] == KORVAN_OK) part.passes[good++][32] = job_.terminator;
            part.output = {reinterpret_cast<const char*>(part.passes.data()), good * 33};
            if (good < count) part.fault = statuses[good];
        } else {
            // The results are one block, each followed by a NUL where the terminator goes; one that
            // holds the terminator would read as two records, and is a bad record.
            results.resize(count);
            const auto batch = job_.command == Command::EnText ? facade::EnTextBatch
                               : job_.strict                   ? facade::DeTextStrictBatch
                                                               : facade::DeTextBatch;
            const facade::Status status =
                batch(&job_.codePage, texts->data(), count, 1, KORVAN_FORM_UTF8, &part.units, results.data());
            char* const block = static_cast<char*>(part.units);
            std::size_t end = 0;
            for (; block && good < count; ++good) {
                const korvan_result& r = results[good];
                if (r.status != KORVAN_OK || std::memchr(block + r.offset, job_.terminator, r.length) != nullptr)
                    break;
                block[r.offset + r.length] = job_.terminator;
                end = r.offset + r.length + 1;
            }
            if (block) part.output = {block, end};
            part.fault = !block ? static_cast<korvan_status>(status) : good < count ? results[good].status : KORVAN_OK;
        }
        if (good < part.count) part.bad = Bytes((*texts)[good]);
    } catch (...) {
        part.good = 0;
        part.output = {};
        part.fault = KORVAN_E_NOMEM;
        part.count = std::max<std::size_t>(part.count, 1);
    }
}

void Batch::Flush() {
    if (slots_[current_].parts != 0) {
        Start(slots_[current_]);
        ++started_;
    }
    // The results go out as soon as they are computed, and the slot read into next must be free.
    WriteStarted(false);
    if (started_ == kSlots) WriteOldest();
    current_ = (oldest_ + started_) % kSlots;
    // A block grown for a long record is not kept.
    if (Block().size() > (std::size_t{4} << 20)) std::vector<char>().swap(Block());
}

void Batch::Finish() {
    // The records stay where they are, in the block being read into.
    if (slots_[current_].parts != 0) {
        Start(slots_[current_]);
        ++started_;
    }
    WriteStarted(true);
    current_ = oldest_;
}

void Batch::WriteOldest() {
    // Rather than wait for the last parts of the oldest batch, the calling thread computes those
    // of the later ones that no thread has taken yet.
    for (int k = 0; k < started_ && !IsDone(slots_[oldest_]); ++k) {
        Slot& slot = slots_[(oldest_ + k) % kSlots];
        TakeParts(slot, slot.number, true);
    }
    Write(slots_[oldest_]);
    oldest_ = (oldest_ + 1) % kSlots;
    --started_;
}

void Batch::WriteStarted(bool all) {
    while (started_ > 0) {
        const Slot& slot = slots_[oldest_];
        if (!all && !IsDone(slot)) return;
        WriteOldest();
    }
}

namespace {

// A thread whose own address of this tells it from the others.
thread_local const char kThisThread = 0;

// A moment of waiting without giving up the processor.
void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a thread out of work looks for more before it sleeps: a batch takes the threads about
// 40 us, and waking a sleeping thread costs the thread that starts the next batch a system call
// and the sleeper tens of microseconds before it runs.
constexpr auto kSpin = std::chrono::microseconds(50);

// Waits, spinning for kSpin and then asleep, until `ready()`, which `changes` changes with.
template <class Ready>
void WaitFor(const std::atomic<unsigned>& changes, const Ready& ready) noexcept {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int k = 0; !ready(); ++k) {
        if (k % 64 != 63 || std::chrono::steady_clock::now() < until) {
            Pause();
            continue;
        }
        const unsigned seen = changes.load(std::memory_order_seq_cst);
        if (ready()) return;
#if __cpp_lib_atomic_wait
        changes.wait(seen, std::memory_order_seq_cst);
#else
        // No threads but the calling one here: what it waits for is already there.
        (void)seen;
#endif
    }
}

}  // namespace

Batch::Batch(const Job& job, unsigned threads, Output& out, bool crlf,
             std::function<void(unsigned long long record, Warning)> warn)
    : job_(job), threads_(threads), out_(out), crlf_(crlf), warn_(std::move(warn)), caller_(&kThisThread) {}

Batch::~Batch() {
    closing_.store(true, std::memory_order_seq_cst);
    signal_.fetch_add(1, std::memory_order_seq_cst);
#if __cpp_lib_atomic_wait
    signal_.notify_all();
#endif
    threadsAtWork_.Wait();
}

void Batch::Start(Slot& slot) {
    if (slot.parts == 0) return;
    const std::uint64_t number = begun_.load(std::memory_order_relaxed);
    slot.number = number;
    slot.started = true;
    // The batch's number first: a thread still at the slot's batch before, which sees the new
    // count, then finds its number gone, and takes none of the new parts as the old one's.
    slot.next.store(number << 32, std::memory_order_relaxed);
    slot.count.store(slot.parts, std::memory_order_release);
    slot.done.store(0, std::memory_order_relaxed);
    // The threads look at the batch only once they see it begun.
    begun_.store(number + 1, std::memory_order_seq_cst);
    signal_.fetch_add(1, std::memory_order_seq_cst);
#if __cpp_lib_atomic_wait
    signal_.notify_all();  // a system call only when a thread sleeps
#endif
    // The threads are taken once, each going on from one batch to the next for the whole run.
    if (threads_ > 1 && !threadsAtWork_.Started())
        facade::StartParts(threadsAtWork_, threads_, threads_, [this](std::size_t) { Serve(); });
}

void Batch::Serve() noexcept {
    // The calling thread joins when the run ends, or computes every part itself where the pool
    // could not be had: it has nothing to wait for.
    if (&kThisThread == caller_) return;
    for (std::uint64_t number = 0;; ++number) {
        WaitFor(signal_, [&] {
            return begun_.load(std::memory_order_acquire) > number || closing_.load(std::memory_order_acquire);
        });
        if (begun_.load(std::memory_order_acquire) <= number) return;
        TakeParts(slots_[number % kSlots], number, false);
    }
}

void Batch::TakeParts(Slot& slot, std::uint64_t number, bool helping) noexcept {
    const std::uint64_t batch = number & 0xFFFFFFFF;
    for (;;) {
        std::uint64_t next = slot.next.load(std::memory_order_acquire);
        std::size_t i;
        do {
            // Another batch: the one asked for was written long ago, or the slot is not yet its.
            if (next >> 32 != batch) return;
            i = static_cast<std::size_t>(next & 0xFFFFFFFF);
            if (i >= slot.count.load(std::memory_order_acquire)) return;
        } while (!slot.next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel,
                                                  std::memory_order_acquire));
        Compute(slot.parts_[i]);
        if (slot.done.fetch_add(1, std::memory_order_acq_rel) + 1 == slot.count.load(std::memory_order_relaxed)) {
#if __cpp_lib_atomic_wait
            slot.done.notify_all();
#endif
        }
        // A thread that helps goes back to the oldest batch as soon as it is done.
        if (helping && IsDone(slots_[oldest_])) return;
    }
}

void Batch::WaitDone(const Slot& slot) noexcept {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int k = 0;; ++k) {
        const std::size_t done = slot.done.load(std::memory_order_acquire);
        if (done == slot.parts) return;
        if (k % 64 != 63 || std::chrono::steady_clock::now() < until) {
            Pause();
            continue;
        }
#if __cpp_lib_atomic_wait
        slot.done.wait(done, std::memory_order_acquire);
#endif
    }
}

void Batch::Write(Slot& slot) {
    if (slot.parts == 0) return;
    // The parts no thread has taken are the calling thread's.
    TakeParts(slot, slot.number, false);
    WaitDone(slot);
    for (std::size_t i = 0; i < slot.parts; ++i) {
        Part& part = slot.parts_[i];
        if (part.cr != 0 && !std::exchange(warnedCr_, true)) warn_(out_.Count() + part.cr, Warning::Cr);
        // Only about a line whose result is written: a bad one gets its error instead.
        if (part.nul != 0 && part.nul <= part.good && !std::exchange(warnedNul_, true))
            warn_(out_.Count() + part.nul, Warning::Nul);
        out_.Write(part.output, part.good);
        std::free(std::exchange(part.units, nullptr));
        if (part.good < part.count) {
            // Nothing after a bad record is written: the batch still under way is let finish first.
            for (Slot& s : slots_)
                if (s.started) {
                    TakeParts(s, s.number, false);
                    WaitDone(s);
                }
            // A status names no record and says nothing of the tool's own rules: the record is
            // asked again.
            const std::optional<std::string> fault =
                part.bad.data() != nullptr ? Fault(job_, part.bad) : std::nullopt;
            out_.Stop(out_.Count() + 1, fault.value_or(facade::StatusText(part.fault)));
        }
    }
    slot.parts = 0;
    slot.started = false;
}

}  // namespace korvan::cli
