// The tool on Linux and other POSIX systems.
#include "cli/Platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "cli/Quote.hpp"

int main(int argc, char** argv) { return korvan::cli::Run(argc, argv); }

namespace korvan::cli {

int OpenForReading(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

long long WriteOutput(const char* bytes, std::size_t size) { return ::write(STDOUT_FILENO, bytes, size); }

bool ReadMayWait(int fd) {
    pollfd input{fd, POLLIN, 0};
    return ::poll(&input, 1, 0) == 0;
}

// Its path from /proc, when that still names the very file open (not one renamed, deleted or put in
// its place since); nothing for a pipe, a socket or a terminal's anonymous ends.
std::optional<std::string> PathOf(int fd) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof path) || path[0] != '/') return std::nullopt;
    struct stat open {}, named {};
    const std::string name(path, static_cast<std::size_t>(n));
    if (::fstat(fd, &open) != 0 || ::stat(name.c_str(), &named) != 0 || open.st_dev != named.st_dev ||
        open.st_ino != named.st_ino)
        return std::nullopt;
    return name;
}

bool NamedByPath(const std::string& program) { return program.find('/') != std::string::npos; }

std::string Absolute(const std::string& name) {
    if (name.starts_with('/')) return name;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + name : name;
}

std::string CommandWord(std::string_view word) { return ShellWord(word); }

}  // namespace korvan::cli
