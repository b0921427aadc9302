// The table-driven adapter: the Windows conversions reproduced from the best-fit tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codepage/CodePage.hpp"
#include "codepage/PortableTable.hpp"

namespace korvan::codepage {
namespace {

using detail::PortableTable;

class PortableCodePage final : public CodePage {
public:
    explicit PortableCodePage(const PortableTable& table) : t_(table), asciiIsItself_(AsciiIsItself(table)) {}

    unsigned Number() const override { return t_.number; }

    void AnsiCodes(TextView text, AnsiCode* codes) const override {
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
                    for (std::size_t k = 0; k < kRun; ++k) codes[k] = Lookup(c[k]);
                }
            }
        }
        for (; n > 0; --n) *codes++ = Lookup(*c++);
    }

    void AppendChars(const unsigned char* bytes, std::size_t count, Text& out) const override {
        const unsigned first = bytes[0];
        if (const unsigned block = t_.lead[first]) {
            if (count < 2) {
                out += t_.unicodeDefault;
            } else if (bytes[1] == 0) {
                out += t_.unicodeDefault;
                out += u'\0';
            } else {
                out += t_.pairs[(block - 1) * 256 + bytes[1]];
            }
            return;
        }
        out += t_.single[first];
        if (count > 1) AppendChars(bytes + 1, 1, out);
    }

private:
    AnsiCode Lookup(char16_t c) const {
        return static_cast<AnsiCode>(t_.wcPages[(t_.wcIndex[c >> 8] << 8) | (c & 0xFF)]);
    }

    static bool AsciiIsItself(const PortableTable& t) {
        for (unsigned c = 0; c < 0x80; ++c)
            if (t.wcPages[(t.wcIndex[0] << 8) | c] != c) return false;
        return true;
    }

    const PortableTable& t_;
    bool asciiIsItself_;  // every code unit below 0x80 has itself as its code
};

const PortableCodePage* Find(unsigned number) {
    // Built on first use; the tables themselves are constant data.
    static const std::vector<PortableCodePage> all = [] {
        std::vector<PortableCodePage> v;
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
    throw std::invalid_argument("unknown code page " + std::to_string(number));
}

std::vector<unsigned> PortableNumbers() {
    std::vector<unsigned> numbers;
    for (std::size_t i = 0; i < detail::kPortableTableCount; ++i)
        numbers.push_back(detail::kPortableTables[i].number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

#ifndef _WIN32
const CodePage& Host() {
    const char* setting = std::getenv("KORVAN_CODEPAGE");
    if (setting == nullptr || *setting == '\0') return Portable(kDefaultNumber);
    char* end = nullptr;
    unsigned long number = std::strtoul(setting, &end, 10);
    if (*end != '\0' || number > 65535 || *setting < '0' || *setting > '9')
        throw std::invalid_argument(std::string("KORVAN_CODEPAGE is not a code page number: ") + setting);
    return Portable(static_cast<unsigned>(number));
}
#endif

}  // namespace korvan::codepage
