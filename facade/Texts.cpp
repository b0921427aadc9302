// One text at a time: EnText, DeText and GetPass with their failures as statuses, and a text
// longer than a piece taken in pieces, with the host's interrupt check between them.
#include <korvan/Facade.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "codec/Utf8.hpp"
#include "digest/Md5Detail.hpp"
#include "facade/Pieces.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>

namespace korvan::facade {

namespace detail {

thread_local korvan_interrupt_fn tInterrupt = nullptr;
thread_local void* tInterruptContext = nullptr;

bool Interrupted() { return tInterrupt != nullptr && tInterrupt(tInterruptContext) != 0; }

}  // namespace detail

namespace {

using namespace detail;

// The library's exceptions as statuses.
template <class F>
Status Guard(F&& f) noexcept {
    try {
        return f();
    } catch (const std::invalid_argument&) {
        return Status::CodePage;  // the default named no code page
    } catch (...) {
        return Status::NoMemory;  // bad_alloc or length_error: the library throws nothing else
    }
}

// The Base64 of a text of `n` UTF-8 bytes or UTF-16 code units is no longer than this where its
// ANSI bytes are no more than the UTF-8 bytes, or than two a code unit: so on every code page but
// for characters below 0x80 that it gives two bytes.
std::size_t Base64Room(std::string_view text) { return (text.size() + 2) / 3 * 4; }
std::size_t Base64Room(TextView text) { return (2 * text.size() + 2) / 3 * 4; }

template <class Unit, class Pieces>
Status EnTextPieces(const CodePage& cp, Pieces&& pieces, std::size_t room, Result<Unit>& result) {
    using Chars = std::conditional_t<sizeof(Unit) == 1, ByteString, Text>;
    basBase64::TextEncoder encoder(cp);
    Growing<Unit> out;
    out.Expect(room + 1);
    Chars base64;
    if (const Status s = pieces([&](TextView piece) {
            base64.clear();
            encoder.Put(piece, base64);
            out.Append(base64);
            return Status::Ok;
        });
        s != Status::Ok)
        return s;
    base64.clear();
    encoder.Finish(base64);
    out.Append(base64);
    return out.Give(result);
}

template <class Pieces>
Status GetPassPieces(const CodePage& cp, Pieces&& pieces, char* pass) {
    basMD5::TextDigest digest(cp);
    if (const Status s = pieces([&](TextView piece) {
            digest.Put(piece);
            return Status::Ok;
        });
        s != Status::Ok)
        return s;
    basMD5::detail::GetPassInto(digest, pass);
    return Status::Ok;
}

// A short text as the component's: a UTF-8 one decoded into `scratch`.
Status Short(std::string_view text, Text& scratch, TextView& view) {
    if (DecodeUtf8(text, scratch) != std::string_view::npos) return Status::Utf8;
    view = scratch;
    return Status::Ok;
}
Status Short(TextView text, Text&, TextView& view) {
    view = text;
    return Status::Ok;
}

// A UTF-8 text of a few hundred bytes is taken whole: the text, its bytes and its Base64 are all
// short, and one step over each costs less than the runs' carrying of bytes from one to the next.
constexpr std::size_t kShortUtf8 = 512;

// A longer UTF-8 text, and a long UTF-16 one, are encoded run by run into the result: no text of
// their size is built between.
template <class View, class Unit>
Status EnTextOf(const CodePage* codePage, View text, Result<Unit>& base64) noexcept {
    return Guard([&] {
        const auto inPieces = [&] {
            return Long(codePage, text, [&](const CodePage& cp, auto&& pieces) {
                return EnTextPieces(cp, pieces, Base64Room(text), base64);
            });
        };
        if (IsLong(text) || (std::is_same_v<View, std::string_view> && text.size() > kShortUtf8)) return inPieces();
        Text scratch;
        TextView view;
        if (const Status s = Short(text, scratch, view); s != Status::Ok) return s;
        if (codePage == nullptr) return Status::CodePage;
        return Give(basBase64::EncodeText(view, *codePage), base64);  // ASCII in either form
    });
}

template <class View, class Unit>
Status DeTextOf(const CodePage* codePage, View base64, Result<Unit>& text) noexcept {
    return Guard([&] {
        if (IsLong(base64))
            return Long(codePage, base64, [&](const CodePage& cp, auto&& pieces) {
                NoCheck none;
                return DeTextPieces(cp, pieces, text, none);
            });
        Text scratch;
        TextView view;
        if (const Status s = Short(base64, scratch, view); s != Status::Ok) return s;
        if (codePage == nullptr) return Status::CodePage;
        return GiveDecoded(basBase64::DecodeText(view, *codePage), text);
    });
}

// The UTF-8 bytes of any 55 characters of the Basic Multilingual Plane, which have one block.
constexpr std::size_t kShortPass = 3 * basMD5::detail::kOneBlock;

// GetPass written straight into `pass`; no text is built, nothing is allocated. A UTF-8 text is
// digested from its bytes where they are all ASCII, decoded whole on the stack where it is short,
// and else decoded run by run into a buffer on the stack and digested as it goes (Pieces).
template <class View>
Status GetPassOf(const CodePage* codePage, View text, char* pass) noexcept {
    if (pass == nullptr) return Status::Argument;
    return Guard([&] {
        const auto inPieces = [&] {
            return Long(codePage, text, [&](const CodePage& cp, auto&& pieces) { return GetPassPieces(cp, pieces, pass); });
        };
        if constexpr (std::is_same_v<View, std::string_view>) {
            // An ASCII text's bytes are its message: no decoding, no code units. A long one is
            // taken in pieces all the same, for the interrupt check between them.
            if (codePage != nullptr && !IsLong(text) &&
                basMD5::detail::AsciiPassInto(text.data(), text.size(), *codePage, pass))
                return Status::Ok;
            // A text of a block or so is decoded whole on the stack and digested as one: UTF-8
            // checked first, then the code page, as for pieces.
            if (text.size() <= kShortPass) {
                char16_t units[kShortPass];
                std::size_t bad;
                const char16_t* end = DecodeUtf8Units(text, units, bad);
                if (bad != std::string_view::npos) return Status::Utf8;
                if (codePage == nullptr) return Status::CodePage;
                basMD5::detail::GetPassInto(TextView(units, static_cast<std::size_t>(end - units)), *codePage, pass);
                return Status::Ok;
            }
            return inPieces();
        } else {
            if (IsLong(text)) return inPieces();
            if (codePage == nullptr) return Status::CodePage;
            basMD5::detail::GetPassInto(text, *codePage, pass);
            return Status::Ok;
        }
    });
}

template <class View>
Status CheckPasswordOf(const CodePage* codePage, View password, std::string_view stored, bool& matches) noexcept {
    matches = false;
    char pass[33];
    if (const Status s = GetPassOf(codePage, password, pass); s != Status::Ok) return s;
    if (stored.size() != 32) return Status::Ok;
    // Every digit is looked at, whatever the earlier ones were, so the time tells nothing.
    unsigned differ = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned c = static_cast<unsigned char>(stored[i]);
        c -= static_cast<unsigned>(c - 'a' < 6u) << 5;  // a-f to A-F
        const unsigned hex = static_cast<unsigned>(c - '0' < 10u) | static_cast<unsigned>(c - 'A' < 6u);
        differ |= (c ^ static_cast<unsigned char>(pass[i])) | (hex ^ 1u);
    }
    matches = differ == 0;
    return Status::Ok;
}

}  // namespace

