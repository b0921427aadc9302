#include <korvan/codepage/CodePage.hpp>

namespace korvan {

void CodePage::AppendCharsOfCodes(const AnsiCode* codes, std::size_t count, Text& out) const {
    for (std::size_t i = 0; i < count; ++i) {
        const auto code = static_cast<std::uint16_t>(codes[i]);
        // A byte below 0x80 is its ASCII character on every ANSI code page.
        if (code < 0x80) {
            out += static_cast<char16_t>(code);
            continue;
        }
        const unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        if (code <= 0xFF)
            AppendChars(bytes + 1, 1, out);
        else
            AppendChars(bytes, 2, out);
    }
}

}  // namespace korvan
