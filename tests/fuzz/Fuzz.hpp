// What the fuzz targets share: turning the fuzzer's bytes into code pages and texts, the reference
// results they are checked against, and the way a mismatch stops the run.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <korvan/codec/basBase64.hpp>
#include <korvan/codepage/CodePage.hpp>
#include "tests/Base64Reference.hpp"
#include "tests/CodePageReference.hpp"
#include "tests/OpenSslPeer.hpp"

// A failed check aborts: libFuzzer reports it like a crash and keeps the input as an artifact.
#define KORVAN_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: mismatch: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                             \
        }                                                                                             \
    } while (0)

namespace korvan::fuzz {

using peer::OpenSslBase64;
using peer::OpenSslGetPass;
using peer::OpenSslMd5Hex;
using reference::ReferenceDecode;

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

}  // namespace korvan::fuzz
