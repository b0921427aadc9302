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
        // caller's characters; s1 and s2 are ASCII digits, digested as they are written.
        const Digest d1 = Md5Words(strText, *codePage_);
        const Digest d2 = Md5OfHex(d1, 0, 4);
        const Digest d3 = Md5OfHex(d2, 1, 2);
        Text result(32, u'0');
        WriteHex(d3, 0, 4, true, result.data());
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
