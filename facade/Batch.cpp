// Batches: many texts at once, in groups shared out over the pool's threads. Every front end's bulk
// form is this one machinery, so the group size and the rule for threads are written here only.
#include <korvan/Facade.hpp>

#include <algorithm>
#include <optional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KORVAN_THREADS 0
#else
#define KORVAN_THREADS 1
#include <thread>
#endif
#ifdef __linux__
#include <sched.h>
#endif

#include "codec/Utf8.hpp"
#include "digest/Md5Detail.hpp"
#include "facade/Pool.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>

namespace korvan::facade {

struct PendingBatch::State {
    virtual ~State() = default;
    // Computes what is left, on the calling thread too, and gives the batch's status.
    virtual Status Finish() noexcept = 0;
};

PendingBatch::PendingBatch() noexcept = default;
PendingBatch::~PendingBatch() { Wait(); }

Status PendingBatch::Wait() noexcept {
    if (State* state = std::exchange(state_, nullptr)) {
        status_ = state->Finish();
        delete state;
    }
    return std::exchange(status_, Status::Ok);
}

void Begin(PendingBatch& pending, PendingBatch::State* state, Status status) noexcept {
    pending.state_ = state;
    pending.status_ = status;
}

namespace {

// A group is what one thread takes at a time: at most this many texts, digested side by side by
// GetPassMany, and about this many code units, so that a few long texts still spread over threads.
constexpr std::size_t kGroupTexts = 1024;
constexpr std::size_t kGroupUnits = std::size_t{1} << 18;
// Characters of scratch kept for the next group.
constexpr std::size_t kKeep = std::size_t{1} << 16;

struct Group {
    std::size_t begin, end;
};

std::vector<Group> Groups(const korvan_text* texts, std::size_t count) {
    std::vector<Group> groups;
    for (std::size_t at = 0; at < count;) {
        std::size_t end = at, units = 0;
        while (end < count && end - at < kGroupTexts && units < kGroupUnits) units += texts[end++].length;
        groups.push_back({at, end});
        at = end;
    }
    return groups;
}

// The threads a batch of `groups` computes on, the calling one among them.
unsigned Threads(unsigned threads, std::size_t groups) {
    const std::size_t wanted = threads == 0 ? Processors() : threads;
    return static_cast<unsigned>(std::min({wanted, std::size_t{kMaxThreads}, std::max<std::size_t>(groups, 1)}));
}

// What a thread does with a batch: takes its groups in turn, whichever thread is free, with
// scratch of its own (`Batch::Take(g, scratch)`, which catches what it throws).
template <class Scratch, class Batch>
void TakeGroups(Work& work, void* batch) noexcept {
    Scratch scratch;
    for (std::size_t g; (g = work.Next()) < work.Tasks();) static_cast<Batch*>(batch)->Take(g, scratch);
}

// The same with the scratch the thread kept from its last batch of this kind: for batches of a
// group or two, such as the tool's parts, whose scratch would otherwise be most of their cost in
// allocations (of which the threads at once contend for the heap's few arenas).
template <class Scratch, class Batch>
void TakeGroupsKept(Work& work, void* batch) noexcept {
    thread_local Scratch scratch;
    for (std::size_t g; (g = work.Next()) < work.Tasks();) static_cast<Batch*>(batch)->Take(g, scratch);
}

// A text of a batch as the component's: a UTF-8 one decoded into `scratch`.
// A text of a batch as the component's: a UTF-16 one where it lies, any other decoded into `at`,
// which has room for text.length code units, and moved past it.
Status Read(const korvan_text& text, char16_t*& at, TextView& view) {
    view = {};
    if (text.units == nullptr) return text.length == 0 ? Status::Ok : Status::Argument;
    // A C caller may store any int; C++ may not load an enum outside its range, so it is read as one.
    int form;
    std::memcpy(&form, &text.form, sizeof form);
    if (form == KORVAN_FORM_UTF16) {
        view = TextView(static_cast<const char16_t*>(text.units), text.length);
        return Status::Ok;
    }
    char16_t* const begin = at;
    if (form == KORVAN_FORM_LATIN1) {
        const auto* bytes = static_cast<const unsigned char*>(text.units);
        at = std::copy(bytes, bytes + text.length, at);
    } else if (form == KORVAN_FORM_UTF8) {
        std::size_t bad;
        at = DecodeUtf8Units(std::string_view(static_cast<const char*>(text.units), text.length), at, bad);
        if (bad != std::string_view::npos) {
            at = begin;
            return Status::Utf8;
        }
    } else {
        return Status::Argument;
    }
    view = TextView(begin, static_cast<std::size_t>(at - begin));
    return Status::Ok;
}

// The same into `scratch`.
Status Read(const korvan_text& text, Text& scratch, TextView& view) {
    scratch.resize(text.length);
    char16_t* at = scratch.data();
    const Status status = Read(text, at, view);
    scratch.resize(static_cast<std::size_t>(at - scratch.data()));
    return status;
}

template <class Container>
void Trim(Container& c) {
    if (c.capacity() > kKeep) Container().swap(c);
}

korvan_status C(Status s) { return static_cast<korvan_status>(s); }

// The first status of `firsts` (a group's first failure each, in the texts' order) that is not Ok.
Status First(const std::vector<Status>& firsts) {
    for (const Status s : firsts)
        if (s != Status::Ok) return s;
    return Status::Ok;
}

}  // namespace

unsigned Processors() noexcept {
#ifdef __linux__
    // hardware_concurrency counts the machine's processors, not the ones this process may use.
    cpu_set_t usable;
    if (::sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0)
        return static_cast<unsigned>(CPU_COUNT(&usable));
#endif
#if KORVAN_THREADS
    return std::max(1u, std::thread::hardware_concurrency());
#else
    return 1;
#endif
}

namespace {

// GetPass of UTF-8 texts, their bytes given to the digest's batch as they are: no UTF-16 of the
// ASCII ones is made. A pass is never empty, so an empty one is a text that is not UTF-8. Gives
// the first failure.
Status Utf8Passes(const CodePage& codePage, const std::string_view* bytes, std::size_t n, char (*passes)[33],
                  korvan_status* statuses) {
    basMD5::detail::GetPassManyUtf8(bytes, n, codePage, passes);
    Status first = Status::Ok;
    for (std::size_t i = 0; i < n; ++i) {
        const Status status = passes[i][0] == '\0' ? Status::Utf8 : Status::Ok;
        if (statuses != nullptr) statuses[i] = C(status);
        if (first == Status::Ok) first = status;
    }
    return first;
}

// GetPass of a batch: each group's texts read, then digested side by side into the caller's passes.
class GetPassGroups final : public PendingBatch::State {
public:
    struct Scratch {
        std::vector<char16_t> units;  // the group's texts that are not UTF-16, one after another
        std::vector<TextView> views;
        std::vector<std::string_view> bytes;  // a group of UTF-8 texts, as they are
        std::vector<Status> status;
    };

