// Base64 of byte strings, and the text-level operations around it.
#include <array>
#include <cstdint>

#include "codec/basBase64.hpp"

namespace korvan::basBase64 {
namespace {

// The alphabet's ANSI bytes are the alphabet itself on every supported code page (all of them
// map ASCII to itself), so they are a constant here rather than converted on each call.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of each 12-bit value: one lookup per half group.
constexpr auto kPairs = [] {
    std::array<std::uint16_t, 4096> t{};
    for (unsigned v = 0; v < 4096; ++v)
        t[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[v >> 6]) |
                                          (static_cast<unsigned char>(kAlphabet[v & 63]) << 8));
    return t;
}();

// A byte's value is its position in the alphabet; a byte outside it has the value -1, which
// under the decoder's masks gives exactly the bits of 63.
constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(63);
    for (unsigned i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}();

inline void PutPair(char* out, unsigned v) {
    const std::uint16_t p = kPairs[v];
    out[0] = static_cast<char>(p & 0xFF);
    out[1] = static_cast<char>(p >> 8);
}

inline std::uint32_t Group(const unsigned char* in) {
    return (std::uint32_t{kValues[in[0]]} << 18) | (std::uint32_t{kValues[in[1]]} << 12) |
           (std::uint32_t{kValues[in[2]]} << 6) | kValues[in[3]];
}

}  // namespace

ByteString EncodeBytes(ByteView bytes) {
    const std::size_t n = bytes.size();
    if (n < 1) return {};
    ByteString out((n + 2) / 3 * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    const std::size_t full = n - n % 3;
    for (std::size_t i = 0; i < full; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        PutPair(o, v >> 12);
        PutPair(o + 2, v & 0xFFF);
    }
    if (n % 3 == 1) {
        PutPair(o, std::uint32_t{in[full]} << 4);
        o[2] = o[3] = '=';
    } else if (n % 3 == 2) {
        const std::uint32_t v = (std::uint32_t{in[full]} << 10) | (std::uint32_t{in[full + 1]} << 2);
        PutPair(o, v >> 6);
        o[2] = kAlphabet[v & 63];
        o[3] = '=';
    }
    return out;
}

ByteString DecodeBytes(ByteView base64) {
    const std::size_t n = base64.size();
    if (n < 1 || n % 4 != 0) return {};
    const auto* in = reinterpret_cast<const unsigned char*>(base64.data());
    // r: how many characters of the last group are read (0: the group is a full one). The test
    // of the byte before the last comes second and wins.
    std::size_t r = 0;
    if (in[n - 1] == '=') r = 3;
    if (in[n - 2] == '=') r = 2;
    const std::size_t full = r == 0 ? n : n - 4;
    ByteString out(full / 4 * 3 + (r == 0 ? 0 : r - 1), '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < full; i += 4, o += 3) {
        const std::uint32_t v = Group(in + i);
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
    }
    if (r > 0) {
        // The tail's first r characters, completed with "A", decode to r - 1 bytes.
        unsigned char tail[4] = {'A', 'A', 'A', 'A'};
        for (std::size_t k = 0; k < r; ++k) tail[k] = in[full + k];
        const std::uint32_t v = Group(tail);
        o[0] = static_cast<char>(v >> 16);
        if (r == 3) o[1] = static_cast<char>(v >> 8);
    }
    return out;
}

Text EncodeText(TextView text, const CodePage& codePage) noexcept {
    try {
        return AnsiBytesToText(EncodeBytes(TextToAnsiBytes(text, codePage)), codePage);
    } catch (...) {
        return {};
    }
}

Text DecodeText(TextView text, const CodePage& codePage) noexcept {
    try {
        return AnsiBytesToText(DecodeBytes(TextToAnsiBytes(text, codePage)), codePage);
    } catch (...) {
        return {};
    }
}

}  // namespace korvan::basBase64
