// What the facade's operations on one text share: a result built piece by piece, and a long
// text taken in pieces with the host's interrupt check between them. Internal to the facade.
#pragma once

#include <korvan/Facade.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "codec/Utf8.hpp"
#include <korvan/codec/basBase64.hpp>

namespace korvan::facade::detail {

// A result built piece by piece. Growing by realloc, a large result is remapped rather than
// copied; whatever is not given is freed.
template <class Unit>
class Growing {
public:
    Growing() = default;
    Growing(const Growing&) = delete;
    Growing& operator=(const Growing&) = delete;
    ~Growing() { std::free(data_); }

    // Room for `n` units in all, made at once: a result whose size is known closely is then
    // never moved while it grows.
    void Expect(std::size_t n) {
        if (n > capacity_) Allocate(n);
    }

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
        if (size_ + 1 < capacity_)
            if (auto* fitted = static_cast<Unit*>(std::realloc(data_, (size_ + 1) * sizeof(Unit)))) data_ = fitted;
        result.Take(data_, size_);
        data_ = nullptr;
        return Status::Ok;
    }

private:
    void Reserve(std::size_t n) {
        if (n > capacity_) Allocate(std::max({n, 2 * capacity_, std::size_t{4096} / sizeof(Unit)}));
    }
    void Allocate(std::size_t capacity) {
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

// A decoded text as a result in the caller's form: UTF-8, or UTF-16 as it is. The code pages'
// characters are all of the Basic Multilingual Plane and none is a surrogate, so a decoded text
// always has UTF-8.
template <class Unit>
Status GiveDecoded(const Text& decoded, Result<Unit>& result) {
    if constexpr (sizeof(Unit) == 2) {
        return Give(decoded, result);
    } else {
        std::string utf8;
        if (!AppendUtf8(decoded, utf8)) return Status::Utf8;
        return Give(utf8, result);
    }
}

// ---- long texts, in pieces with the host's interrupt check between them ---------------------

// The caller's input per piece. A text of one piece or less takes the one-step path, which never
// asks the check.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Whether the calling thread's interrupt check asks to stop.
bool Interrupted();

// The code units of a UTF-8 text given to `use` at a time: decoded into a buffer on the stack,
// so that no text of the caller's size is built, yet enough for the work on them to run at speed.
constexpr std::size_t kRunUnits = 4096;

// Gives a UTF-8 text to `use` as UTF-16, in runs of up to kRunUnits code units, each ending at a
// character boundary; asks the interrupt check between pieces of kPieceBytes. Status::Utf8 at a
// byte that is not UTF-8, whose run `use` does not see. Stops at the first status that is not Ok.
template <class Use>
Status Pieces(std::string_view text, Use&& use) {
    char16_t units[kRunUnits];
    for (std::size_t at = 0; at < text.size();) {
        if (at != 0 && Interrupted()) return Status::Interrupted;
        const std::string_view rest = text.substr(at);
        const std::size_t n = Utf8PieceEnd(rest, kPieceBytes);
        for (std::string_view piece = rest.substr(0, n); !piece.empty();) {
            const std::size_t run = Utf8PieceEnd(piece, kRunUnits);  // never more units than bytes
            std::size_t bad;
            const char16_t* end = DecodeUtf8Units(piece.substr(0, run), units, bad);
            if (bad != std::string_view::npos) return Status::Utf8;
            if (const Status s = use(TextView(units, static_cast<std::size_t>(end - units))); s != Status::Ok) return s;
            piece.remove_prefix(run);
        }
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

inline bool IsLong(std::string_view text) { return text.size() > kPieceBytes; }
inline bool IsLong(TextView text) { return text.size() > kPieceBytes / 2; }

// A long text's work on its pieces, and a UTF-8 text's of any length (its pieces are runs from a
// small buffer, and one piece asks no check). Where there is no code page, a UTF-8 text is checked
// all the same, so that a text that is not UTF-8 is reported first, as for a short one.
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

// What a decode of pieces may check on the way: Put sees each run of decoded characters in turn,
// Finish whether the whole text decoded, and gives false to refuse it.
struct NoCheck {
    void Put(const Text&) {}
    bool Finish(bool) { return true; }
};

// DeText of a long text, each piece as `pieces` gives it, seen by `check`; Status::Damaged where the
// check refuses it. A result's `Unit` is the caller's (a byte of UTF-8, or a UTF-16 code unit).
template <class Unit, class Pieces, class Check>
Status DeTextPieces(const CodePage& cp, Pieces&& pieces, Result<Unit>& result, Check& check) {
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
            check.Put(decoded);
            return append();
        });
        s != Status::Ok)
        return s;
    decoded.clear();
    const bool whole = decoder.Finish(decoded);
    if (whole) check.Put(decoded);
    if (!check.Finish(whole)) return Status::Damaged;
    if (!whole) return Growing<Unit>().Give(result);  // the empty text
    if (const Status s = append(); s != Status::Ok) return s;
    return out.Give(result);
}

}  // namespace korvan::facade::detail
