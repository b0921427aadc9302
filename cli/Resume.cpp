#include "cli/Resume.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "cli/Platform.hpp"
#include "cli/Quote.hpp"

namespace korvan::cli {

Resume::Resume(const Options& options, const char* program) {
    // A program found on PATH is found again; one given by its path keeps to that file.
    const std::string name = program;
    program_ = CommandWord(NamedByPath(name) ? Absolute(name) : name);

    const char* names[] = {"entext", "detext", "getpass", "version"};
    std::string& o = options_;
    // The code page by its number: a run resumed from another shell, without the variable that
    // chose it, must not compute the rest on another.
    o += " -c " + std::to_string(options.codePage->Number());
    if (options.terminator == '\0') o += " -z";
    if (options.crlf) o += " --crlf";
    if (options.strict) o += " --strict";
    if (options.jobsGiven) o += " -j " + std::to_string(options.jobs);
    for (const std::string& file : options.files) o += " -f " + (file == "-" ? file : CommandWord(Absolute(file)));
    o += std::string(" ") + names[static_cast<int>(options.command)];
    if (!options.texts.empty()) o += " --";
    for (const std::string_view text : options.texts) o += " " + CommandWord(text);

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
    if (!input_.empty()) command += " < " + CommandWord(input_);
    const std::optional<std::string> output = PathOf(STDOUT_FILENO);
    if (output) command += " >> " + CommandWord(*output);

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
