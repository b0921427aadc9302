// AnsiBytesToText of any bytes, and TextToAnsiBytes of any text, on any supported code page: the
// whole conversion is the conversions of its steps joined (a byte up to 127, or a byte above 127
// with its successor), in every version of the block step the processor runs, and every step
// gives what the pairing rule allows.
#include "codec/Gather.hpp"
#include "tests/VersionsReport.hpp"
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;
namespace detail = basBase64::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const CodePage& codePage = fuzz::TakeCodePage(in);
    // The same bytes serve as the byte string and, read as TakeText reads them, as the text.
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const ByteView bytes = rest;
    const auto* b = reinterpret_cast<const unsigned char*>(rest.data());
    FuzzedDataProvider again(b, rest.size());
    const Text text = fuzz::TakeText(again);

    Text joined;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t step = b[i] > 127 && i + 1 < bytes.size() ? 2 : 1;
        const Text part = basBase64::AnsiBytesToText(bytes.substr(i, step), codePage);
        if (b[i] <= 127) KORVAN_FUZZ_CHECK(part == Text(1, char16_t{b[i]}));
        // A pair is one character, or two when its first byte is no lead byte or its second is 0.
        KORVAN_FUZZ_CHECK(part.size() >= 1 && part.size() <= step);
        joined += part;
        i += step;
    }
    KORVAN_FUZZ_CHECK(basBase64::AnsiBytesToText(bytes, codePage) == joined);
    static const auto versions = [] {
        testing_versions::Report("AnsiBytesToText gather", detail::GatherVersions());
        return detail::Runnable(detail::GatherVersions());
    }();
    for (const auto& v : versions) {
        Text text;
        KORVAN_FUZZ_CHECK(detail::AppendAnsiTextWith(v.code, bytes, true, codePage, text) == bytes.size());
        KORVAN_FUZZ_CHECK(text == joined);
    }

    // Each character's code is 0..255, or negative (a lead byte above 127) for a double-byte one.
    ByteString perCharacter;
    for (char16_t c : text) {
        const AnsiCode code = codepage::AnsiCodeOf(codePage, c);
        KORVAN_FUZZ_CHECK(code <= 255);
        const auto u = static_cast<std::uint16_t>(code);
        if (u > 255) perCharacter += static_cast<char>(u >> 8);
        perCharacter += static_cast<char>(u & 0xFF);
    }
    KORVAN_FUZZ_CHECK(basBase64::TextToAnsiBytes(text, codePage) == perCharacter);
    return 0;
}
