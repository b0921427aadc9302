// UTF-8 on the side of the tool and the C ABI, UTF-16 texts on the component's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage/CodePage.hpp"

namespace korvan {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) into `out`,
// replacing its contents. Returns the offset of the first bad byte, or npos when all is valid.
std::size_t DecodeUtf8(std::string_view bytes, Text& out);

// Appends the UTF-8 of `text` to `out`. Returns false, leaving `out` as it was, when the text
// holds a lone surrogate, which UTF-8 cannot carry.
bool AppendUtf8(TextView text, std::string& out);

}  // namespace korvan
