// The component's message words and word arithmetic written out as its rules read, for the digest's
// tests to check the fast digest against: signed 32-bit words, shifts done with mask and power
// tables, additions split so that no signed value overflows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <korvan/codepage/CodePage.hpp>
#include "tests/CodePageReference.hpp"

namespace korvan::reference {

using Word = std::int32_t;

inline constexpr Word kBit31 = std::numeric_limits<Word>::min();

// Entry k is 2^(k+1) - 1 and 2^k, for k = 0..30.
inline constexpr std::array<Word, 31> kLowMask = [] {
    std::array<Word, 31> t{};
    for (int k = 0; k < 31; ++k) t[static_cast<std::size_t>(k)] = static_cast<Word>((std::int64_t{1} << (k + 1)) - 1);
    return t;
}();
inline constexpr std::array<Word, 31> kPower = [] {
    std::array<Word, 31> t{};
    for (int k = 0; k < 31; ++k) t[static_cast<std::size_t>(k)] = Word{1} << k;
    return t;
}();

constexpr Word ShiftLeftWord(Word w, int n) {
    if (n == 0) return w;
    if (n == 31) return (w & 1) != 0 ? kBit31 : 0;
    const auto at = [](int k) { return static_cast<std::size_t>(k); };
    if ((w & kPower[at(31 - n)]) != 0) return ((w & kLowMask[at(30 - n)]) * kPower[at(n)]) | kBit31;
    return (w & kLowMask[at(31 - n)]) * kPower[at(n)];
}

constexpr Word ShiftRightWord(Word w, int n) {
    if (n == 0) return w;
    if (n == 31) return w < 0 ? 1 : 0;
    const auto at = [](int k) { return static_cast<std::size_t>(k); };
    Word r = (w & 0x7FFFFFFE) / kPower[at(n)];
    if (w < 0) r |= 0x40000000 / kPower[at(n - 1)];
    return r;
}

constexpr Word RotateLeftWord(Word w, int n) { return n == 0 ? w : ShiftLeftWord(w, n) | ShiftRightWord(w, 32 - n); }

constexpr Word AddWord(Word x, Word y) {
    const bool x30 = (x & 0x40000000) != 0, y30 = (y & 0x40000000) != 0;
    Word r = (x & 0x3FFFFFFF) + (y & 0x3FFFFFFF);
    if (x30 && y30)
        r ^= kBit31;
    else if (x30 || y30)
        r ^= (r & 0x40000000) != 0 ? static_cast<Word>(0xC0000000u) : 0x40000000;
    return r ^ (x & kBit31) ^ (y & kBit31);
}

// The message words of `text`, padding and length included: ((L + 8) / 64 + 1) * 16 of them. Each
// character's code is sign-extended and OR-ed in at its byte position.
inline std::vector<Word> BuildWordArray(TextView text, const CodePage& codePage) {
    const std::size_t L = text.size();
    std::vector<Word> words(((L + 8) / 64 + 1) * 16, 0);
    for (std::size_t i = 0; i < L; ++i)
        words[i / 4] |= ShiftLeftWord(Word{codepage::AnsiCodeOf(codePage, text[i])}, static_cast<int>(8 * (i % 4)));
    words[L / 4] |= ShiftLeftWord(0x80, static_cast<int>(8 * (L % 4)));
    const auto length = static_cast<Word>(static_cast<std::uint32_t>(L));
    words[words.size() - 2] = ShiftLeftWord(length, 3);
    words[words.size() - 1] = ShiftRightWord(length, 29);
    return words;
}

// The four bytes of `w`, least significant first, as eight upper-case hexadecimal digits.
inline Text WordHex(Word w) {
    Text out;
    for (int byte = 0; byte < 4; ++byte) {
        const Word v = ShiftRightWord(w, 8 * byte) & 0xFF;
        out += static_cast<char16_t>("0123456789ABCDEF"[v >> 4]);
        out += static_cast<char16_t>("0123456789ABCDEF"[v & 15]);
    }
    return out;
}

}  // namespace korvan::reference
