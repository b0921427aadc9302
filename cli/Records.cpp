/*
 * Reads a stream in large blocks and cuts each after its last terminator, carrying the bytes
 * behind the cut into the next block. ReadRecords calls Fill until `more` turns false, splits what
 * each call gives, the last included, and only then asks how the stream ended. Each Fill may
 * replace or overwrite the block, so a record's view holds only while `take` runs.
 */
#include "cli/Records.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvan::cli {

std::size_t BlockReader::Fill(std::vector<char>& block, std::size_t size, bool& more,
                              const std::function<bool()>& wouldWait) {
    more = !ended_;
    if (ended_) return 0;
    const std::size_t room = std::max(size, tail_.size()) + kRead;
    // A new vector spares copying the old contents, which are no longer needed: the unfinished
    // record is in `tail_`.
    if (block.size() < room) std::vector<char>(room).swap(block);
    std::copy(tail_.begin(), tail_.end(), block.data());
    std::size_t used = tail_.size(), whole = 0;  // whole: the bytes of whole records
    tail_.clear();
    const auto stop = [&](ReadEnd::Kind kind, int error) {
        end_ = kind;
        error_ = error;
        ended_ = true;
        more = false;
        return whole;
    };
    while (whole < size || whole == 0) {
        // Every read gets at least 64 KiB. With no whole record yet, a 128 KiB block holding 70
        // KiB doubles to 256 KiB, unless the cap set by `maxRecord_` is lower.
        if (block.size() - used < kRead) {
            if (whole > 0) break;  // the rest begins the next block
            // A record longer than the block: the block grows.
            block.resize(std::min(std::max(block.size() * 2, used + kRead), maxRecord_ + 2 * kRead));
        }
        if (whole > 0 && wouldWait && wouldWait()) break;
        const ssize_t got = read_(block.data() + used, block.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return stop(ReadEnd::ReadError, errno);
        if (got == 0) {
            if (used > whole) {
                block[used] = terminator_;  // there is room: a read always had some
                whole = used + 1;
            }
            return stop(ReadEnd::Done, 0);
        }
        const char* const fresh = block.data() + used;
        used += static_cast<std::size_t>(got);
        // Earlier bytes were searched already, so the last terminator among the new ones moves
        // `whole`.
        for (const char* p = block.data() + used; p > fresh;)
            if (*--p == terminator_) {
                whole = static_cast<std::size_t>(p - block.data()) + 1;
                break;
            }
        if (used - whole > maxRecord_) return stop(ReadEnd::TooLong, 0);
    }
    tail_.assign(block.data() + whole, used - whole);
    return whole;
}

ReadEnd ReadRecords(const ReadBytes& read, char terminator, std::size_t maxRecord, const TakeRecord& take) {
    BlockReader reader(read, terminator, maxRecord);
    std::vector<char> block;
    unsigned long long record = 0;
    for (bool more = true; more;) {
        const std::size_t whole = reader.Fill(block, 1 << 16, more);
        bool tooLong = false;
        SplitRecords(std::string_view(block.data(), whole), terminator, [&](std::string_view r) {
            // SplitRecords cannot be stopped early, so the flag turns away everything after the
            // first overlong record.
            if (tooLong || (tooLong = r.size() > maxRecord)) return;
            take(r, ++record);
        });
        if (tooLong) return {ReadEnd::TooLong, record + 1, 0};
    }
    if (reader.End() == ReadEnd::Done) return {ReadEnd::Done, record, 0};
    return {reader.End(), record + 1, reader.Error()};
}

}  // namespace korvan::cli
