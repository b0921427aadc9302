#include "cli/Records.hpp"

#include <cerrno>
#include <string>
#include <vector>

namespace korvan::cli {

ReadEnd ReadRecords(const ReadBytes& read, char terminator, std::size_t maxRecord, const TakeRecord& take) {
    std::vector<char> chunk(1 << 16);
    std::string pending;  // the start of a record that continues in the next chunk
    unsigned long long record = 0;
    for (;;) {
        const ssize_t got = read(chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {ReadEnd::ReadError, record + 1, errno};
        if (got == 0) break;
        std::string_view data(chunk.data(), static_cast<std::size_t>(got));
        for (std::size_t end; (end = data.find(terminator)) != std::string_view::npos;) {
            ++record;
            if (pending.size() + end > maxRecord) return {ReadEnd::TooLong, record, 0};
            if (pending.empty()) {
                take(data.substr(0, end), record);
            } else {
                pending.append(data.substr(0, end));
                take(pending, record);
                pending.clear();
            }
            data.remove_prefix(end + 1);
        }
        if (pending.size() + data.size() > maxRecord) return {ReadEnd::TooLong, record + 1, 0};
        pending.append(data);
    }
    if (!pending.empty()) take(pending, ++record);
    return {ReadEnd::Done, record, 0};
}

}  // namespace korvan::cli
