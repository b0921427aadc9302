// What the fuzz targets share: turning the fuzzer's bytes into code pages and texts, the reference
// results they are checked against, and the way a mismatch stops the run.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/basBase64.hpp"
#include "codepage/CodePage.hpp"

// A failed check aborts: libFuzzer reports it like a crash and keeps the input as an artifact.
#define KORVAN_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: mismatch: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                             \
        }                                                                                             \
    } while (0)

namespace korvan::fuzz {

// One of the supported code pages, chosen by the next byte.
inline const CodePage& TakeCodePage(FuzzedDataProvider& in) {
    static const std::vector<unsigned> numbers = codepage::PortableNumbers();
    return codepage::Portable(numbers[in.ConsumeIntegralInRange<std::size_t>(0, numbers.size() - 1)]);
}

// A text of the remaining bytes, read from the front: a byte below 0xF0 is the character of that
// value, so that ASCII, Base64 and Latin-1 come often; 0xF0 and above takes the next two bytes,
// high byte first, as any code unit at all (lone surrogates and NUL included).
inline Text TakeText(FuzzedDataProvider& in) {
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    Text text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0xF0 || i + 2 >= bytes.size()) {
            text += char16_t{b};
        } else {
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]));
            i += 2;
        }
    }
    return text;
}

// The bytes of `text` when every character of it is a single-byte one, which is then exactly the
// message MD5 digests; false when a character is double-byte.
inline bool SingleByteMessage(TextView text, const CodePage& codePage, std::string& message) {
    message.clear();
    for (char16_t c : text) {
        const AnsiCode code = codepage::AnsiCodeOf(codePage, c);
        if (code < 0) return false;
        message += static_cast<char>(code);
    }
    return true;
}

// OpenSSL's MD5 of `bytes` as 32 hexadecimal digits.
inline std::string OpenSslMd5Hex(const std::string& bytes, bool upper) {
    unsigned char d[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    for (unsigned char v : d) {
        hex += digits[v >> 4];
        hex += digits[v & 15];
    }
    return hex;
}

// OpenSSL's Base64 of `bytes`.
inline ByteString OpenSslBase64(ByteView bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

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

}  // namespace korvan::fuzz
