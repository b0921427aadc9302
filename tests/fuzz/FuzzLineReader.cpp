// The tool's record reader on arbitrary bytes, read in pieces of arbitrary sizes with interrupted
// and failing reads, under a small or the tool's own record limit: it takes exactly the records a
// plain split gives, in order, and stops at the first over-long record or at the failed read with
// every earlier record taken. Each record's UTF-8 decodes and encodes back to the same bytes, or
// fails at a byte before which all is valid.
#include <algorithm>
#include <cerrno>

#include "cli/Records.hpp"
#include "codec/Utf8.hpp"
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

namespace {

void CheckUtf8(std::string_view record) {
    Text text;
    const std::size_t bad = DecodeUtf8(record, text);
    if (bad == std::string_view::npos) {
        std::string back;
        // A text decoded from UTF-8 holds no lone surrogate, so it always encodes.
        KORVAN_FUZZ_CHECK(AppendUtf8(text, back) && back == record);
    } else {
        KORVAN_FUZZ_CHECK(bad < record.size());
        KORVAN_FUZZ_CHECK(DecodeUtf8(record.substr(0, bad), text) == std::string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const char terminator = in.ConsumeBool() ? '\0' : '\n';
    const std::size_t maxRecord = in.ConsumeBool() ? std::size_t{64} << 20 : in.ConsumeIntegral<std::uint8_t>();
    const bool failAtEnd = in.ConsumeBool();
    const std::string pieces = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    const std::string stream = in.ConsumeRemainingBytesAsString();

    // What a plain split gives, and where the reading has to stop.
    std::vector<std::string_view> records;
    for (std::string_view rest = stream; !rest.empty();) {
        const std::size_t end = rest.find(terminator);
        records.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    const bool unterminated = !stream.empty() && stream.back() != terminator;
    cli::ReadEnd expected{cli::ReadEnd::Done, records.size(), 0};
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].size() > maxRecord) {
            expected = {cli::ReadEnd::TooLong, i + 1, 0};
            break;
        }
    if (expected.kind == cli::ReadEnd::Done && failAtEnd)
        expected = {cli::ReadEnd::ReadError, records.size() + (unterminated ? 0 : 1), EIO};
    std::size_t taken = records.size();  // an unfinished last record is never taken
    if (expected.kind == cli::ReadEnd::TooLong) taken = expected.record - 1;
    if (expected.kind == cli::ReadEnd::ReadError && unterminated) taken = records.size() - 1;

    // Pieces of the sizes the fuzzer chose, with an interrupted read wherever it chose 0 (never
    // twice in a row, so that the reading always moves on).
    std::size_t at = 0, piece = 0;
    bool interrupted = false;
    const cli::ReadBytes read = [&](char* buffer, std::size_t room) -> ssize_t {
        std::size_t n = room;
        if (!pieces.empty()) {
            const auto chosen = static_cast<std::uint8_t>(pieces[piece++ % pieces.size()]);
            if (chosen == 0 && !interrupted) {
                interrupted = true;
                errno = EINTR;
                return -1;
            }
            interrupted = false;
            if (chosen > 0) n = std::min<std::size_t>(n, chosen);
        }
        n = std::min(n, stream.size() - at);
        if (n == 0 && failAtEnd) {
            errno = EIO;
            return -1;
        }
        std::copy_n(stream.data() + at, n, buffer);
        at += n;
        return static_cast<ssize_t>(n);
    };
    std::size_t got = 0;
    const cli::TakeRecord take = [&](std::string_view record, unsigned long long number) {
        KORVAN_FUZZ_CHECK(got < taken && number == got + 1 && record == records[got]);
        ++got;
        CheckUtf8(record);
    };
    const cli::ReadEnd end = cli::ReadRecords(read, terminator, maxRecord, take);
    KORVAN_FUZZ_CHECK(end.kind == expected.kind && end.record == expected.record && end.error == expected.error);
    KORVAN_FUZZ_CHECK(got == taken);
    return 0;
}