    GetPassGroups(const CodePage& codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                  char (*passes)[33], korvan_status* statuses)
        : codePage_(codePage), texts_(texts), passes_(passes), statuses_(statuses), groups_(Groups(texts, count)),
          firsts_(groups_.size(), Status::Ok),
          work_(groups_.size(), Threads(threads, groups_.size()), TakeGroupsKept<Scratch, GetPassGroups>, this) {}

    void Start() noexcept { work_.Start(); }
    Status Finish() noexcept override {
        work_.Finish();
        return First(firsts_);
    }

    void Fail(std::size_t i, Status s) noexcept {
        passes_[i][0] = '\0';
        if (statuses_ != nullptr) statuses_[i] = C(s);
    }

    // A group of UTF-8 texts only, the digest's batch given their bytes as they are: no UTF-16 of
    // its ASCII texts is made. False where another form or a missing text is among them.
    bool TakeUtf8(std::size_t g, std::size_t begin, std::size_t end, Scratch& s) {
        s.bytes.clear();
        for (std::size_t i = begin; i < end; ++i) {
            const korvan_text& text = texts_[i];
            int form;
            std::memcpy(&form, &text.form, sizeof form);
            if (form != KORVAN_FORM_UTF8 || (text.units == nullptr && text.length != 0)) return false;
            s.bytes.emplace_back(text.length != 0 ? static_cast<const char*>(text.units) : "", text.length);
        }
        const Status first = Utf8Passes(codePage_, s.bytes.data(), s.bytes.size(), passes_ + begin,
                                        statuses_ != nullptr ? statuses_ + begin : nullptr);
        if (first != Status::Ok) firsts_[g] = first;
        return true;
    }

