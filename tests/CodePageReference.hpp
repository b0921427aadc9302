// The code of one character, as the tests and fuzz targets take it apart from the bulk AnsiCodes.
#pragma once

#include <korvan/codepage/CodePage.hpp>

namespace korvan::codepage {

inline AnsiCode AnsiCodeOf(const CodePage& codePage, char16_t character) {
    AnsiCode code = 0;
    codePage.AnsiCodes(TextView(&character, 1), &code);
    return code;
}

}  // namespace korvan::codepage
