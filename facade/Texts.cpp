// One text at a time: EnText, DeText and GetPass with their failures as statuses, and a text
// longer than a piece taken in pieces, with the host's interrupt check between them.
#include <korvan/Facade.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "codec/Utf8.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/digest/basMD5.hpp>

namespace korvan::facade {

namespace {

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

// A result built piece by piece. Growing by realloc, a large result is remapped rather than
// copied; whatever is not given is freed.
template <class Unit>
class Growing {
public:
    Growing() = default;
    Growing(const Growing&) = delete;
    Growing& operator=(const Growing&) = delete;
    ~Growing() { std::free(data_); }

    template <class Source>
    void Append(const Source& units) {
        static_assert(sizeof(units[0]) == sizeof(Unit));
        Reserve(size_ + units.size());
        if (!units.empty()) std::memcpy(data_ + size_, units.data(), units.size() * sizeof(Unit));
        size_ += units.size();
    }

    // The result with its NUL, in memory of its own size.
    Status Give(Result<Unit>& result) {
        Reserve(size_ + 1);
        data_[size_] = 0;
        if (auto* fitted = static_cast<Unit*>(std::realloc(data_, (size_ + 1) * sizeof(Unit)))) data_ = fitted;
        result.Take(data_, size_);
        data_ = nullptr;
        return Status::Ok;
    }

private:
    void Reserve(std::size_t n) {
        if (n <= capacity_) return;
        const std::size_t capacity = std::max({n, 2 * capacity_, std::size_t{4096} / sizeof(Unit)});
        if (capacity > SIZE_MAX / sizeof(Unit)) throw std::bad_alloc();
        auto* grown = static_cast<Unit*>(std::realloc(data_, capacity * sizeof(Unit)));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
    }

