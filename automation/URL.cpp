#include "automation/URL.hpp"

#include "codec/basBase64.hpp"
#include "digest/basMD5.hpp"
#include "automation/Version.hpp"

namespace korvan {

URL::URL() : codePage_(&codepage::Host()) {}

Text URL::EnText(TextView strText) const noexcept {
    return basBase64::EncodeText(strText, *codePage_);
}

Text URL::DeText(TextView strText) const noexcept {
    return basBase64::DecodeText(strText, *codePage_);
}

Text URL::GetPass(TextView strText) const noexcept {
    try {
        using namespace basMD5::detail;
        // s1: the 32 digits of the caller's text, lower case; s2: the 16 middle digits of the
        // digest of s1, lower case; the result: the digest of s2, upper case. Only s1 sees the
        // caller's characters; s1 and s2 are ASCII, whose codes are their own values.
        char16_t s1[32], s2[16];
        WriteHex(Md5Words(strText, *codePage_), 0, 4, false, s1);
        WriteHex(Md5Words(TextView(s1, 32), *codePage_), 1, 2, false, s2);
        Text result(32, u'0');
        WriteHex(Md5Words(TextView(s2, 16), *codePage_), 0, 4, true, result.data());
        return result;
    } catch (...) {
        return {};
    }
}

Text URL::Version() const noexcept {
    try {
        return Text(KORVAN_VERSION_TEXT);
    } catch (...) {
        return {};
    }
}

}  // namespace korvan
