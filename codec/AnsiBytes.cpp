// Text <-> ANSI bytes, by the pairing rule of the component.
#include <array>

#include "codec/basBase64.hpp"

namespace korvan::basBase64 {

ByteString TextToAnsiBytes(TextView text, const CodePage& codePage) {
    ByteString bytes;
    bytes.reserve(text.size());
    // Codes are asked for a chunk at a time: one adapter call per chunk, no allocation.
    std::array<AnsiCode, 1024> codes;
    for (std::size_t at = 0; at < text.size(); at += codes.size()) {
        const TextView chunk = text.substr(at, codes.size());
        codePage.AnsiCodes(chunk, codes.data());
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const unsigned code = static_cast<std::uint16_t>(codes[i]);  // negative codes + 65536
            if (code > 255) bytes += static_cast<char>(code >> 8);
            bytes += static_cast<char>(code & 0xFF);
        }
    }
    return bytes;
}

Text AnsiBytesToText(ByteView bytes, const CodePage& codePage) {
    Text text;
    text.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        if (b[i] <= 127) {
            text += static_cast<char16_t>(b[i]);
            ++i;
        } else {
            // The pair test is the byte's value alone; the last byte has no partner.
            const std::size_t count = i + 1 < n ? 2 : 1;
            codePage.AppendChars(b + i, count, text);
            i += count;
        }
    }
    return text;
}

}  // namespace korvan::basBase64
