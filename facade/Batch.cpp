// Batches: many texts at once, in groups shared out over threads started for the call. Every
// front end's bulk form is this one machinery, so the group size and the rule for threads are
// written here only.
#include <korvan/Facade.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
// A build without threads (mingw-w64's win32 flavour): every batch runs on the calling thread.
#define KORVAN_THREADS 0
#else
#define KORVAN_THREADS 1
#include <thread>
#endif
#ifdef __linux__
#include <sched.h>
#endif

#include "codec/Utf8.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>

namespace korvan::facade {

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

// Calls work(group, scratch) for every group, on up to `threads` threads, this one among them;
// `work` catches what it throws. Groups are taken in turn by whichever thread is free, so that a
// slow group holds back no other.
template <class Scratch, class Work>
void Run(std::size_t groups, unsigned threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto loop = [&] {
        Scratch scratch;
        for (std::size_t g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) work(g, scratch);
    };
#if KORVAN_THREADS
    const std::size_t wanted = std::min<std::size_t>(threads == 0 ? Processors() : threads, groups);
    std::vector<std::thread> started;
    try {
        started.reserve(wanted);
        for (std::size_t k = 1; k < wanted; ++k) started.emplace_back(loop);
    } catch (...) {
        // A process or container limit: the threads there are, and this one, take every group.
    }
    loop();
    for (auto& t : started) t.join();
#else
    (void)threads;
    loop();
#endif
}

// A text of a batch as the component's: a UTF-8 one decoded into `scratch`.
Status Read(const korvan_text& text, Text& scratch, TextView& view) {
    view = {};
    if (text.units == nullptr) return text.length == 0 ? Status::Ok : Status::Argument;
    // A C caller may store any int; C++ may not load an enum outside its range, so it is read as one.
    int form;
    std::memcpy(&form, &text.form, sizeof form);
    if (form == KORVAN_FORM_UTF16) {
        view = TextView(static_cast<const char16_t*>(text.units), text.length);
        return Status::Ok;
    }
    if (form == KORVAN_FORM_LATIN1) {
        const auto* bytes = static_cast<const unsigned char*>(text.units);
        // Widened in place: assign() from another type's iterators would build a string of its own
        // first, an allocation a text.
        scratch.resize(text.length);
        std::copy(bytes, bytes + text.length, scratch.begin());
        view = scratch;
        return Status::Ok;
    }
    if (form != KORVAN_FORM_UTF8) return Status::Argument;
    if (DecodeUtf8(std::string_view(static_cast<const char*>(text.units), text.length), scratch) !=
        std::string_view::npos)
        return Status::Utf8;
    view = scratch;
    return Status::Ok;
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

Status GetPassBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                    char (*passes)[33], korvan_status* statuses) noexcept {
    if (count != 0 && (texts == nullptr || passes == nullptr)) return Status::Argument;
    const auto fail = [&](std::size_t i, Status s) {
        passes[i][0] = '\0';
        if (statuses != nullptr) statuses[i] = C(s);
    };
    if (codePage == nullptr) {
        for (std::size_t i = 0; i < count; ++i) fail(i, Status::CodePage);
        return Status::CodePage;
    }
    try {
        const std::vector<Group> groups = Groups(texts, count);
        std::vector<Status> firsts(groups.size(), Status::Ok);
        struct Scratch {
            std::vector<Text> texts;
            std::vector<TextView> views;
            std::vector<Status> status;
        };
        Run<Scratch>(groups.size(), threads, [&](std::size_t g, Scratch& s) {
            const auto [begin, end] = groups[g];
            const std::size_t n = end - begin;
            try {
                if (s.texts.size() < n) s.texts.resize(n);
                s.views.resize(n);
                s.status.resize(n);
                for (std::size_t i = 0; i < n; ++i) s.status[i] = Read(texts[begin + i], s.texts[i], s.views[i]);
                basMD5::GetPassMany(s.views.data(), n, *codePage, passes + begin);
                // The group's first failure is kept here and stored once: the other threads' groups
                // lie beside it in memory, and a store a text would keep taking their line away.
                Status first = Status::Ok;
                for (std::size_t i = 0; i < n; ++i) {
                    if (s.status[i] != Status::Ok) fail(begin + i, s.status[i]);
                    else if (statuses != nullptr) statuses[begin + i] = KORVAN_OK;
                    if (first == Status::Ok) first = s.status[i];
                }
                if (first != Status::Ok) firsts[g] = first;
                for (Text& t : s.texts) Trim(t);
            } catch (...) {
                for (std::size_t i = begin; i < end; ++i) fail(i, Status::NoMemory);
                firsts[g] = Status::NoMemory;
            }
        });
        return First(firsts);
    } catch (...) {
        for (std::size_t i = 0; i < count; ++i) fail(i, Status::NoMemory);
        return Status::NoMemory;
    }
}

namespace {

// The 1.0 batch forms, arrays of pointers and sizes: a group's worth of texts at a time, on the
// calling thread.
template <class Unit>
Status Many(const CodePage* codePage, const Unit* const* texts, const std::size_t* sizes, std::size_t count,
            char (*passes)[33], korvan_form form) noexcept {
    korvan_text group[kGroupTexts];
    Status first = Status::Ok;
    for (std::size_t at = 0; at < count; at += kGroupTexts) {
        const std::size_t n = std::min(kGroupTexts, count - at);
        for (std::size_t i = 0; i < n; ++i) group[i] = {texts[at + i], sizes[at + i], form};
        const Status s = GetPassBatch(codePage, group, n, 1, passes + at, nullptr);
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
Status ConvertBatch(const CodePage& codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                    void** units, korvan_result* results, const Compute& compute) {
    using Units = std::basic_string<Unit>;
    const std::vector<Group> groups = Groups(texts, count);
    std::vector<Units> outs(groups.size());
    std::vector<Status> firsts(groups.size(), Status::Ok);
    Run<Scratch>(groups.size(), threads, [&](std::size_t g, Scratch& s) {
        const auto [begin, end] = groups[g];
        // The group's results and first failure are kept here and stored once at the end: the other
        // threads' groups lie beside them in memory, and a store a text would keep taking their
        // line away.
        Units out;
        Status first = Status::Ok;
        for (std::size_t i = begin; i < end; ++i) {
            korvan_result& r = results[i];
            r = {out.size(), 0, KORVAN_OK};
            Status status;
            try {
                TextView view;
                status = Read(texts[i], s.input, view);
                if (status == Status::Ok) status = compute(view, codePage, s, out);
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
                for (std::size_t k = begin; k < end; ++k) results[k] = {0, 0, KORVAN_E_NOMEM};
                firsts[g] = Status::NoMemory;
                return;
            }
            r.status = C(status);
            if (first == Status::Ok) first = status;
        }
        outs[g] = std::move(out);
        if (first != Status::Ok) firsts[g] = first;
    });
    std::size_t total = 0;
    for (const Units& out : outs) total += out.size();
    auto* block = static_cast<Unit*>(std::malloc(std::max<std::size_t>(total, 1) * sizeof(Unit)));
    if (block == nullptr) return Status::NoMemory;
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!outs[g].empty()) std::memcpy(block + at, outs[g].data(), outs[g].size() * sizeof(Unit));
        for (std::size_t i = groups[g].begin; i < groups[g].end; ++i) results[i].offset += at;
        at += outs[g].size();
        Units().swap(outs[g]);
    }
    *units = block;
    return First(firsts);
}

template <class Compute>
Status Convert(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
               int form, void** units, korvan_result* results, const Compute& compute) noexcept {
    if (units == nullptr || (count != 0 && (texts == nullptr || results == nullptr))) return Status::Argument;
    *units = nullptr;
    const auto all = [&](Status s) {
        for (std::size_t i = 0; i < count; ++i) results[i] = {0, 0, C(s)};
        return s;
    };
    if (form != KORVAN_FORM_UTF8 && form != KORVAN_FORM_UTF16) return all(Status::Argument);
    if (codePage == nullptr) return all(Status::CodePage);
    try {
        const Status s = form == KORVAN_FORM_UTF16
                             ? ConvertBatch<char16_t>(*codePage, texts, count, threads, units, results, compute)
                             : ConvertBatch<char>(*codePage, texts, count, threads, units, results, compute);
        if (*units == nullptr) return all(s);
        return s;
    } catch (...) {
        return all(Status::NoMemory);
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

}  // namespace

Status EnTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept {
    return Convert(codePage, texts, count, threads, form, units, results,
                   [](TextView text, const CodePage& cp, Scratch& s, auto& out) {
                       // Base64 is ASCII: its characters go straight into either form.
                       auto& encoder = s.Encoder(cp);
                       encoder.Put(text, out);
                       encoder.Finish(out);
                       return Status::Ok;
                   });
}

Status DeTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept {
    return Convert(codePage, texts, count, threads, form, units, results,
                   [](TextView text, const CodePage& cp, Scratch& s, auto& out) {
                       Decode(text, cp, s);
                       return Append(s.text, out);
                   });
}

Status DeTextStrictBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                         int form, void** units, korvan_result* results) noexcept {
    return Convert(codePage, texts, count, threads, form, units, results,
                   [](TextView text, const CodePage& cp, Scratch& s, auto& out) {
                       Decode(text, cp, s);
                       // The strict rule: EnText of the result gives the text back.
                       auto& encoder = s.Encoder(cp);
                       s.again.clear();
                       encoder.Put(s.text, s.again);
                       encoder.Finish(s.again);
                       if (!std::equal(s.again.begin(), s.again.end(), text.begin(), text.end(),
                                       [](char a, char16_t b) { return static_cast<unsigned char>(a) == b; }))
                           return Status::Damaged;
                       return Append(s.text, out);
                   });
}

}  // namespace korvan::facade
