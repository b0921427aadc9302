// The table-driven adapter: the Windows conversions reproduced from the best-fit tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <korvan/codepage/CodePage.hpp>
#include "codepage/PortableTable.hpp"

namespace korvan::codepage {
namespace {

using detail::PortableTable;

class PortableCodePage final : public CodePage {
public:
    explicit PortableCodePage(const PortableTable& table) : t_(table), asciiIsItself_(AsciiIsItselfIn(table)) {}

    unsigned Number() const override { return t_.number; }

    void AnsiCodes(TextView text, AnsiCode* codes) const override {
        const AnsiCode* table = CodeTable();
        const char16_t* c = text.data();
        std::size_t n = text.size();
        if (asciiIsItself_) {
            // Runs of ASCII, the bulk of most texts, pass through 32 code units at a time.
            constexpr std::size_t kRun = 32;
            for (; n >= kRun; n -= kRun, c += kRun, codes += kRun) {
                std::uint64_t any = 0;
                for (std::size_t k = 0; k < kRun; k += 4) {
                    std::uint64_t four;
                    std::memcpy(&four, c + k, sizeof four);
                    any |= four;
                }
                if ((any & 0xFF80FF80FF80FF80u) == 0) {
                    std::memcpy(codes, c, kRun * sizeof *c);
                } else {
                    for (std::size_t k = 0; k < kRun; ++k) codes[k] = table[c[k]];
                }
            }
        }
        for (; n > 0; --n) *codes++ = table[*c++];
    }

    void AppendChars(const unsigned char* bytes, std::size_t count, Text& out) const override {
        char16_t chars[4];
        char16_t* end = chars;
        if (count < 2) {
            end = PutRare(bytes[0], end);
        } else if (bytes[0] > 127) {
            end = PutRare((unsigned{bytes[0]} << 8) | bytes[1], end);
        } else {
            end = PutRare(bytes[0], end);
            end = PutRare(bytes[1], end);
        }
        out.append(chars, end);
    }

    void AppendCharsOfCodes(const AnsiCode* codes, std::size_t count, Text& out) const override {
        constexpr std::size_t kRun = 512;
        char16_t chars[2 * kRun];  // a code gives at most two characters
        const char16_t* const one = CharTable();
        for (std::size_t at = 0; at < count; at += kRun) {
            const std::size_t n = std::min(kRun, count - at);
            // One lookup per code and no branch; a run holding a code of two characters, or none
            // that is possible, is done again the long way.
#pragma GCC unroll 4
            for (std::size_t i = 0; i < n; ++i) chars[i] = one[static_cast<std::uint16_t>(codes[at + i])];
            const bool rare = Holds(chars, n, kNotOneChar);
            char16_t* o = chars + n;
            if (rare) {
                o = chars;
                for (std::size_t i = 0; i < n; ++i) o = PutRare(static_cast<std::uint16_t>(codes[at + i]), o);
            }
            out.append(chars, o);
        }
    }

    bool AsciiIsItself() const override { return asciiIsItself_; }

    // Built on first use, as ByteTable; the characters are CharTable's.
    const PairTables* CharTables() const override {
        std::call_once(pairsOnce_, [this] {
            bool anyLead = false, asciiAlone = true;
            for (unsigned b = 0; b < 256; ++b) anyLead |= t_.lead[b] != 0;
            for (unsigned b = 0; b < 0x80; ++b) asciiAlone &= t_.lead[b] == 0 && t_.single[b] == b;
            if (!anyLead || !asciiAlone) return;
            pairs_ = std::make_unique<PairTables>();
            pairs_->chars = CharTable();
            for (unsigned b = 0; b < 256; ++b) pairs_->lead[b] = t_.lead[b] != 0 ? 1 : 0;
        });
        return pairs_.get();
    }

    // The tables, this, CodeTable and CharTable, are built on first use from the compact ones, for
    // the code pages a process uses: 256, 128 and 128 KiB.
    const std::uint32_t* ByteTable() const override {
        std::call_once(bytesOnce_, [this] {
            bytes_ = std::make_unique<std::uint32_t[]>(65536);
            for (unsigned c = 0; c < 65536; ++c)
                bytes_[c] = PackBytes(static_cast<AnsiCode>(t_.wcPages[(unsigned{t_.wcIndex[c >> 8]} << 8) | (c & 0xFF)]));
        });
        return bytes_.get();
    }

private:
    // By code unit, its AnsiCode: one load a unit, where unpacking ByteTable's entry took three
    // times as long (AnsiCodes feeds the digest, GetPass's bulk).
    const AnsiCode* CodeTable() const {
        std::call_once(codesOnce_, [this] {
            const std::uint32_t* bytes = ByteTable();
            codes_ = std::make_unique<AnsiCode[]>(65536);
            for (unsigned c = 0; c < 65536; ++c) codes_[c] = UnpackBytes(bytes[c]);
        });
        return codes_.get();
    }

    // No code page gives U+FFFF for a byte or a pair: it stands in CharTable for a code that does
    // not give exactly one character.
    static constexpr char16_t kNotOneChar = 0xFFFF;

    // By a code's 16 bits, the one character AppendCharsOfCodes gives for it, or kNotOneChar
    // where it gives two characters or the code cannot occur.
    const char16_t* CharTable() const {
        std::call_once(charsOnce_, [this] {
            chars_ = std::make_unique<char16_t[]>(65536);
            for (unsigned code = 0; code < 65536; ++code) {
                char16_t chars[4];
                const bool possible = code < 0x100 || code >= 0x8000;
                chars_[code] = possible && PutRare(code, chars) == chars + 1 ? chars[0] : kNotOneChar;
            }
        });
        return chars_.get();
    }

