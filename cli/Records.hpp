// Input split into records: the tool's reader, apart from the tool so that it can also be
// driven from memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <sys/types.h>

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

// Reads to the end, handing each record to `take` as soon as it is complete. A record ends at
// `terminator`; a last one without it counts too. A record longer than `maxRecord` bytes is never
// taken: the reading stops there, as soon as the length is known. EINTR is retried.
ReadEnd ReadRecords(const ReadBytes& read, char terminator, std::size_t maxRecord, const TakeRecord& take);

}  // namespace korvan::cli
