#include "cli/Output.hpp"

#include "cli/Platform.hpp"
#include "cli/Resume.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvan::cli {

namespace {

// Writes `bytes` to standard output; returns how many were written, fewer than all only on a
// failure, with errno set.
std::size_t WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = WriteOutput(bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

[[noreturn]] void WriteError(int error, const std::string& detail) {
    // A reader that went away ends the run quietly, as it does for other filters.
    if (error != EPIPE) std::fprintf(stderr, "korvan: write error: %s%s\n", std::strerror(error), detail.c_str());
    std::_Exit(1);
}

}  // namespace

void Output::Add(std::string_view results, unsigned long long count) {
    buffer_.append(results);
    buffered_ += count;
    if (buffer_.size() >= (1 << 16)) Flush();
}

void Output::Write(std::string_view results, unsigned long long count) {
    Flush();
    Put(results, count);
}

void Output::Flush() {
    Put(buffer_, buffered_);
    buffer_.clear();
    buffered_ = 0;
}

void Output::Put(std::string_view results, unsigned long long count) {
    const std::size_t done = WriteAll(results);
    if (done < results.size()) Fail(errno, results.substr(0, done));
    written_ += count;
}

void Output::Stop(unsigned long long record, const std::string& what) {
    Flush();
    std::fprintf(stderr, "korvan: %s: %s\n", sources_.Name(record).c_str(), what.c_str());
    std::exit(1);
}

void Output::Fail(int error, std::string_view written) {
    const std::size_t whole = written.rfind(terminator_) + 1;  // 0 when no result got through whole
    written_ += static_cast<unsigned long long>(std::count(written.begin(), written.begin() + whole, terminator_));
    std::string detail = written_ == 0 ? "; no result was written"
                                       : "; the output holds the results up to " + sources_.Name(written_) +
                                             ", each in full";
    bool partial = false;
    if (whole < written.size()) {
        const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
        partial = at < 0 || ::ftruncate(STDOUT_FILENO, at - static_cast<off_t>(written.size() - whole)) != 0;
        if (partial) detail += ", and then part of the next one, which could not be cut off";
    }
    WriteError(error, detail + resume_.Words(written_, partial));
}

int Print(std::string_view text) {
    if (WriteAll(text) < text.size()) WriteError(errno, "");
    return 0;
}

}  // namespace korvan::cli
