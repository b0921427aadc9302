// Batches: many texts at once, in groups shared out over threads started for the call. Every
// front end's bulk form is this one machinery, so the group size and the rule for threads are
// written here only.
#include <korvan/Facade.hpp>

#include <algorithm>
#include <atomic>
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
                for (std::size_t i = 0; i < n; ++i) {
                    if (s.status[i] != Status::Ok) fail(begin + i, s.status[i]);
                    else if (statuses != nullptr) statuses[begin + i] = KORVAN_OK;
                    if (firsts[g] == Status::Ok) firsts[g] = s.status[i];
                }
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

// EnText or DeText (`compute(text, codePage, result)`, which gives a status) of every text, the
// results in code units of `Unit`: each group's in a buffer of its own, then all of them copied
// into one block in the texts' order.
template <class Unit, class Compute>
Status ConvertBatch(const CodePage& codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                    void** units, korvan_result* results, const Compute& compute) {
    using Units = std::basic_string<Unit>;
    const std::vector<Group> groups = Groups(texts, count);
    std::vector<Units> outs(groups.size());
    std::vector<Status> firsts(groups.size(), Status::Ok);
    struct Scratch {
        Text text;
        std::string utf8;
    };
    Run<Scratch>(groups.size(), threads, [&](std::size_t g, Scratch& s) {
        const auto [begin, end] = groups[g];
        Units& out = outs[g];
        for (std::size_t i = begin; i < end; ++i) {
            korvan_result& r = results[i];
            r = {out.size(), 0, KORVAN_OK};
            Status status;
            try {
                TextView view;
                status = Read(texts[i], s.text, view);
                Text result;
                if (status == Status::Ok) status = compute(view, codePage, result);
                if (status == Status::Ok) {
                    if constexpr (sizeof(Unit) == 2) {
                        out.append(result.begin(), result.end());
                    } else {
                        s.utf8.clear();
                        // The results are ASCII, or characters of the code pages, which are all of
                        // the Basic Multilingual Plane and none a surrogate.
                        if (!AppendUtf8(result, s.utf8)) status = Status::Utf8;
                        else out += s.utf8;
                    }
                    Trim(s.text);
                    Trim(s.utf8);
                }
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
                Units().swap(out);
                firsts[g] = Status::NoMemory;
                return;
            }
            r.status = C(status);
            if (firsts[g] == Status::Ok) firsts[g] = status;
        }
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

}  // namespace

Status EnTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept {
    return Convert(codePage, texts, count, threads, form, units, results,
                   [](TextView text, const CodePage& cp, Text& result) {
                       result = basBase64::EncodeText(text, cp);
                       return Status::Ok;
                   });
}

Status DeTextBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                   int form, void** units, korvan_result* results) noexcept {
    return Convert(codePage, texts, count, threads, form, units, results,
                   [](TextView text, const CodePage& cp, Text& result) {
                       result = basBase64::DecodeText(text, cp);
                       return Status::Ok;
                   });
}

Status DeTextStrictBatch(const CodePage* codePage, const korvan_text* texts, std::size_t count, unsigned threads,
                         int form, void** units, korvan_result* results) noexcept {
    return Convert(codePage, texts, count, threads, form, units, results,
                   [](TextView text, const CodePage& cp, Text& result) {
                       result = basBase64::DecodeText(text, cp);
                       if (IsStrict(text, result, cp)) return Status::Ok;
                       result.clear();
                       return Status::Damaged;
                   });
}

}  // namespace korvan::facade