    static bool AsciiIsItselfIn(const PortableTable& t) {
        for (unsigned c = 0; c < 0x80; ++c)
            if (t.wcPages[(unsigned{t.wcIndex[0]} << 8) | c] != c) return false;
        return true;
    }

    // Whether `c` is among the `n` characters at `chars`; eight at a time where SSE2 is there.
    static bool Holds(const char16_t* chars, std::size_t n, char16_t c) {
        std::size_t i = 0;
        bool found = false;
#if defined(__SSE2__)
        const __m128i want = _mm_set1_epi16(static_cast<short>(c));
        __m128i any = _mm_setzero_si128();
        for (; i + 8 <= n; i += 8)
            any = _mm_or_si128(any, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i)), want));
        found = _mm_movemask_epi8(any) != 0;
#endif
        for (; i < n; ++i) found |= chars[i] == c;
        return found;
    }

    // The characters of any code, by the rules of AppendChars.
    char16_t* PutRare(unsigned code, char16_t* o) const {
        if (code <= 0xFF) {
            // One byte: a lead byte with nothing after it gives the default character.
            *o++ = t_.lead[code] ? t_.unicodeDefault : t_.single[code];
            return o;
        }
        const unsigned first = code >> 8, second = code & 0xFF;
        if (const unsigned block = t_.lead[first]) {
            if (second == 0) {
                *o++ = t_.unicodeDefault;
                *o++ = u'\0';
            } else {
                *o++ = t_.pairs[(block - 1) * 256 + second];
            }
            return o;
        }
        // No lead byte: two characters of their own.
        *o++ = t_.single[first];
        return PutRare(second, o);
    }

    const PortableTable& t_;
    mutable std::once_flag bytesOnce_, codesOnce_, charsOnce_, pairsOnce_;
    mutable std::unique_ptr<std::uint32_t[]> bytes_;
    mutable std::unique_ptr<AnsiCode[]> codes_;
    mutable std::unique_ptr<char16_t[]> chars_;
    mutable std::unique_ptr<PairTables> pairs_;  // none for a code page of single bytes
    bool asciiIsItself_;  // every code unit below 0x80 has itself as its code
};

const PortableCodePage* Find(unsigned number) {
    // Built on first use; the tables themselves are constant data.
    static const std::deque<PortableCodePage> all = [] {
        std::deque<PortableCodePage> v;  // stays in place: an adapter is neither copied nor moved
        for (std::size_t i = 0; i < detail::kPortableTableCount; ++i)
            v.emplace_back(detail::kPortableTables[i]);
        return v;
    }();
    for (const auto& cp : all)
        if (cp.Number() == number) return &cp;
    return nullptr;
}

}  // namespace

const CodePage& Portable(unsigned number) {
    if (const auto* cp = Find(number)) return *cp;
    throw std::invalid_argument(UnsupportedText(std::to_string(number)));
}

std::vector<unsigned> PortableNumbers() {
    std::vector<unsigned> numbers;
    for (std::size_t i = 0; i < detail::kPortableTableCount; ++i)
        numbers.push_back(detail::kPortableTables[i].number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string PortableNumbersText() {
    // Runs of consecutive numbers, three or longer, are written as a range.
    const std::vector<unsigned> numbers = PortableNumbers();
    std::vector<std::string> parts;
    for (std::size_t i = 0, j; i < numbers.size(); i = j) {
        for (j = i + 1; j < numbers.size() && numbers[j] == numbers[j - 1] + 1;) ++j;
        if (j - i >= 3) {
            parts.push_back(std::to_string(numbers[i]) + " to " + std::to_string(numbers[j - 1]));
        } else {
            for (std::size_t k = i; k < j; ++k) parts.push_back(std::to_string(numbers[k]));
        }
    }
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}

namespace {

// What every refusal of a code page ends with.
std::string Supported() { return "the supported code pages are " + PortableNumbersText(); }

}  // namespace

std::string UnsupportedText(std::string_view number) {
    return "code page " + std::string(number) + " is not supported; " + Supported();
}

const CodePage& Portable(std::string_view setting, std::string_view origin) {
    unsigned long number = 0;
    bool digits = !setting.empty() && setting.size() <= 5;
    for (const char c : setting) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || number > 65535)
        throw std::invalid_argument(std::string(origin) + ": not a code page number; " + Supported());
    try {
        return Portable(static_cast<unsigned>(number));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string(origin) + ": " + e.what());
    }
}

const CodePage& Default(const char* setting) {
    if (setting == nullptr || *setting == '\0') return Portable(kDefaultNumber);
    return Portable(setting, "the variable KORVAN_CODEPAGE");
}

namespace {

// The process default, or why there is none. getenv is read once: a host may write its
// environment at any time (Node's process.env, Python's os.environ), and getenv racing a setenv
// on another thread may read freed memory, so no later call, on whatever thread, reads it again.
struct Resolved {
    const CodePage* page = nullptr;
    std::string error;
};

const Resolved& Resolve() {
    static const Resolved resolved = [] {
        Resolved r;
        try {
            r.page = &Default(std::getenv("KORVAN_CODEPAGE"));
        } catch (const std::invalid_argument& e) {
            r.error = e.what();
        }
        return r;
    }();
    return resolved;
}

}  // namespace

const CodePage& Host() {
    const Resolved& r = Resolve();
    if (r.page == nullptr) throw std::invalid_argument(r.error);
    return *r.page;
}

const char* HostError() {
    const Resolved& r = Resolve();
    return r.page == nullptr ? r.error.c_str() : nullptr;
}

}  // namespace korvan::codepage
