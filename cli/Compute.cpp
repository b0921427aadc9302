#include "cli/Compute.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "codec/Utf8.hpp"

namespace korvan::cli {

namespace {

constexpr std::size_t kKeep = 1 << 16;  // scratch characters kept between records

Text Run(const URL& url, Command command, TextView text) {
    switch (command) {
    case Command::EnText: return url.EnText(text);
    case Command::DeText: return url.DeText(text);
    case Command::GetPass: return url.GetPass(text);
    case Command::Version: return url.Version();
    }
    return {};
}

// Why `record` is not well-formed Base64, or nothing when it is: groups of four characters of
// the alphabet, the last of which may end in one or two '=' of padding.
std::optional<std::string> NotBase64(std::string_view record) {
    if (record.size() % 4 != 0) return "not Base64: its length is not a multiple of 4";
    std::size_t pad = 0;
    while (pad < 2 && pad < record.size() && record[record.size() - 1 - pad] == '=') ++pad;
    for (std::size_t i = 0; i + pad < record.size(); ++i) {
        const char c = record[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            continue;
        return "not Base64: byte " + std::to_string(i + 1) +
               (c == '=' ? " is padding before the end" : " is not a Base64 character");
    }
    return std::nullopt;
}

// Reads one record of UTF-8 into `text`, or says why it cannot be computed.
std::optional<std::string> Read(const Job& job, std::string_view bytes, Text& text) {
    if (bytes.size() > kMaxRecord) return "longer than 64 MiB";
    if (job.strict)
        if (auto bad = NotBase64(bytes)) return bad;
    const std::size_t bad = DecodeUtf8(bytes, text);
    if (bad != std::string_view::npos) return "invalid UTF-8 at byte " + std::to_string(bad + 1);
    return std::nullopt;
}

// Computes `text`, read from a record, and adds its result with its terminator to `out`; says
// why the result cannot be written instead, leaving `out` as it was.
std::optional<std::string> Result(const Job& job, Text& text, std::string& out) {
    const Text result = Run(job.url, job.command, text);
    // A very long record's characters are not kept for the next one.
    if (text.capacity() > kKeep) Text().swap(text);
    if (result.find(static_cast<char16_t>(job.terminator)) != Text::npos)
        return job.terminator == '\n' ? "the result holds a line break; use -z for NUL-terminated records"
                                      : "the result holds a NUL character, which -z records cannot carry";
    if (!AppendUtf8(result, out)) return "the result holds a lone surrogate, which UTF-8 cannot carry";
    out += job.terminator;
    return std::nullopt;
}

// Each record computed as soon as it is read.
class OneAtATime {
public:
    explicit OneAtATime(const Job& job) : job_(job) {}

    // Where the next record is read.
    Text& Next() { return text_; }
    // Computes the record just read, or says why its result cannot be written.
    std::optional<std::string> Take(Results& results) {
        if (auto bad = Result(job_, text_, results.out)) return bad;
        ++results.done;
        return std::nullopt;
    }
    // Computes what is taken and not computed yet.
    void Finish(Results&) {}

private:
    const Job& job_;
    Text text_;
};

// GetPass of groups of records at once, which the digest computes side by side. The values are
// hexadecimal digits, which every terminator and UTF-8 can carry.
class PassGroups {
public:
    explicit PassGroups(const Job& job) : job_(job) {}

    Text& Next() {
        if (n_ == texts_.size()) texts_.emplace_back();
        return texts_[n_];
    }
    std::optional<std::string> Take(Results& results) {
        if (++n_ == kGroup) Finish(results);
        return std::nullopt;
    }
    void Finish(Results& results) {
        if (n_ == 0) return;
        views_.assign(texts_.begin(), texts_.begin() + static_cast<std::ptrdiff_t>(n_));
        passes_.resize(n_);
        job_.url.GetPassMany(views_.data(), n_, reinterpret_cast<char(*)[33]>(passes_.data()));
        for (std::size_t i = 0; i < n_; ++i) {
            results.out += passes_[i].data();
            results.out += job_.terminator;
        }
        results.done += n_;
        n_ = 0;
        // A very long record's characters are not kept for the next group.
        for (Text& text : texts_)
            if (text.capacity() > kKeep) Text().swap(text);
    }

private:
    static constexpr std::size_t kGroup = 1024;
    const Job& job_;
    // Grown to the largest group so far, and kept for the next: a line that arrives on its own
    // costs one text, not a group's worth.
    std::vector<Text> texts_;
    std::vector<TextView> views_;
    std::vector<std::array<char, 33>> passes_;
    std::size_t n_ = 0;  // records read into texts_ and not computed yet
};

// Reads each of `records` in turn for `computer` to compute, up to the first bad one.
template <class Computer>
void ComputeEach(const Job& job, std::string_view records, Results& results, Computer& computer) {
    while (!records.empty()) {
        const std::size_t end = records.find(job.terminator);
        results.failure = Read(job, records.substr(0, end), computer.Next());
        if (!results.failure) results.failure = computer.Take(results);
        if (results.failure) break;
        records.remove_prefix(end == std::string_view::npos ? records.size() : end + 1);
    }
    // The records before a bad one still count.
    computer.Finish(results);
}

}  // namespace

std::optional<std::string> Compute(const Job& job, std::string_view bytes, Text& text, std::string& out) {
    if (auto bad = Read(job, bytes, text)) return bad;
    return Result(job, text, out);
}

void ComputeRecords(const Job& job, std::string_view records, Results& results) {
    if (job.command == Command::GetPass) {
        PassGroups passes(job);
        return ComputeEach(job, records, results, passes);
    }
    OneAtATime each(job);
    ComputeEach(job, records, results, each);
}

}  // namespace korvan::cli
