#include "codepage/CodePage.hpp"

namespace korvan::codepage {

AnsiCode AnsiCodeOf(const CodePage& codePage, char16_t character) {
    AnsiCode code = 0;
    codePage.AnsiCodes(TextView(&character, 1), &code);
    return code;
}

}  // namespace korvan::codepage