    Unit* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// A copy of `units` as a result.
template <class Unit, class Source>
Status Give(const Source& units, Result<Unit>& result) {
    auto* copy = static_cast<Unit*>(std::malloc((units.size() + 1) * sizeof(Unit)));
    if (copy == nullptr) return Status::NoMemory;
    for (std::size_t i = 0; i < units.size(); ++i) copy[i] = static_cast<Unit>(units[i]);
    copy[units.size()] = 0;
    result.Take(copy, units.size());
    return Status::Ok;
}

void CopyPass(const Text& pass, char* out) {
    for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<char>(pass[i]);
    out[32] = '\0';
}

// ---- long texts, in pieces with the host's interrupt check between them ---------------------

// The caller's input per piece. A text of one piece or less takes the one-step path, which never
// asks the check.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

thread_local korvan_interrupt_fn tInterrupt = nullptr;
thread_local void* tInterruptContext = nullptr;

bool Interrupted() { return tInterrupt != nullptr && tInterrupt(tInterruptContext) != 0; }

// Gives each piece of a UTF-8 text to `use` as UTF-16, each ending at a character boundary; asks
// the interrupt check between pieces. Stops at the first status that is not Ok.
template <class Use>
Status Pieces(std::string_view text, Use&& use) {
    Text piece;
    for (std::size_t at = 0; at < text.size();) {
        if (at != 0 && Interrupted()) return Status::Interrupted;
        const std::string_view rest = text.substr(at);
        const std::size_t n = Utf8PieceEnd(rest, kPieceBytes);
        if (DecodeUtf8(rest.substr(0, n), piece) != std::string_view::npos) return Status::Utf8;
        if (const Status s = use(TextView(piece)); s != Status::Ok) return s;
        at += n;
    }
    return Status::Ok;
}

// The same for UTF-16 code units, whose pieces may end anywhere: each unit is a character.
template <class Use>
Status Pieces(TextView text, Use&& use) {
    for (std::size_t at = 0; at < text.size(); at += kPieceBytes / 2) {
        if (at != 0 && Interrupted()) return Status::Interrupted;
        if (const Status s = use(text.substr(at, kPieceBytes / 2)); s != Status::Ok) return s;
    }
    return Status::Ok;
}

bool IsLong(std::string_view text) { return text.size() > kPieceBytes; }
bool IsLong(TextView text) { return text.size() > kPieceBytes / 2; }

// A long text's work on its pieces. Where there is no code page, a UTF-8 text is checked all the
// same, so that a text that is not UTF-8 is reported first, as for a short one.
template <class View, class Work>
Status Long(const CodePage* codePage, View text, Work&& work) {
    const auto pieces = [&](auto&& use) { return Pieces(text, use); };
    if (codePage == nullptr) {
        if constexpr (std::is_same_v<View, std::string_view>)
            if (const Status s = pieces([](TextView) { return Status::Ok; }); s != Status::Ok) return s;
        return Status::CodePage;
    }
    return work(*codePage, pieces);
}

template <class Unit, class Pieces>
Status EnTextPieces(const CodePage& cp, Pieces&& pieces, Result<Unit>& result) {
    using Chars = std::conditional_t<sizeof(Unit) == 1, ByteString, Text>;
    basBase64::TextEncoder encoder(cp);
    Growing<Unit> out;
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

template <class Unit, class Pieces>
Status DeTextPieces(const CodePage& cp, Pieces&& pieces, Result<Unit>& result) {
    basBase64::TextDecoder decoder(cp);
    Growing<Unit> out;
    Text decoded;
    std::string utf8;
    // The code pages' characters are all of the Basic Multilingual Plane and none is a surrogate,
    // so a decoded text always has UTF-8, piece by piece.
    const auto append = [&] {
        if constexpr (sizeof(Unit) == 1) {
            utf8.clear();
            if (!AppendUtf8(decoded, utf8)) return Status::Utf8;
            out.Append(utf8);
        } else {
            out.Append(decoded);
        }
        return Status::Ok;
    };
    if (const Status s = pieces([&](TextView piece) {
            decoded.clear();
            decoder.Put(piece, decoded);
            return append();
        });
        s != Status::Ok)
        return s;
    decoded.clear();
    if (!decoder.Finish(decoded)) return Growing<Unit>().Give(result);  // the empty text
    if (const Status s = append(); s != Status::Ok) return s;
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
    CopyPass(basMD5::GetPass(digest), pass);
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

template <class View, class Unit>
Status EnTextOf(const CodePage* codePage, View text, Result<Unit>& base64) noexcept {
    return Guard([&] {
        if (IsLong(text))
            return Long(codePage, text, [&](const CodePage& cp, auto&& pieces) { return EnTextPieces(cp, pieces, base64); });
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
            return Long(codePage, base64, [&](const CodePage& cp, auto&& pieces) { return DeTextPieces(cp, pieces, text); });
        Text scratch;
        TextView view;
        if (const Status s = Short(base64, scratch, view); s != Status::Ok) return s;
        if (codePage == nullptr) return Status::CodePage;
        const Text decoded = basBase64::DecodeText(view, *codePage);
        if constexpr (sizeof(Unit) == 2) {
            return Give(decoded, text);
        } else {
            std::string utf8;
            // The code pages' characters are all of the Basic Multilingual Plane and none is a
            // surrogate, so a decoded text always has UTF-8.
            if (!AppendUtf8(decoded, utf8)) return Status::Utf8;
            return Give(utf8, text);
        }
    });
}

template <class View>
Status GetPassOf(const CodePage* codePage, View text, char* pass) noexcept {
    if (pass == nullptr) return Status::Argument;
    return Guard([&] {
        if (IsLong(text))
            return Long(codePage, text, [&](const CodePage& cp, auto&& pieces) { return GetPassPieces(cp, pieces, pass); });
        Text scratch;
        TextView view;
        if (const Status s = Short(text, scratch, view); s != Status::Ok) return s;
        if (codePage == nullptr) return Status::CodePage;
        CopyPass(basMD5::GetPass(view, *codePage), pass);
        return Status::Ok;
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
    tInterrupt = check;
    tInterruptContext = check != nullptr ? context : nullptr;
}

}  // namespace korvan::facade
