// Md5Hex of texts of single-byte characters, on any code page, against OpenSSL's MD5 of their
// bytes; every other form gives the empty text.
#include <korvan/digest/basMD5.hpp>
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const CodePage& codePage = fuzz::TakeCodePage(in);
    const int otherForm = in.ConsumeIntegral<std::int8_t>();
    Text text;
    for (char16_t c : fuzz::TakeText(in))
        if (codepage::AnsiCodeOf(codePage, c) >= 0) text += c;  // the double-byte ones are left out
    std::string message;
    KORVAN_FUZZ_CHECK(fuzz::SingleByteMessage(text, codePage, message));
    const std::string upper = fuzz::OpenSslMd5Hex(message, true), lower = fuzz::OpenSslMd5Hex(message, false);
    KORVAN_FUZZ_CHECK(basMD5::Md5Hex(text, 32, codePage) == Text(upper.begin(), upper.end()));
    KORVAN_FUZZ_CHECK(basMD5::Md5Hex(text, 16, codePage) == Text(lower.begin() + 8, lower.begin() + 24));
    if (otherForm != 16 && otherForm != 32) KORVAN_FUZZ_CHECK(basMD5::Md5Hex(text, otherForm, codePage).empty());
    return 0;
}
