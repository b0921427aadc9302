// The strict decode: a text passes only when it is exactly what EnText writes for some text of
// the code page, so that a damaged stored value is found instead of decoded into something else.
// A text passes exactly when EnText of its DeText gives it back; that is the test, and only a text
// that fails it is looked at again, to say where and why.
#include <korvan/Facade.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

#include "codec/Utf8.hpp"
#include "facade/Pieces.hpp"
#include <korvan/codec/basBase64.hpp>

namespace korvan::facade {

namespace {

bool InAlphabet(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

unsigned ValueOf(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    return c == u'+' ? 62 : 63;
}

Problem At(std::size_t offset, bool inBytes, const std::string& message) { return {offset, inBytes, message}; }

std::string Hex(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Why the characters are not what the encoder writes, or nothing: each in the alphabet, "=" only
// as the padding of the last group, a length that is a multiple of 4, and the bits past the last
// byte zero. Offsets count characters, which are all of the alphabet before the first fault.
std::optional<Problem> CharacterProblem(TextView text) {
    const std::size_t n = text.size();
    // Up to two "=" at the end are padding; the length is looked at once every character is known
    // good, so that a stray character is named before the length it makes wrong.
    std::size_t pad = 0;
    while (pad < 2 && pad < n && text[n - 1 - pad] == u'=') ++pad;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (InAlphabet(c) || i + pad >= n) continue;
        const std::string at = " at character " + std::to_string(i + 1);
        if (c == u'\r' || c == u'\n') return At(i, false, "a line break" + at);
        if (c == u' ' || c == u'\t' || c == u'\v' || c == u'\f') return At(i, false, "white space" + at);
        if (c == u'=') return At(i, false, "padding before the end" + at);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        return At(i, false, code + at + " is not a Base64 character");
    }
    if (n % 4 != 0)
        return At(n, false, "the length, " + std::to_string(n) + " characters, is not a multiple of 4");
    // The last character before the padding holds 4 bits (one byte in the group) or 2 (two bytes)
    // past the last byte.
    if (pad > 0) {
        const std::size_t last = n - pad - 1;
        const unsigned unused = pad == 2 ? 0xF : 0x3;
        if ((ValueOf(text[last]) & unused) != 0)
            return At(last, false,
                      "character " + std::to_string(last + 1) + ", '" + static_cast<char>(text[last]) +
                          "', holds bits past the last byte, which EnText leaves zero");
    }
    return std::nullopt;
}

// Why the bytes do not decode in the code page without a substitution: the first unit, a byte up
// to 127 or a byte above it with the next, whose characters the code page does not write back as
// the same bytes. Offsets count bytes.
std::optional<Problem> ByteProblem(const ByteString& bytes, const CodePage& codePage) {
    const std::string in = " of code page " + std::to_string(codePage.Number());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b <= 127) {
            ++i;
            continue;
        }
        const std::string at = " at byte " + std::to_string(i + 1);
        if (i + 1 == bytes.size())
            return At(i, true, "byte " + Hex(b) + at + " begins a character" + in + " that the text does not finish");
        const ByteView pair(bytes.data() + i, 2);
        if (basBase64::TextToAnsiBytes(basBase64::AnsiBytesToText(pair, codePage), codePage) != pair)
            return At(i, true,
                      "bytes " + Hex(b) + " " + Hex(static_cast<unsigned char>(bytes[i + 1])) + at +
                          " are not a character" + in);
        i += 2;
    }
    return std::nullopt;
}

}  // namespace

bool IsStrict(TextView base64, const Text& decoded, basBase64::TextEncoder& encoder, ByteString& again) {
    again.clear();
    encoder.Put(decoded, again);
    encoder.Finish(again);
    // Base64 is ASCII: a character of the text is the byte written back.
    return std::equal(again.begin(), again.end(), base64.begin(), base64.end(),
                      [](char a, char16_t b) { return static_cast<unsigned char>(a) == b; });
}

Problem StrictProblem(TextView text, const CodePage& codePage) {
    if (auto problem = CharacterProblem(text)) return *problem;
    if (auto problem = ByteProblem(basBase64::DecodeBytes(basBase64::TextToAnsiBytes(text, codePage)), codePage))
        return *problem;
    // Not reached: a text of the encoder's form gives its bytes back, and bytes that the code page
    // writes back unit by unit are written back whole.
    return At(0, false, "the text is not what EnText writes");
}

namespace {

// The strict rule on a long text as it is decoded piece by piece: each run of decoded characters
// is encoded again and must be the next stretch of the text, and all of it at the end.
template <class View>
class EncodedAgain {
public:
    EncodedAgain(const CodePage& codePage, View base64) : encoder_(codePage), base64_(base64) {}

    void Put(const Text& decoded) {
        if (!same_) return;
        again_.clear();
        encoder_.Put(decoded, again_);
        Match();
    }
    bool Finish(bool whole) {
        if (same_ && whole) {
            again_.clear();
            encoder_.Finish(again_);
            Match();
        }
        return whole && same_ && matched_ == base64_.size();
    }

private:
    void Match() {
        same_ = again_.size() <= base64_.size() - matched_ &&
                std::equal(again_.begin(), again_.end(), base64_.begin() + static_cast<std::ptrdiff_t>(matched_),
                           [](char a, auto b) { return static_cast<unsigned char>(a) == b; });
        matched_ += again_.size();
    }

    basBase64::TextEncoder encoder_;
    View base64_;
    ByteString again_;
    std::size_t matched_ = 0;
    bool same_ = true;
};

// The problem of a text that failed the rule, from the whole text.
Problem ProblemOf(std::string_view base64, const CodePage& codePage) {
    Text text;
    DecodeUtf8(base64, text);  // known good: the decode took it
    return StrictProblem(text, codePage);
}
Problem ProblemOf(TextView base64, const CodePage& codePage) { return StrictProblem(base64, codePage); }

template <class View, class Unit>
Status Strict(const CodePage* codePage, View base64, Result<Unit>& text, Problem& problem) noexcept {
    problem = {};
    try {
        if (detail::IsLong(base64)) {
            const Status s = detail::Long(codePage, base64, [&](const CodePage& cp, auto&& pieces) {
                EncodedAgain<View> check(cp, base64);
                return detail::DeTextPieces(cp, pieces, text, check);
            });
            if (s == Status::Damaged) problem = ProblemOf(base64, *codePage);
            return s;
        }
        Text scratch;
        TextView view;
        if constexpr (std::is_same_v<View, std::string_view>) {
            if (DecodeUtf8(base64, scratch) != std::string_view::npos) return Status::Utf8;
            view = scratch;
        } else {
            view = base64;
        }
        if (codePage == nullptr) return Status::CodePage;
        const Text decoded = basBase64::DecodeText(view, *codePage);
        basBase64::TextEncoder encoder(*codePage);
        ByteString again;
        if (!IsStrict(view, decoded, encoder, again)) {
            problem = StrictProblem(view, *codePage);
            return Status::Damaged;
        }
        return detail::GiveDecoded(decoded, text);
    } catch (...) {
        return Status::NoMemory;
    }
}

}  // namespace

Status DeTextStrict(const CodePage* codePage, std::string_view base64, Result<char>& text, Problem& problem) noexcept {
    return Strict(codePage, base64, text, problem);
}

Status DeTextStrict(const CodePage* codePage, TextView base64, Result<char16_t>& text, Problem& problem) noexcept {
    return Strict(codePage, base64, text, problem);
}

}  // namespace korvan::facade
