#include "codec/Utf8.hpp"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace korvan {

char16_t* DecodeUtf8Units(std::string_view bytes, char16_t* out, std::size_t& bad) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    bad = std::string_view::npos;
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, most of most texts, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t eight;
            std::memcpy(&eight, b + i, sizeof eight);
            if ((eight & 0x8080808080808080u) != 0) break;
            for (std::size_t k = 0; k < 8; ++k) out[k] = static_cast<char16_t>(b[i + k]);
            out += 8;
            i += 8;
        }
        if (i == n) break;
        const unsigned c = b[i];
        if (c < 0x80) {
            *out++ = static_cast<char16_t>(c);
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp, min;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
        else { bad = i; return out; }
        if (n - i < len) { bad = i; return out; }
        for (std::size_t k = 1; k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) { bad = i; return out; }
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { bad = i; return out; }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::size_t DecodeUtf8(std::string_view bytes, Text& out) {
    out.clear();
    // Pieces of up to 1024 bytes, decoded into a small buffer and appended a buffer at a time;
    // a piece ends at the start of a character (Utf8PieceEnd), so the pieces decode as the whole.
    char16_t buffer[1024];
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view rest = bytes.substr(at);
        const std::size_t n = Utf8PieceEnd(rest, std::size(buffer));
        std::size_t bad;
        out.append(buffer, DecodeUtf8Units(rest.substr(0, n), buffer, bad));
        if (bad != std::string_view::npos) return at + bad;
        at += n;
    }
    return std::string_view::npos;
}

std::size_t Utf8PieceEnd(std::string_view bytes, std::size_t size) {
    if (bytes.size() <= size) return bytes.size();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t back = 0; back < 4; ++back)
        if ((b[size - back] & 0xC0) != 0x80) return size - back;
    return size;
}

bool AppendUtf8(TextView text, std::string& out) {
    const std::size_t start = out.size();
    // A leading run of ASCII, all of most results, is one byte per code unit.
    std::size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
    out.resize(start + ascii);
    char* const front = out.data() + start;
    for (std::size_t i = 0; i < ascii; ++i) front[i] = static_cast<char>(text[i]);
    // The rest is gathered in a small buffer (room for one more character at its end) and
    // appended a buffer at a time.
    char buffer[2048 + 4];
    std::size_t used = 0;
    for (std::size_t i = ascii; i < text.size(); ++i) {
        if (used >= 2048) {
            out.append(buffer, used);
            used = 0;
        }
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                out.resize(start);
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        char* o = buffer + used;
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        used = static_cast<std::size_t>(o - buffer);
    }
    out.append(buffer, used);
    return true;
}

}  // namespace korvan
