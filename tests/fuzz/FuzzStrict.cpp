// The strict decode of any text, and of Base64 of any bytes, on any code page: a text that passes
// is EnText of what it decodes to, which is DeText's value; one that fails names a place within it
// and a reason, never the words kept for a fault the rule cannot have; and a text the encoder wrote
// can fail only for its bytes.
#include "tests/fuzz/Fuzz.hpp"

#include <korvan/Facade.hpp>

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const CodePage& codePage = fuzz::TakeCodePage(in);
    const bool written = in.ConsumeBool();
    Text text;
    if (written) {
        const ByteString base64 = basBase64::EncodeBytes(in.ConsumeRemainingBytesAsString());
        text.assign(base64.begin(), base64.end());
    } else {
        text = fuzz::TakeText(in);
    }
    facade::Result<char16_t> decoded;
    facade::Problem problem;
    const facade::Status status = facade::DeTextStrict(&codePage, TextView(text), decoded, problem);
    if (status == facade::Status::Ok) {
        KORVAN_FUZZ_CHECK(Text(decoded.view()) == basBase64::DecodeText(text, codePage));
        KORVAN_FUZZ_CHECK(basBase64::EncodeText(decoded.view(), codePage) == text);
        return 0;
    }
    KORVAN_FUZZ_CHECK(status == facade::Status::Damaged);
    KORVAN_FUZZ_CHECK(!problem.message.empty() && problem.message != "the text is not what EnText writes");
    KORVAN_FUZZ_CHECK(problem.offset <= text.size());
    if (written) KORVAN_FUZZ_CHECK(problem.inBytes);
    return 0;
}
