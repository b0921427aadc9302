// The Windows adapter: the host's own conversions on its ANSI code page.
#include <windows.h>

#include <stdexcept>

#include <korvan/codepage/CodePage.hpp>

namespace korvan::codepage {
namespace {

class WindowsCodePage final : public CodePage {
public:
    unsigned Number() const override { return GetACP(); }

    void AnsiCodes(TextView text, AnsiCode* codes) const override {
        for (char16_t c : text) {
            const WCHAR wide = c;
            unsigned char bytes[4];
            // One code unit at a time: each is a character of its own, surrogates included.
            const int n = WideCharToMultiByte(CP_ACP, 0, &wide, 1, reinterpret_cast<char*>(bytes),
                                              sizeof bytes, nullptr, nullptr);
            if (n == 1)
                *codes++ = bytes[0];
            else if (n == 2)
                *codes++ = static_cast<AnsiCode>((bytes[0] << 8) | bytes[1]);
            else
                throw std::runtime_error("WideCharToMultiByte failed");
        }
    }

    void AppendChars(const unsigned char* bytes, std::size_t count, Text& out) const override {
        WCHAR wide[2];
        const int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes),
                                          static_cast<int>(count), wide, 2);
        if (n <= 0) throw std::runtime_error("MultiByteToWideChar failed");
        out.append(reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(n));
    }
};

}  // namespace

const CodePage& Windows() {
    static const WindowsCodePage host;
    return host;
}

const CodePage& Host() { return Windows(); }

}  // namespace korvan::codepage
