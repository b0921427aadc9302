// DecodeBytes of any bytes: the decoding rules taken literally, and Base64 of any bytes decoding
// back to them, with EncodeBytes agreeing with OpenSSL's Base64.
#include "tests/fuzz/Fuzz.hpp"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(reinterpret_cast<const char*>(data), size);
    KORVAN_FUZZ_CHECK(basBase64::DecodeBytes(bytes) == fuzz::ReferenceDecode(bytes));
    const ByteString base64 = basBase64::EncodeBytes(bytes);
    KORVAN_FUZZ_CHECK(base64 == fuzz::OpenSslBase64(bytes));
    KORVAN_FUZZ_CHECK(basBase64::DecodeBytes(base64) == bytes);
    return 0;
}
