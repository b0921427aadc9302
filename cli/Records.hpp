// Input split into records: the tool's reader, apart from the tool so that it can also be
// driven from memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvan::cli {

// Gets up to `size` bytes into `buffer`, as ::read does: the count, 0 at the end, -1 with errno set.
using ReadBytes = std::function<ssize_t(char* buffer, std::size_t size)>;
// Takes one record (without its terminator) and its number, counted from 1.
using TakeRecord = std::function<void(std::string_view record, unsigned long long number)>;

// Why the reading stopped, and at which record.
struct ReadEnd {
    enum Kind { Done, TooLong, ReadError } kind;
    unsigned long long record;  // Done: the records taken; otherwise the number of the record at fault
    int error;                  // ReadError: the errno of the read
};

// A stream read straight into blocks of whole records, which the caller keeps for as long as it
// uses them and splits as it likes (the tool: on several threads), so that no record is copied on
// its way to being computed but for the start of the one a block leaves unfinished, which begins
// the next. A record ends at `terminator`; a last one without it is given one. A record that grows
// longer than `maxRecord` bytes before its end is read stops the reading, as soon as its length is
// known (the caller still checks the whole records it is given, a read may bring one in at once).
// EINTR is retried.
class BlockReader {
public:
    BlockReader(const ReadBytes& read, char terminator, std::size_t maxRecord)
        : read_(read), terminator_(terminator), maxRecord_(maxRecord) {}

    // Reads into `block` until it holds at least `size` bytes of whole records, or some and
    // `wouldWait()` says the next read would wait, or the stream ends; gives how many bytes of
    // whole records, each with its terminator, it begins with. False in `more` once the stream has
    // ended (End says how: TooLong and ReadError are about the record after those given).
    std::size_t Fill(std::vector<char>& block, std::size_t size, bool& more,
                     const std::function<bool()>& wouldWait = nullptr);
    ReadEnd::Kind End() const { return end_; }
    int Error() const { return error_; }

private:
    static constexpr std::size_t kRead = 1 << 16;  // the least room a read is given

    const ReadBytes& read_;
    const char terminator_;
    const std::size_t maxRecord_;
    std::string tail_;  // the start of a record that continues in the next block
    ReadEnd::Kind end_ = ReadEnd::Done;
    int error_ = 0;
    bool ended_ = false;
};

// Calls take(record) for each record of `records` (whole records, each with its terminator).
template <class Take>
void SplitRecords(std::string_view records, char terminator, const Take& take) {
    for (std::size_t at = 0; at < records.size();) {
        const std::size_t end = records.find(terminator, at);
        take(records.substr(at, end - at));
        at = end + 1;
    }
}

// Reads to the end, handing each record to `take` as soon as its block is read: a BlockReader with
// one block of its own. A record longer than `maxRecord` is never taken: the reading stops there.
ReadEnd ReadRecords(const ReadBytes& read, char terminator, std::size_t maxRecord, const TakeRecord& take);

}  // namespace korvan::cli
