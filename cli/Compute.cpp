#include "cli/Compute.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/Utf8.hpp"

namespace korvan::cli {

namespace {

// What the tool refuses before a record is computed: its length. (--strict is the library's rule,
// applied as the record is computed.)
std::optional<std::string> Refused(std::string_view record) {
    if (record.size() > kMaxRecord) return "longer than 64 MiB";
    return std::nullopt;
}

struct Free {
    void operator()(void* block) const { std::free(block); }
};

std::string_view Bytes(const korvan_text& text) { return {static_cast<const char*>(text.units), text.length}; }

}  // namespace

std::optional<std::string> Fault(const Job& job, std::string_view record) {
    if (auto refused = Refused(record)) return refused;
    Text text;
    const std::size_t bad = DecodeUtf8(record, text);
    if (bad != std::string_view::npos) return "invalid UTF-8 at byte " + std::to_string(bad + 1);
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

void Batch::Add(std::string_view record) {
    texts_.push_back({nullptr, record.size(), KORVAN_FORM_UTF8});
    bytes_.append(record);
}

void Batch::Flush() {
    if (texts_.empty()) return;
    std::size_t at = 0;
    for (korvan_text& text : texts_) {
        text.units = bytes_.data() + at;
        at += text.length;
    }
    Run();
    texts_.clear();
    bytes_.clear();
}

void Batch::Flush(std::string_view record) {
    Flush();
    texts_.push_back({record.data(), record.size(), KORVAN_FORM_UTF8});
    Run();
    texts_.clear();
}

void Batch::Run() {
    // Only the records before the first the tool refuses are computed.
    std::size_t count = 0;
    while (count < texts_.size() && !Refused(Bytes(texts_[count]))) ++count;

    if (job_.command == Command::GetPass) {
        // The passes are the output as they stand: 32 hexadecimal digits, each followed by a NUL
        // where the terminator goes.
        static_assert(sizeof(std::array<char, 33>) == 33);
        if (passes_.size() < count) passes_.resize(count);
        statuses_.resize(count);
        facade::GetPassBatch(&job_.codePage, texts_.data(), count, threads_,
                             reinterpret_cast<char(*)[33]>(passes_.data()), statuses_.data());
        std::size_t good = 0;
        while (good < count && statuses_[good] == KORVAN_OK) passes_[good++][32] = job_.terminator;
        return Write({reinterpret_cast<const char*>(passes_.data()), good * 33}, good,
                     good < count ? statuses_[good] : KORVAN_OK);
    }

    // The results are one block, each followed by a NUL where the terminator goes; one that holds
    // the terminator would read as two records, and is a bad record.
    results_.resize(count);
    void* units = nullptr;
    const auto batch = job_.command == Command::EnText ? facade::EnTextBatch
                       : job_.strict                   ? facade::DeTextStrictBatch
                                                       : facade::DeTextBatch;
    const facade::Status status =
        batch(&job_.codePage, texts_.data(), count, threads_, KORVAN_FORM_UTF8, &units, results_.data());
    const std::unique_ptr<char, Free> block(static_cast<char*>(units));
    std::size_t good = 0, end = 0;
    for (; block && good < count; ++good) {
        const korvan_result& r = results_[good];
        if (r.status != KORVAN_OK || std::memchr(block.get() + r.offset, job_.terminator, r.length) != nullptr)
            break;
        block.get()[r.offset + r.length] = job_.terminator;
        end = r.offset + r.length + 1;
    }
    Write({block.get(), end}, good, !block ? static_cast<korvan_status>(status)
                                    : good < count ? results_[good].status : KORVAN_OK);
}

void Batch::Write(std::string_view results, std::size_t good, korvan_status status) {
    out_.Write(results, good);
    if (good == texts_.size()) return;
    // A status names no record and says nothing of the tool's own rules: the record is asked again.
    out_.Stop(out_.Count() + 1, Fault(job_, Bytes(texts_[good])).value_or(facade::StatusText(status)));
}

}  // namespace korvan::cli