    void Take(std::size_t g, Scratch& s) noexcept {
        const auto [begin, end] = groups_[g];
        const std::size_t n = end - begin;
        try {
            if (TakeUtf8(g, begin, end, s)) return;
            std::size_t units = 0;
            for (std::size_t i = begin; i < end; ++i) units += texts_[i].length;
            if (s.units.size() < units) s.units.resize(units);
            s.views.resize(n);
            s.status.resize(n);
            char16_t* at = s.units.data();
            for (std::size_t i = 0; i < n; ++i) s.status[i] = Read(texts_[begin + i], at, s.views[i]);
            basMD5::GetPassMany(s.views.data(), n, codePage_, passes_ + begin);
            // The group's first failure is kept here and stored once: the other threads' groups
            // lie beside it in memory, and a store a text would keep taking their line away.
            Status first = Status::Ok;
            for (std::size_t i = 0; i < n; ++i) {
                if (s.status[i] != Status::Ok) Fail(begin + i, s.status[i]);
                else if (statuses_ != nullptr) statuses_[begin + i] = KORVAN_OK;
                if (first == Status::Ok) first = s.status[i];
            }
            if (first != Status::Ok) firsts_[g] = first;
            Trim(s.units);
        } catch (...) {
            for (std::size_t i = begin; i < end; ++i) Fail(i, Status::NoMemory);
            firsts_[g] = Status::NoMemory;
        }
    }

private:
    const CodePage& codePage_;
    const korvan_text* const texts_;
    char (*const passes_)[33];
    korvan_status* const statuses_;
    const std::vector<Group> groups_;
    std::vector<Status> firsts_;
    Work work_;
};

void StartGetPassBatch(PendingBatch& pending, const CodePage* codePage, const korvan_text* texts, std::size_t count,
                       unsigned threads, char (*passes)[33], korvan_status* statuses) noexcept {
    pending.Wait();
    if (count != 0 && (texts == nullptr || passes == nullptr)) return Begin(pending, nullptr, Status::Argument);
    const auto all = [&](Status s) {
        for (std::size_t i = 0; i < count; ++i) {
            passes[i][0] = '\0';
            if (statuses != nullptr) statuses[i] = C(s);
        }
        Begin(pending, nullptr, s);
    };
    if (codePage == nullptr) return all(Status::CodePage);
    GetPassGroups* batch;
    try {
        batch = new GetPassGroups(*codePage, texts, count, threads, passes, statuses);
    } catch (...) {
        return all(Status::NoMemory);
    }
    Begin(pending, batch, Status::Ok);
    batch->Start();
}

class Parts final : public PendingBatch::State {
public:
    struct Scratch {};

    Parts(std::size_t parts, unsigned threads, std::function<void(std::size_t)> part)
        : part_(std::move(part)), work_(parts, Threads(threads, parts), TakeGroups<Scratch, Parts>, this) {}

