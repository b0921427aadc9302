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

}  // namespace

std::optional<std::string> Compute(const Job& job, std::string_view bytes, Text& text, std::string& out) {
    if (auto bad = Read(job, bytes, text)) return bad;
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

namespace {

// GetPass of groups of records at once, which the digest computes side by side. The values are
// hexadecimal digits, which every terminator and UTF-8 can carry.
void ComputePasses(const Job& job, std::string_view records, Results& results) {
    constexpr std::size_t kGroup = 1024;
    // Grown to the largest group so far, and kept for the next: a line that arrives on its own
    // costs one text, not a group's worth.
    std::vector<Text> texts;
    std::vector<TextView> views;
    std::vector<std::array<char, 33>> passes;
    while (!records.empty() && !results.failure) {
        std::size_t n = 0, used = 0;
        for (; n < kGroup && used < records.size(); ++n) {
            if (n == texts.size()) texts.emplace_back();
            const std::size_t end = std::min(records.find(job.terminator, used), records.size());
            results.failure = Read(job, records.substr(used, end - used), texts[n]);
            if (results.failure) break;
            used = std::min(end + 1, records.size());
        }
        views.assign(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n));
        passes.resize(n);
        job.url.GetPassMany(views.data(), n, reinterpret_cast<char(*)[33]>(passes.data()));
        for (std::size_t i = 0; i < n; ++i) {
            results.out += passes[i].data();
            results.out += job.terminator;
        }
        results.done += n;
        records.remove_prefix(used);
        // A very long record's characters are not kept for the next group.
        for (Text& text : texts)
            if (text.capacity() > kKeep) Text().swap(text);
    }
}

}  // namespace

void ComputeRecords(const Job& job, std::string_view records, Results& results) {
    if (job.command == Command::GetPass) return ComputePasses(job, records, results);
    Text text;
    while (!records.empty()) {
        const std::size_t end = records.find(job.terminator);
        results.failure = Compute(job, records.substr(0, end), text, results.out);
        if (results.failure) return;
        ++results.done;
        records.remove_prefix(end == std::string_view::npos ? records.size() : end + 1);
    }
}

}  // namespace korvan::cli
