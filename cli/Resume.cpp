#include "cli/Resume.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "cli/Quote.hpp"

namespace korvan::cli {

namespace {

// The name the shell would open `fd` by: its path, when it still names that very file (not one
// renamed, deleted or put in its place since); nothing for a pipe, a socket or a terminal's
// anonymous ends.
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

// `name` as it reads from any working directory.
std::string Absolute(const std::string& name) {
    if (name.starts_with('/')) return name;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + name : name;
}

}  // namespace

Resume::Resume(const Options& options, const char* program) {
    // A program found on PATH is found again; one given by its path keeps to that file.
    const std::string name = program;
    program_ = ShellWord(name.find('/') == std::string::npos ? name : Absolute(name));

    const char* names[] = {"entext", "detext", "getpass", "version"};
    std::string& o = options_;
    // The code page by its number: a run resumed from another shell, without the variable that
    // chose it, must not compute the rest on another.
    o += " -c " + std::to_string(options.codePage->Number());
    if (options.terminator == '\0') o += " -z";
    if (options.crlf) o += " --crlf";
    if (options.strict) o += " --strict";
    if (options.jobsGiven) o += " -j " + std::to_string(options.jobs);
    for (const std::string& file : options.files) o += " -f " + (file == "-" ? file : ShellWord(Absolute(file)));
    o += std::string(" ") + names[static_cast<int>(options.command)];
    if (!options.texts.empty()) o += " --";
    for (const std::string_view text : options.texts) o += " " + ShellWord(text);

    readsInput_ = options.texts.empty() &&
                  (options.files.empty() || std::find(options.files.begin(), options.files.end(), "-") !=
                                                options.files.end());
    struct stat info {};
    // Standard input can be named again only as a file read from its start.
    if (readsInput_ && ::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
        ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0)
        input_ = PathOf(STDIN_FILENO).value_or("");
}

std::string Resume::Words(unsigned long long done, bool partial) const {
    std::string command = program_;
    if (done > 0) command += " --skip " + std::to_string(done);
    command += options_;
    if (!input_.empty()) command += " < " + ShellWord(input_);
    const std::optional<std::string> output = PathOf(STDOUT_FILENO);
    if (output) command += " >> " + ShellWord(*output);

    std::string words = partial ? "; cut that part off, then run" : "; to go on, run";
    const bool sameInput = readsInput_ && input_.empty();
    if (sameInput || !output) {
        words += " this";
        if (sameInput) words += " with the same standard input";
        if (!output) words += sameInput ? " and its output" : " with its output";
        if (!output) words += " appended to the same output";
    }
    return words + ": " + command;
}

}  // namespace korvan::cli
