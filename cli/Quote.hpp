// What the tool's messages echo of their input, made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace korvan::cli {

// `bytes` in single quotes, as coreutils quotes a name: printable UTF-8 stays as it is; a quote
// or a backslash gets a backslash; a control character (C0, DEL, C1) and a byte that is not part
// of a UTF-8 character become \n, \r, \t or \xHH, so that no escape sequence reaches a terminal.
std::string Quote(std::string_view bytes);

// `word` as one word of a command line that bash and zsh read back as exactly those bytes, for a
// command the user is told to run: bare when it holds only characters no shell treats specially,
// else in single quotes, with a control character or a byte that is not part of a UTF-8 character
// as $'\n' or $'\xHH' (as `ls --quoting-style=shell-escape` writes it), so that the message stays
// one line and no escape sequence reaches a terminal.
std::string ShellWord(std::string_view word);

}  // namespace korvan::cli
