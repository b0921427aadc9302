// OpenSSL's MD5 and Base64: the peers that the tests and fuzz targets check against and the
// benchmark times beside. Only they link OpenSSL; the library never does.
#pragma once

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace korvan::peer {

// Writes the two hexadecimal digits of each of `n` bytes, in upper or lower case.
inline void HexInto(const unsigned char* bytes, std::size_t n, bool upper, char* out) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
}

// OpenSSL's MD5 of `bytes` as 32 hexadecimal digits, written to `out`.
inline void OpenSslMd5HexInto(std::string_view bytes, bool upper, char* out) {
    unsigned char d[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    HexInto(d, MD5_DIGEST_LENGTH, upper, out);
}

inline std::string OpenSslMd5Hex(std::string_view bytes, bool upper) {
    std::string hex(2 * MD5_DIGEST_LENGTH, '\0');
    OpenSslMd5HexInto(bytes, upper, hex.data());
    return hex;
}

// The password chain over three OpenSSL MD5 calls: the upper-case digest of the middle 16
// lower-case digits of the digest of the lower-case digits of the digest of `bytes`.
// Its 32 digits written to `out`, for a benchmark that allocates nothing per value.
inline void OpenSslGetPassInto(std::string_view bytes, char* out) {
    char s1[32], s2[32];
    OpenSslMd5HexInto(bytes, false, s1);
    OpenSslMd5HexInto(std::string_view(s1, 32), false, s2);
    OpenSslMd5HexInto(std::string_view(s2 + 8, 16), true, out);
}

inline std::string OpenSslGetPass(std::string_view bytes) {
    std::string pass(32, '\0');
    OpenSslGetPassInto(bytes, pass.data());
    return pass;
}

// OpenSSL's Base64 of `bytes`: RFC 4648, "=" padding, no line breaks.
inline std::string OpenSslBase64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace korvan::peer
