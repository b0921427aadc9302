// The tool on Windows, built with mingw-w64 against the C runtime (and Windows itself for a
// console alone): its wide entry point and file names, so that any file name reaches the tool,
// and its descriptors in binary mode, so that the bytes read and written are exactly those of the
// Linux tool.
#include "cli/Platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "codec/Utf8.hpp"

namespace {

// UTF-16 as the C runtime gives it to UTF-8, or nothing when it holds a lone surrogate.
std::optional<std::string> Utf8(std::wstring_view wide) {
    const korvan::Text text(wide.begin(), wide.end());
    std::string utf8;
    if (!korvan::AppendUtf8(text, utf8)) return std::nullopt;
    return utf8;
}

std::optional<std::wstring> Wide(const std::string& utf8) {
    korvan::Text text;
    if (korvan::DecodeUtf8(utf8, text) != std::string_view::npos) return std::nullopt;
    return std::wstring(text.begin(), text.end());
}

}  // namespace

// -municode: the C runtime passes the command line as Windows holds it, in UTF-16; main's would
// be in the ANSI code page, where a name outside it turns into question marks.
int wmain(int argc, wchar_t** wide) {
    // Text mode would write every LF as CRLF, and read CRLF as LF and a Ctrl-Z as the end.
    for (const int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> arg = Utf8(wide[i]);
        if (!arg) {
            std::fprintf(stderr, "korvan: argument %d holds a lone surrogate, which is not Unicode text\n", i);
            return 2;
        }
        args.push_back(std::move(*arg));
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return korvan::cli::Run(argc, argv.data());
}

namespace korvan::cli {

int OpenForReading(const std::string& name) {
    const std::optional<std::wstring> wide = Wide(name);
    if (!wide) {
        errno = EILSEQ;
        return -1;
    }
    const int fd = ::_wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // Windows does not open a folder as a file, and says "access denied": the message says what
    // the Linux tool's does.
    struct _stati64 info {};
    if (fd < 0 && errno == EACCES && ::_wstati64(wide->c_str(), &info) == 0 && (info.st_mode & _S_IFDIR) != 0)
        errno = EISDIR;
    return fd;
}

// A console shows bytes in its own code page, which is seldom UTF-8, so it is given the characters
// instead. Here alone the tool calls Windows itself: the C runtime of Windows XP (msvcrt.dll) has
// no way to write characters to a console, and none to tell a console from another device (NUL).
long long WriteOutput(const char* bytes, std::size_t size) {
    static const HANDLE console = [] {
        const HANDLE out = reinterpret_cast<HANDLE>(::_get_osfhandle(1));
        DWORD mode = 0;
        return out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) ? out : nullptr;
    }();
    // The tool writes whole results, so `bytes` never ends inside a character.
    korvan::Text text;
    if (console == nullptr || korvan::DecodeUtf8(std::string_view(bytes, size), text) != std::string_view::npos)
        return ::_write(1, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
    const std::wstring wide(text.begin(), text.end());
    for (std::size_t done = 0; done < wide.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1u << 14));
        if (!::WriteConsoleW(console, wide.data() + done, chunk, &n, nullptr) || n == 0) {
            errno = EIO;
            return -1;
        }
        done += n;
    }
    return static_cast<long long>(size);
}

// The C runtime cannot tell whether a pipe or a console holds input; a file never makes a read wait.
bool ReadMayWait(int fd) {
    struct _stati64 info {};
    return ::_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFREG) == 0;
}

// The C runtime does not give the name a descriptor was opened by.
std::optional<std::string> PathOf(int) { return std::nullopt; }

bool NamedByPath(const std::string& program) { return program.find_first_of("/\\:") != std::string::npos; }

std::string Absolute(const std::string& name) {
    const std::optional<std::wstring> wide = Wide(name);
    if (!wide) return name;
    const std::unique_ptr<wchar_t, decltype(&std::free)> full(::_wfullpath(nullptr, wide->c_str(), 0), &std::free);
    if (!full) return name;
    return Utf8(full.get()).value_or(name);
}

// In double quotes unless plain; a quote as \", and the backslashes just before a quote doubled,
// as the C runtime reads them back. (cmd.exe still expands %NAME% inside quotes.)
std::string CommandWord(std::string_view word) {
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@+=:,./-_\\";
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) return std::string(word);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '"') out.append(backslashes + 1, '\\');
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out += c;
    }
    return out.append(backslashes, '\\') + '"';
}

}  // namespace korvan::cli
