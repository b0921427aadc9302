// DecodeBytes of any bytes, in every version the processor runs: the decoding rules taken
// literally; and Base64 of any bytes, in every version, agreeing with OpenSSL's and decoding back
// to them.
#include "codec/Base64Blocks.hpp"
#include "tests/VersionsReport.hpp"
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;
namespace detail = basBase64::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto encoders = detail::Runnable(detail::EncodeVersions());
    static const auto decoders = detail::Runnable(detail::DecodeVersions());
    // Once, for the log: which versions this run checks and which the processor lacks.
    [[maybe_unused]] static const bool reported = [] {
        testing_versions::Report("EncodeBytes/EncodeText", detail::EncodeVersions());
        testing_versions::Report("DecodeBytes", detail::DecodeVersions());
        return true;
    }();
    const ByteView bytes(reinterpret_cast<const char*>(data), size);
    const ByteString decoded = fuzz::ReferenceDecode(bytes);
    KORVAN_FUZZ_CHECK(basBase64::DecodeBytes(bytes) == decoded);
    for (const auto& v : decoders) KORVAN_FUZZ_CHECK(detail::DecodeBytesWith(v.code, bytes) == decoded);
    const ByteString base64 = fuzz::OpenSslBase64(bytes);
    KORVAN_FUZZ_CHECK(basBase64::EncodeBytes(bytes) == base64);
    for (const auto& v : encoders) {
        KORVAN_FUZZ_CHECK(detail::EncodeBytesWith(v.code, bytes) == base64);
        KORVAN_FUZZ_CHECK(detail::EncodeUnitsWith(v.code, bytes) == Text(base64.begin(), base64.end()));
    }
    for (const auto& v : decoders) KORVAN_FUZZ_CHECK(detail::DecodeBytesWith(v.code, base64) == bytes);
    return 0;
}
