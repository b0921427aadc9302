// AnsiBytesToText of any bytes, and TextToAnsiBytes of any text, on every supported code page: the
// whole conversion is the conversions of its steps joined (a byte up to 127, or a byte above 127
// with its successor), and every step gives what the pairing rule allows.
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider in(data, size);
    const Text text = fuzz::TakeText(in);
    for (unsigned number : codepage::PortableNumbers()) {
        const CodePage& codePage = codepage::Portable(number);

        Text joined;
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t step = data[i] > 127 && i + 1 < bytes.size() ? 2 : 1;
            const Text part = basBase64::AnsiBytesToText(bytes.substr(i, step), codePage);
            if (data[i] <= 127) KORVAN_FUZZ_CHECK(part == Text(1, char16_t{data[i]}));
            // A pair is one character, or two when its first byte is no lead byte or its second is 0.
            KORVAN_FUZZ_CHECK(part.size() >= 1 && part.size() <= step);
            joined += part;
            i += step;
        }
        KORVAN_FUZZ_CHECK(basBase64::AnsiBytesToText(bytes, codePage) == joined);

        ByteString perCharacter;
        for (char16_t c : text) {
            const ByteString b = basBase64::TextToAnsiBytes(TextView(&c, 1), codePage);
            KORVAN_FUZZ_CHECK(b.size() == 1 || (b.size() == 2 && static_cast<unsigned char>(b[0]) > 127));
            perCharacter += b;
        }
        KORVAN_FUZZ_CHECK(basBase64::TextToAnsiBytes(text, codePage) == perCharacter);
    }
    return 0;
}