Status EnText(const CodePage* codePage, std::string_view text, Result<char>& base64) noexcept {
    return EnTextOf(codePage, text, base64);
}
Status EnText(const CodePage* codePage, TextView text, Result<char16_t>& base64) noexcept {
    return EnTextOf(codePage, text, base64);
}
Status DeText(const CodePage* codePage, std::string_view base64, Result<char>& text) noexcept {
    return DeTextOf(codePage, base64, text);
}
Status DeText(const CodePage* codePage, TextView base64, Result<char16_t>& text) noexcept {
    return DeTextOf(codePage, base64, text);
}
Status EnText(const CodePage* codePage, TextView text, Text& base64) noexcept {
    return Guard([&] {
        if (codePage == nullptr) return Status::CodePage;
        base64 = basBase64::EncodeText(text, *codePage);
        return Status::Ok;
    });
}
Status DeText(const CodePage* codePage, TextView base64, Text& text) noexcept {
    return Guard([&] {
        if (codePage == nullptr) return Status::CodePage;
        text = basBase64::DecodeText(base64, *codePage);
        return Status::Ok;
    });
}
Status GetPass(const CodePage* codePage, std::string_view text, char* pass) noexcept {
    return GetPassOf(codePage, text, pass);
}
Status GetPass(const CodePage* codePage, TextView text, char* pass) noexcept {
    return GetPassOf(codePage, text, pass);
}
Status CheckPassword(const CodePage* codePage, std::string_view password, std::string_view stored,
                     bool& matches) noexcept {
    return CheckPasswordOf(codePage, password, stored, matches);
}
Status CheckPassword(const CodePage* codePage, TextView password, std::string_view stored, bool& matches) noexcept {
    return CheckPasswordOf(codePage, password, stored, matches);
}

void SetInterrupt(korvan_interrupt_fn check, void* context) noexcept {
    detail::tInterrupt = check;
    detail::tInterruptContext = check != nullptr ? context : nullptr;
}

}  // namespace korvan::facade