    void Start() noexcept { work_.Start(); }
    void Take(std::size_t i, Scratch&) noexcept { part_(i); }
    Status Finish() noexcept override {
        work_.Finish();
        return Status::Ok;
    }

private:
    const std::function<void(std::size_t)> part_;
    Work work_;
};

}  // namespace

void StartParts(PendingBatch& pending, std::size_t parts, unsigned threads,
                std::function<void(std::size_t part)> part) noexcept {
    pending.Wait();
    Parts* work;
    try {
        work = new Parts(parts, threads, part);
    } catch (...) {
        // No memory for the work: the caller does every part, now.
        for (std::size_t i = 0; i < parts; ++i) part(i);
        return Begin(pending, nullptr, Status::Ok);
    }
    Begin(pending, work, Status::Ok);
    work->Start();
}

Status GetPassBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                    char (*passes)[33], korvan_status* statuses) noexcept {
    PendingBatch pending;
    StartGetPassBatch(pending, codePage, texts, count, threads, passes, statuses);
    return pending.Wait();
}

namespace {

// A group of the UTF-8 form straight to the digest, as GetPassBatch would give it there: false,
// and nothing done, where the batch's own checks are wanted (no code page or passes, a NULL text
// with a size, UTF-16 texts) or there was no memory.
bool Utf8Group(const CodePage* codePage, const char* const* texts, const std::size_t* sizes, std::size_t n,
               char (*passes)[33], Status& status) noexcept {
    if (codePage == nullptr || passes == nullptr) return false;
    std::string_view bytes[kGroupTexts];
    for (std::size_t i = 0; i < n; ++i) {
        if (texts[i] == nullptr && sizes[i] != 0) return false;
        bytes[i] = std::string_view(texts[i] != nullptr ? texts[i] : "", sizes[i]);
    }
    try {
        status = Utf8Passes(*codePage, bytes, n, passes, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}
bool Utf8Group(const CodePage*, const std::uint16_t* const*, const std::size_t*, std::size_t, char (*)[33],
               Status&) noexcept {
    return false;
}

// The 1.0 batch forms, arrays of pointers and sizes: a group's worth of texts at a time, on the
// calling thread.
template <class Unit>
Status Many(const CodePage* codePage, const Unit* const* texts, const std::size_t* sizes, std::size_t count,
            char (*passes)[33], korvan_form form) noexcept {
    korvan_text group[kGroupTexts];
    Status first = Status::Ok;
    for (std::size_t at = 0; at < count; at += kGroupTexts) {
        const std::size_t n = std::min(kGroupTexts, count - at);
        Status s;
        if (!Utf8Group(codePage, texts + at, sizes + at, n, passes == nullptr ? nullptr : passes + at, s)) {
            for (std::size_t i = 0; i < n; ++i) group[i] = {texts[at + i], sizes[at + i], form};
            s = GetPassBatch(codePage, group, n, 1, passes + at, nullptr);
        }
        if (first == Status::Ok) first = s;
    }
    return first;
}

}  // namespace

Status GetPassMany(const CodePage* codePage, const char* const* texts, const std::size_t* sizes, std::size_t count,
                   char (*passes)[33]) noexcept {
    return Many(codePage, texts, sizes, count, passes, KORVAN_FORM_UTF8);
}

Status GetPassMany(const CodePage* codePage, const std::uint16_t* const* texts, const std::size_t* lengths,
                   std::size_t count, char (*passes)[33]) noexcept {
    return Many(codePage, texts, lengths, count, passes, KORVAN_FORM_UTF16);
}

namespace {

// What a thread keeps from one text to the next: the input's characters, the encoder and decoder
// with their buffers, so that a text of a batch costs no allocation of its own.
class Scratch {
public:
    Text input, text;
    ByteString again;

    basBase64::TextEncoder& Encoder(const CodePage& cp) {
        if (!encoder_) encoder_.emplace(cp);
        return *encoder_;
    }
    basBase64::TextDecoder& Decoder(const CodePage& cp) {
        if (!decoder_) decoder_.emplace(cp);
        return *decoder_;
    }
    // After a text that did not decode, whose groups the decoder still holds.
    void ForgetDecoder() { decoder_.reset(); }
    void Trim() {
        facade::Trim(input);
        facade::Trim(text);
        facade::Trim(again);
    }

private:
    std::optional<basBase64::TextEncoder> encoder_;
    std::optional<basBase64::TextDecoder> decoder_;
};

// EnText or DeText (`compute(text, codePage, scratch, out)`, which appends the result to `out` and
// gives a status) of every text, the results in code units of `Unit`: each group's in a buffer of
// its own, then all of them copied into one block in the texts' order.
template <class Unit, class Compute>
class ConvertGroups final : public PendingBatch::State {
public:
    using Scratch = facade::Scratch;

    ConvertGroups(const CodePage& codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                  void** units, korvan_result* results, Compute compute)
        : codePage_(codePage), texts_(texts), count_(count), units_(units), results_(results), compute_(compute),
          groups_(Groups(texts, count)), outs_(groups_.size()), firsts_(groups_.size(), Status::Ok),
          work_(groups_.size(), Threads(threads, groups_.size()), TakeGroups<Scratch, ConvertGroups>, this) {}

    void Start() noexcept { work_.Start(); }

    void Take(std::size_t g, Scratch& s) noexcept {
        const auto [begin, end] = groups_[g];
        // The group's results and first failure are kept here and stored once at the end: the other
        // threads' groups lie beside them in memory, and a store a text would keep taking their
        // line away.
        Units out;
        Status first = Status::Ok;
        for (std::size_t i = begin; i < end; ++i) {
            korvan_result& r = results_[i];
            r = {out.size(), 0, KORVAN_OK};
            Status status;
            try {
                TextView view;
                status = Read(texts_[i], s.input, view);
                if (status == Status::Ok) status = compute_(view, codePage_, s, out);
                s.Trim();
            } catch (...) {
                status = Status::NoMemory;
            }
            try {
                if (status != Status::Ok) out.resize(r.offset);
                r.length = out.size() - r.offset;
                out.push_back(Unit{});
            } catch (...) {
                // Not even the NUL fitted: this group's results are given up.
                for (std::size_t k = begin; k < end; ++k) results_[k] = {0, 0, KORVAN_E_NOMEM};
                firsts_[g] = Status::NoMemory;
                return;
            }
            r.status = C(status);
            if (first == Status::Ok) first = status;
        }
        outs_[g] = std::move(out);
        if (first != Status::Ok) firsts_[g] = first;
    }

    Status Finish() noexcept override {
        work_.Finish();
        const Status s = Gather();
        if (*units_ == nullptr)
            for (std::size_t i = 0; i < count_; ++i) results_[i] = {0, 0, C(s)};
        return s;
    }

private:
    using Units = std::basic_string<Unit>;

    Status Gather() noexcept {
        std::size_t total = 0;
        for (const Units& out : outs_) total += out.size();
        auto* block = static_cast<Unit*>(std::malloc(std::max<std::size_t>(total, 1) * sizeof(Unit)));
        if (block == nullptr) return Status::NoMemory;
        std::size_t at = 0;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (!outs_[g].empty()) std::memcpy(block + at, outs_[g].data(), outs_[g].size() * sizeof(Unit));
            for (std::size_t i = groups_[g].begin; i < groups_[g].end; ++i) results_[i].offset += at;
            at += outs_[g].size();
            Units().swap(outs_[g]);
        }
        *units_ = block;
        return First(firsts_);
    }

    const CodePage& codePage_;
    const korvan_text* const texts_;
    const std::size_t count_;
    void** const units_;
    korvan_result* const results_;
    const Compute compute_;
    const std::vector<Group> groups_;
    std::vector<Units> outs_;
    std::vector<Status> firsts_;
    Work work_;
};

template <class Compute>
void StartConvert(PendingBatch& pending, const CodePage* codePage, const korvan_text* texts, std::size_t count,
                  unsigned threads, int form, void** units, korvan_result* results, Compute compute) noexcept {
    pending.Wait();
    if (units == nullptr || (count != 0 && (texts == nullptr || results == nullptr)))
        return Begin(pending, nullptr, Status::Argument);
    *units = nullptr;
    const auto all = [&](Status s) {
        for (std::size_t i = 0; i < count; ++i) results[i] = {0, 0, C(s)};
        Begin(pending, nullptr, s);
    };
    if (form != KORVAN_FORM_UTF8 && form != KORVAN_FORM_UTF16) return all(Status::Argument);
    if (codePage == nullptr) return all(Status::CodePage);
    const auto start = [&](auto* batch) {
        Begin(pending, batch, Status::Ok);
        batch->Start();
    };
    try {
        if (form == KORVAN_FORM_UTF16)
            start(new ConvertGroups<char16_t, Compute>(*codePage, texts, count, threads, units, results, compute));
        else
            start(new ConvertGroups<char, Compute>(*codePage, texts, count, threads, units, results, compute));
    } catch (...) {
        all(Status::NoMemory);
    }
}

// The characters `text` appends in the result's form: as they are, or as UTF-8. The code pages'
// characters are all of the Basic Multilingual Plane and none a surrogate, so a decoded text always
// has UTF-8.
Status Append(const Text& text, Text& out) {
    out += text;
    return Status::Ok;
}
Status Append(const Text& text, std::string& out) { return AppendUtf8(text, out) ? Status::Ok : Status::Utf8; }

// DeText of `text` into s.text: the decoder, given the whole text as one piece, gives what
// DecodeText gives.
void Decode(TextView text, const CodePage& cp, Scratch& s) {
    auto& decoder = s.Decoder(cp);
    s.text.clear();
    decoder.Put(text, s.text);
    if (!decoder.Finish(s.text)) {
        s.text.clear();  // the empty text
        s.ForgetDecoder();
    }
}

// The three conversions, as `compute` of ConvertGroups.
struct EnTextOf {
    template <class Out>
    Status operator()(TextView text, const CodePage& cp, Scratch& s, Out& out) const {
        // Base64 is ASCII: its characters go straight into either form.
        auto& encoder = s.Encoder(cp);
        encoder.Put(text, out);
        encoder.Finish(out);
        return Status::Ok;
    }
};

struct DeTextOf {
    template <class Out>
    Status operator()(TextView text, const CodePage& cp, Scratch& s, Out& out) const {
        Decode(text, cp, s);
        return Append(s.text, out);
    }
};

struct DeTextStrictOf {
    template <class Out>
    Status operator()(TextView text, const CodePage& cp, Scratch& s, Out& out) const {
        Decode(text, cp, s);
        if (!IsStrict(text, s.text, s.Encoder(cp), s.again)) return Status::Damaged;
        return Append(s.text, out);
    }
};

void StartEnTextBatch(PendingBatch& pending, const CodePage* codePage, const korvan_text* texts, std::size_t count,
                      unsigned threads, int form, void** units, korvan_result* results) noexcept {
    StartConvert(pending, codePage, texts, count, threads, form, units, results, EnTextOf{});
}

void StartDeTextBatch(PendingBatch& pending, const CodePage* codePage, const korvan_text* texts, std::size_t count,
                      unsigned threads, int form, void** units, korvan_result* results) noexcept {
    StartConvert(pending, codePage, texts, count, threads, form, units, results, DeTextOf{});
}

void StartDeTextStrictBatch(PendingBatch& pending, const CodePage* codePage, const korvan_text* texts,
                            std::size_t count, unsigned threads, int form, void** units,
                            korvan_result* results) noexcept {
    StartConvert(pending, codePage, texts, count, threads, form, units, results, DeTextStrictOf{});
}

}  // namespace

Status EnTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept {
    PendingBatch pending;
    StartEnTextBatch(pending, codePage, texts, count, threads, form, units, results);
    return pending.Wait();
}

Status DeTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept {
    PendingBatch pending;
    StartDeTextBatch(pending, codePage, texts, count, threads, form, units, results);
    return pending.Wait();
}

Status DeTextStrictBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                         int form, void** units, korvan_result* results) noexcept {
    PendingBatch pending;
    StartDeTextStrictBatch(pending, codePage, texts, count, threads, form, units, results);
    return pending.Wait();
}

}  // namespace korvan::facade
