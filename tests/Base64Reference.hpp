// The component's Base64 decoding written out as its rule reads, for the decoder's tests and fuzz
// targets to check the fast one against.
#pragma once

#include <cstdint>
#include <string>

#include <korvan/codepage/CodePage.hpp>

namespace korvan::reference {

// The component's Base64 decoding, step by step in the signed arithmetic of its rules: the byte's
// 1-based position in the alphabet minus one, -1 for any byte outside it.
inline ByteString ReferenceDecode(ByteView s) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto n = static_cast<std::int64_t>(s.size());
    std::int64_t r = n % 4;
    if (r > 0 || n < 1) return {};
    if (s[static_cast<std::size_t>(n - 1)] == '=') r = 3;
    if (s[static_cast<std::size_t>(n - 2)] == '=') r = 2;
    const std::int64_t full = r == 0 ? n : n - 4;
    const auto value = [&](char c) -> std::int32_t {
        const auto at = alphabet.find(c);
        return at == std::string::npos ? -1 : static_cast<std::int32_t>(at);
    };
    const auto group = [&](const char* g, ByteString& out) {
        const std::int32_t w = value(g[0]), x = value(g[1]), y = value(g[2]), z = value(g[3]);
        out += static_cast<char>(((w * 4) & 255) | ((x & 48) / 16));
        out += static_cast<char>(((x * 16) & 255) | ((y & 60) / 4));
        out += static_cast<char>((((y & 3) * 64) & 255) | (z & 63));
    };
    ByteString out;
    for (std::int64_t i = 0; i < full; i += 4) group(s.data() + i, out);
    if (r > 0) {
        std::string tail(s.substr(static_cast<std::size_t>(full), static_cast<std::size_t>(r)));
        tail.append(static_cast<std::size_t>(4 - r), 'A');
        ByteString last;
        group(tail.data(), last);
        out += last.substr(0, static_cast<std::size_t>(r - 1));
    }
    return out;
}

}  // namespace korvan::reference
