// EnText, then DeText, of texts of ASCII and mapped double-byte characters: the text comes back
// unchanged, and EnText is OpenSSL's Base64 of the text's ANSI bytes.
#include <map>

#include <korvan/URL.hpp>
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

namespace {

// The code page's mapped double-byte characters: those whose AnsiCode is double-byte and whose
// two bytes give the character back.
const std::vector<char16_t>& DoubleByteCharacters(const CodePage& codePage) {
    static std::map<unsigned, std::vector<char16_t>> cache;
    auto [at, fresh] = cache.try_emplace(codePage.Number());
    if (fresh) {
        for (unsigned u = 0; u <= 0xFFFF; ++u) {
            const auto c = static_cast<char16_t>(u);
            const AnsiCode code = codepage::AnsiCodeOf(codePage, c);
            if (code >= 0) continue;
            const char pair[2] = {static_cast<char>(static_cast<std::uint16_t>(code) >> 8), static_cast<char>(code & 0xFF)};
            if (basBase64::AnsiBytesToText(ByteView(pair, 2), codePage) == Text(1, c)) at->second.push_back(c);
        }
    }
    return at->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const CodePage& codePage = fuzz::TakeCodePage(in);
    const auto& doubleByte = DoubleByteCharacters(codePage);
    // Read from the front: a byte below 128 is that ASCII character; a byte above picks, with the
    // next, a double-byte one.
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    Text text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 128 || doubleByte.empty() || i + 1 == bytes.size())
            text += static_cast<char16_t>(b & 127);
        else
            text += doubleByte[((b & 127u) << 8 | static_cast<unsigned char>(bytes[++i])) % doubleByte.size()];
    }
    const URL url(codePage);
    const Text base64 = url.EnText(text);
    const ByteString expected = fuzz::OpenSslBase64(basBase64::TextToAnsiBytes(text, codePage));
    KORVAN_FUZZ_CHECK(base64 == Text(expected.begin(), expected.end()));
    KORVAN_FUZZ_CHECK(url.DeText(base64) == text);
    return 0;
}
