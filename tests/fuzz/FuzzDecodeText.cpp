// DecodeText of any text on any code page: the text's ANSI bytes decoded by the rules taken
// literally, and the text of those bytes.
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const CodePage& codePage = fuzz::TakeCodePage(in);
    const Text text = fuzz::TakeText(in);
    const ByteString bytes = basBase64::TextToAnsiBytes(text, codePage);
    const Text expected = basBase64::AnsiBytesToText(fuzz::ReferenceDecode(bytes), codePage);
    KORVAN_FUZZ_CHECK(basBase64::DecodeText(text, codePage) == expected);
    return 0;
}
