// What the tool's messages echo of their input, made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace korvan::cli {

// `bytes` in single quotes, as coreutils quotes a name: printable UTF-8 stays as it is; a quote
// or a backslash gets a backslash; a control character (C0, DEL, C1) and a byte that is not part
// of a UTF-8 character become \n, \r, \t or \xHH, so that no escape sequence reaches a terminal.
std::string Quote(std::string_view bytes);

}  // namespace korvan::cli
