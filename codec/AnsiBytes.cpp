// Text <-> ANSI bytes, by the pairing rule of the component.
#include <array>
#include <bit>
#include <cstring>

#include "codec/basBase64.hpp"

namespace korvan::basBase64 {
namespace {
constexpr std::size_t kChunk = 1024;  // characters or codes per adapter call
}

ByteString TextToAnsiBytes(TextView text, const CodePage& codePage) {
    ByteString bytes;
    bytes.reserve(text.size());
    // Codes are asked for a chunk at a time: one adapter call per chunk, no allocation.
    std::array<AnsiCode, kChunk> codes;
    char chunkBytes[2 * kChunk];
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const TextView chunk = text.substr(at, kChunk);
        codePage.AnsiCodes(chunk, codes.data());
        // One or two bytes per code without a branch: two bytes are stored each time, the high
        // byte first when there is one, and the pointer moves by one or two.
        char* o = chunkBytes;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const unsigned code = static_cast<std::uint16_t>(codes[i]);  // negative codes + 65536
            const unsigned shift = 8 * (code > 255);
            const unsigned first = (code >> shift) & 0xFF, second = code & 0xFF;
            if constexpr (std::endian::native == std::endian::little) {
                const auto both = static_cast<std::uint16_t>(first | (second << 8));
                std::memcpy(o, &both, 2);
            } else {
                o[0] = static_cast<char>(first);
                o[1] = static_cast<char>(second);
            }
            o += 1 + shift / 8;
        }
        bytes.append(chunkBytes, o);
    }
    return bytes;
}

Text AnsiBytesToText(ByteView bytes, const CodePage& codePage) {
    Text text;
    text.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::array<AnsiCode, kChunk> codes;
    for (std::size_t i = 0; i < n;) {
        std::size_t k = 0;
        for (; k < kChunk && i < n; ++k) {
            // The pair test is the byte's value alone; the last byte has no partner.
            if (b[i] > 127 && i + 1 < n) {
                codes[k] = static_cast<AnsiCode>((b[i] << 8) | b[i + 1]);
                i += 2;
            } else {
                codes[k] = b[i];
                i += 1;
            }
        }
        codePage.AppendCharsOfCodes(codes.data(), k, text);
    }
    return text;
}

}  // namespace korvan::basBase64
