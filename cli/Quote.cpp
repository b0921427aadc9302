#include "cli/Quote.hpp"

#include <algorithm>
#include <utility>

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

// Whether the character of `length` bytes that begins `bytes` is shown as an escape: a control
// character (C0, DEL, C1) or, with `length` 0, a byte that begins no UTF-8 character.
bool Control(std::string_view bytes, std::size_t length) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    return length == 0 || byte < 0x20 || byte == 0x7F || (byte == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0);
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
        if (Control(bytes, length)) {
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

std::string ShellWord(std::string_view word) {
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./-_";
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) return std::string(word);
    // Runs of printable characters in '...', each control character in $'...' beside them.
    std::string out;
    bool open = false;
    if (word.empty()) out = "''";
    while (!word.empty()) {
        const std::size_t length = CharacterLength(word);
        const std::size_t take = std::max<std::size_t>(length, 1);
        if (Control(word, length)) {
            if (std::exchange(open, false)) out += '\'';
            out += "$'";
            for (std::size_t k = 0; k < take; ++k) Escape(static_cast<unsigned char>(word[k]), out);
            out += '\'';
        } else if (word[0] == '\'') {
            if (std::exchange(open, false)) out += '\'';
            out += "\\'";
        } else {
            if (!std::exchange(open, true)) out += '\'';
            out.append(word.substr(0, length));
        }
        word.remove_prefix(take);
    }
    if (open) out += '\'';
    return out;
}

}  // namespace korvan::cli
