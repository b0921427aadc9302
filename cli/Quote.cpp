#include "cli/Quote.hpp"

#include <algorithm>

#include "codec/Utf8.hpp"

namespace korvan::cli {

namespace {

// The length of the UTF-8 character that begins `bytes`, or 0 when none does.
std::size_t CharacterLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > bytes.size()) return 0;
    Text text;
    return DecodeUtf8(bytes.substr(0, length), text) == std::string_view::npos ? length : 0;
}

void Escape(unsigned char byte, std::string& out) {
    constexpr char kHex[] = "0123456789ABCDEF";
    switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
}

}  // namespace

std::string Quote(std::string_view bytes) {
    std::string out = "'";
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes[0]);
        const std::size_t length = CharacterLength(bytes);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        const bool control = length == 0 || byte < 0x20 || byte == 0x7F ||
                             (byte == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0);
        if (control) {
            for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k)
                Escape(static_cast<unsigned char>(bytes[k]), out);
            bytes.remove_prefix(std::max<std::size_t>(length, 1));
            continue;
        }
        if (byte == '\'' || byte == '\\') out += '\\';
        out.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out + "'";
}

}  // namespace korvan::cli
