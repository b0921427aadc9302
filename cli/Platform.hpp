// What the tool asks of its operating system where POSIX and Windows differ: the entry point and
// the form of its arguments, opening a named file, whether input is waiting, and the names a
// resume command gives. Posix.cpp and Windows.cpp each define all of it; the rest of the tool is
// the same code on both, so that both give the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::cli {

// The tool, with its arguments in UTF-8 (main.cpp). Each platform's entry point calls it once it
// has the arguments in that form and standard input and output reading and writing bytes as they
// are.
int Run(int argc, char** argv);

// Opens the file `name` (UTF-8) for reading its bytes: a descriptor, or -1 with errno set.
int OpenForReading(const std::string& name);

// Writes up to `size` bytes of UTF-8 to standard output, as ::write does: the count written, or
// -1 with errno set. Bytes as they are, except on a Windows console, which is given the characters.
long long WriteOutput(const char* bytes, std::size_t size);

// Whether a read of `fd` could wait now, for input not yet written: the tool then computes what
// it holds first, so that a program that writes one line and waits gets its answer.
bool ReadMayWait(int fd);

// The path `fd` was opened by, when it still names that very file; nothing where it cannot be
// known (a pipe, a terminal, or a system that does not say).
std::optional<std::string> PathOf(int fd);

// Whether `program`, as the tool was started by, names its file by a path rather than by a name
// looked up on PATH.
bool NamedByPath(const std::string& program);

// `name` as it reads from any working directory.
std::string Absolute(const std::string& name);

// `word` as one word of a command the user types into the system's shell: a POSIX shell's
// (ShellWord), or on Windows cmd.exe's, as the C runtime splits a command line.
std::string CommandWord(std::string_view word);

}  // namespace korvan::cli
