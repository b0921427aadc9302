// UTF-8 decoding of any bytes, in every version the processor runs, agreeing with the plain
// version on the units and on the offset of the first bad byte: on the fuzzer's bytes as they are,
// and on a text mostly of well-formed characters of every length made from them (so that the
// windows of the vector versions are taken, and their bad bytes are few and anywhere).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "codec/Utf8.hpp"
#include "tests/VersionsReport.hpp"
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

namespace {

// Each two bytes of `data` give one character's bytes: the top bits of the first choose its
// length, the rest its value; a code point of the surrogates is written as UTF-8 would write it
// (a bad sequence), and the longest kind, now and then, a raw byte.
std::string MostlyUtf8(const std::uint8_t* data, std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const unsigned value = (data[i] & 0x3Fu) << 8 | data[i + 1];
        switch (data[i] >> 6) {
            case 0: s += static_cast<char>(data[i + 1] & 0x7F); break;
            case 1: {
                const unsigned c = 0x80 + value % 0x780;
                s += static_cast<char>(0xC0 | c >> 6);
                s += static_cast<char>(0x80 | (c & 0x3F));
                break;
            }
            case 2: {
                const unsigned c = 0x800 + (value * 5u) % 0xF800;
                s += static_cast<char>(0xE0 | c >> 12);
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
                break;
            }
            default:
                if ((data[i] & 0x20) != 0) {
                    s += static_cast<char>(data[i + 1]);
                } else {
                    const unsigned c = 0x10000 + value * 61u;
                    s += static_cast<char>(0xF0 | c >> 18);
                    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    s += static_cast<char>(0x80 | (c & 0x3F));
                }
        }
    }
    return s;
}

void Check(const std::string& bytes) {
    static const auto versions = simd::Runnable(detail::Utf8Versions());
    static const bool reported = [] {
        testing_versions::Report("DecodeUtf8", detail::Utf8Versions());
        return true;
    }();
    (void)reported;
    // Exactly the room the caller promises, so that the sanitizer sees a write past it.
    std::vector<char16_t> plain(bytes.size()), other(bytes.size());
    std::size_t plainBad, otherBad;
    char16_t* plainEnd = detail::DecodeUtf8UnitsWith(versions.back().code, bytes, plain.data(), plainBad);
    for (const auto& v : versions) {
        char16_t* end = detail::DecodeUtf8UnitsWith(v.code, bytes, other.data(), otherBad);
        KORVAN_FUZZ_CHECK(otherBad == plainBad);
        KORVAN_FUZZ_CHECK(end - other.data() == plainEnd - plain.data());
        KORVAN_FUZZ_CHECK(std::equal(other.data(), end, plain.data()));
    }
    // The whole text, decoded in pieces, as the version chosen decodes it.
    Text whole;
    KORVAN_FUZZ_CHECK(DecodeUtf8(bytes, whole) == plainBad);
    if (plainBad == std::string_view::npos) KORVAN_FUZZ_CHECK(whole == Text(plain.data(), plainEnd));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(std::string(reinterpret_cast<const char*>(data), size));
    Check(MostlyUtf8(data, size));
    return 0;
}
