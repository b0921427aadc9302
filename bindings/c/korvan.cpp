// The C interface over the library. Each function maps the library's exceptions to a status,
// so that a failure is reported, never an empty text passed off as a value.
#include <korvan/korvan.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>
#include <algorithm>

#include <korvan/Version.hpp>
#include "codec/Utf8.hpp"
#include <korvan/codec/basBase64.hpp>
#include <korvan/codepage/CodePage.hpp>
#include <korvan/digest/basMD5.hpp>

using namespace korvan;

namespace {

static_assert(sizeof(char16_t) == sizeof(std::uint16_t));

const CodePage* Find(unsigned number) {
    try {
        return number == 0 ? &codepage::Host() : &codepage::Portable(number);
    } catch (const std::invalid_argument&) {
        return nullptr;
    }
}

// The process default is resolved when the library is loaded, on the thread that loads it (a
// host's main thread, under its interpreter lock), so that no later call, from whatever thread,
// reads the environment while the host may be writing it.
[[maybe_unused]] const bool kDefaultResolved = korvan_default_codepage() != 0;

template <class F>
korvan_status Guard(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return KORVAN_E_NOMEM;
    } catch (const std::length_error&) {
        return KORVAN_E_NOMEM;
    } catch (const std::invalid_argument&) {
        return KORVAN_E_CODEPAGE;
    } catch (...) {
        return KORVAN_E_NOMEM;  // the library throws nothing else; a resource ran out
    }
}

// The caller's text as the component's UTF-16 text.
korvan_status FromUtf8(const char* text, std::size_t size, Text& out) {
    if (text == nullptr && size != 0) return KORVAN_E_ARGUMENT;
    if (size == 0) return KORVAN_OK;
    return DecodeUtf8(std::string_view(text, size), out) == std::string_view::npos ? KORVAN_OK : KORVAN_E_UTF8;
}

TextView View16(const std::uint16_t* text, std::size_t length) {
    return length == 0 ? TextView() : TextView(reinterpret_cast<const char16_t*>(text), length);
}

// A malloc'd copy with a NUL after it, as the caller frees it with korvan_free.
template <class Unit, class Source>
korvan_status Give(const Source& units, Unit** result, std::size_t* size) {
    auto* copy = static_cast<Unit*>(std::malloc((units.size() + 1) * sizeof(Unit)));
    if (copy == nullptr) return KORVAN_E_NOMEM;
    if (!units.empty()) std::memcpy(copy, units.data(), units.size() * sizeof(Unit));
    copy[units.size()] = 0;
    *result = copy;
    if (size != nullptr) *size = units.size();
    return KORVAN_OK;
}

template <class Unit>
void Clear(Unit** result, std::size_t* size) {
    if (result != nullptr) *result = nullptr;
    if (size != nullptr) *size = 0;
}

void CopyPass(const Text& pass, char result[33]) {
    for (std::size_t i = 0; i < 32; ++i) result[i] = static_cast<char>(pass[i]);
    result[32] = '\0';
}

// ---- long texts, in pieces with the host's interrupt check between them ---------------------

// The caller's input per piece. A text of one piece or less takes the one-step path, which never
// asks the check.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

thread_local korvan_interrupt_fn tInterrupt = nullptr;
thread_local void* tInterruptContext = nullptr;

bool Interrupted() { return tInterrupt != nullptr && tInterrupt(tInterruptContext) != 0; }

// Gives each piece of the caller's UTF-8 text to `use` as UTF-16, each ending at a character
// boundary; asks the interrupt check between pieces. Stops at the first status that is not OK.
template <class Use>
korvan_status Utf8Pieces(const char* text, std::size_t size, Use&& use) {
    Text piece;
    for (std::size_t at = 0; at < size;) {
        if (at != 0 && Interrupted()) return KORVAN_E_INTERRUPTED;
        const std::string_view rest(text + at, size - at);
        const std::size_t n = Utf8PieceEnd(rest, kPieceBytes);
        if (DecodeUtf8(rest.substr(0, n), piece) != std::string_view::npos) return KORVAN_E_UTF8;
        if (const korvan_status s = use(TextView(piece))) return s;
        at += n;
    }
    return KORVAN_OK;
}

// The same for UTF-16 code units, whose pieces may end anywhere: each unit is a character.
template <class Use>
korvan_status Utf16Pieces(const std::uint16_t* text, std::size_t length, Use&& use) {
    const TextView all = View16(text, length);
    for (std::size_t at = 0; at < length; at += kPieceBytes / 2) {
        if (at != 0 && Interrupted()) return KORVAN_E_INTERRUPTED;
        if (const korvan_status s = use(all.substr(at, kPieceBytes / 2))) return s;
    }
    return KORVAN_OK;
}

// A result built piece by piece in memory that korvan_free frees. Growing by realloc, a large
// result is remapped rather than copied; whatever is not given is freed.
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

    // The result with its NUL, in memory of its own size, for the caller.
    korvan_status Give(Unit** result, std::size_t* size) {
        Reserve(size_ + 1);
        data_[size_] = 0;
        if (auto* fitted = static_cast<Unit*>(std::realloc(data_, (size_ + 1) * sizeof(Unit)))) data_ = fitted;
        *result = data_;
        if (size != nullptr) *size = size_;
        data_ = nullptr;
        return KORVAN_OK;
    }

private:
    void Reserve(std::size_t n) {
        if (n <= capacity_) return;
        const std::size_t capacity = std::max({n, 2 * capacity_, std::size_t{4096}});
        if (capacity > SIZE_MAX / sizeof(Unit)) throw std::bad_alloc();
        auto* grown = static_cast<Unit*>(std::realloc(data_, capacity * sizeof(Unit)));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
    }

    Unit* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// EnText, DeText and GetPass of a long text, each piece as `pieces` gives it; a result's `Unit` is
// the caller's (a byte, of ASCII or UTF-8, or a UTF-16 code unit).
template <class Unit, class Pieces>
korvan_status EnTextPieces(const CodePage& cp, Pieces&& pieces, Unit** result, std::size_t* size) {
    using Chars = std::conditional_t<sizeof(Unit) == 1, ByteString, Text>;
    basBase64::TextEncoder encoder(cp);
    Growing<Unit> out;
    Chars base64;
    if (const auto s = pieces([&](TextView piece) {
            base64.clear();
            encoder.Put(piece, base64);
            out.Append(base64);
            return KORVAN_OK;
        }))
        return s;
    base64.clear();
    encoder.Finish(base64);
    out.Append(base64);
    return out.Give(result, size);
}

template <class Unit, class Pieces>
korvan_status DeTextPieces(const CodePage& cp, Pieces&& pieces, Unit** result, std::size_t* size) {
    basBase64::TextDecoder decoder(cp);
    Growing<Unit> out;
    Text decoded;
    std::string utf8;
    // The code pages' characters are all of the Basic Multilingual Plane and none is a surrogate,
    // so a decoded text always has UTF-8, piece by piece.
    const auto append = [&] {
        if constexpr (sizeof(Unit) == 1) {
            utf8.clear();
            if (!AppendUtf8(decoded, utf8)) return KORVAN_E_UTF8;
            out.Append(utf8);
        } else {
            out.Append(decoded);
        }
        return KORVAN_OK;
    };
    if (const auto s = pieces([&](TextView piece) {
            decoded.clear();
            decoder.Put(piece, decoded);
            return append();
        }))
        return s;
    decoded.clear();
    if (!decoder.Finish(decoded)) return Growing<Unit>().Give(result, size);  // the empty text
    if (const auto s = append()) return s;
    return out.Give(result, size);
}

template <class Pieces>
korvan_status GetPassPieces(const CodePage& cp, Pieces&& pieces, char result[33]) {
    basMD5::TextDigest digest(cp);
    if (const auto s = pieces([&](TextView piece) {
            digest.Put(piece);
            return KORVAN_OK;
        }))
        return s;
    CopyPass(basMD5::GetPass(digest), result);
    return KORVAN_OK;
}

// A long UTF-8 text: `work(cp, pieces)` with the code page and a function giving the text's pieces
// to another. Where the code page is not found, the text is checked all the same, so that a text
// that is not UTF-8 is reported first, as for a short one.
template <class Work>
korvan_status LongUtf8(unsigned codepage, const char* text, std::size_t size, Work&& work) {
    if (text == nullptr) return KORVAN_E_ARGUMENT;
    const auto pieces = [&](auto&& use) { return Utf8Pieces(text, size, use); };
    const CodePage* cp = Find(codepage);
    if (cp == nullptr) {
        if (const auto s = pieces([](TextView) { return KORVAN_OK; })) return s;
        return KORVAN_E_CODEPAGE;
    }
    return work(*cp, pieces);
}

template <class Work>
korvan_status LongUtf16(unsigned codepage, const std::uint16_t* text, std::size_t length, Work&& work) {
    const CodePage* cp = Find(codepage);
    if (cp == nullptr) return KORVAN_E_CODEPAGE;
    return work(*cp, [&](auto&& use) { return Utf16Pieces(text, length, use); });
}

bool IsLong16(std::size_t length) { return length > kPieceBytes / 2; }

korvan_status EnText(unsigned codepage, TextView text, Text& base64) {
    const CodePage* cp = Find(codepage);
    if (cp == nullptr) return KORVAN_E_CODEPAGE;
    base64 = basBase64::EncodeText(text, *cp);
    return KORVAN_OK;
}

korvan_status DeText(unsigned codepage, TextView text, Text& decoded) {
    const CodePage* cp = Find(codepage);
    if (cp == nullptr) return KORVAN_E_CODEPAGE;
    decoded = basBase64::DecodeText(text, *cp);
    return KORVAN_OK;
}

korvan_status GetPass(unsigned codepage, TextView text, char result[33]) {
    const CodePage* cp = Find(codepage);
    if (cp == nullptr) return KORVAN_E_CODEPAGE;
    CopyPass(basMD5::GetPass(text, *cp), result);
    return KORVAN_OK;
}

// *matches is 1 when the stored value is the password's GetPass, its 32 digits in either case.
template <class GetPassOf>
korvan_status CheckPassword(const char* stored, std::size_t stored_size, int* matches, GetPassOf&& getpass) {
    if (matches != nullptr) *matches = 0;
    if (matches == nullptr || (stored == nullptr && stored_size != 0)) return KORVAN_E_ARGUMENT;
    char pass[33];
    if (const auto s = getpass(pass)) return s;
    if (stored_size != 32) return KORVAN_OK;
    // Every digit is looked at, whatever the earlier ones were, so the time tells nothing.
    unsigned differ = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned c = static_cast<unsigned char>(stored[i]);
        c -= static_cast<unsigned>(c - 'a' < 6u) << 5;  // a-f to A-F
        const unsigned hex = static_cast<unsigned>(c - '0' < 10u) | static_cast<unsigned>(c - 'A' < 6u);
        differ |= (c ^ static_cast<unsigned char>(pass[i])) | (hex ^ 1u);
    }
    *matches = differ == 0 ? 1 : 0;
    return KORVAN_OK;
}

// GetPass of `count` texts; take(i, slot, view) sets the view of text i, the slot-th of its group,
// and returns its status. A text that fails gets the empty result. Texts are taken in groups, so
// that a group's views need be alive only together.
constexpr std::size_t kGroup = 1024;  // texts whose views are alive together in GetPassMany

template <class Take>
korvan_status GetPassMany(unsigned codepage, std::size_t count, char (*results)[33], Take&& take) {
    const CodePage* cp = Find(codepage);
    if (cp == nullptr) {
        for (std::size_t i = 0; i < count; ++i) results[i][0] = '\0';
        return KORVAN_E_CODEPAGE;
    }
    std::vector<TextView> views(std::min(count, kGroup));
    std::vector<std::size_t> failed;
    korvan_status first = KORVAN_OK;
    for (std::size_t at = 0; at < count; at += kGroup) {
        const std::size_t n = std::min(kGroup, count - at);
        failed.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (const auto s = take(at + i, i, views[i])) {
                if (first == KORVAN_OK) first = s;
                failed.push_back(i);
                views[i] = {};
            }
        basMD5::GetPassMany(views.data(), n, *cp, results + at);
        for (const std::size_t i : failed) results[at + i][0] = '\0';
    }
    return first;
}

}  // namespace

extern "C" {

const char* korvan_version(void) {
    // Narrowed at compile time: nothing to allocate, so nothing that could throw.
    static constexpr auto version = [] {
        std::array<char, std::size(KORVAN_VERSION_TEXT)> v{};
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>(KORVAN_VERSION_TEXT[i]);
        return v;
    }();
    return version.data();
}

const char* korvan_status_text(korvan_status status) {
    // A C caller may pass any int; C++ may not load an enum outside its range, so it is read as one.
    int value;
    std::memcpy(&value, &status, sizeof value);
    switch (value) {
        case KORVAN_OK: return "Success.";
        case KORVAN_E_UTF8: return "The text is not valid UTF-8.";
        case KORVAN_E_CODEPAGE: return "The code page is not a supported Windows ANSI code page.";
        case KORVAN_E_NOMEM: return "Out of memory.";
        case KORVAN_E_ARGUMENT: return "A required pointer is NULL, or a NULL text has a non-zero size.";
        case KORVAN_E_INTERRUPTED: return "The call was stopped by the thread's interrupt check.";
    }
    return "Unknown korvan status.";
}

int korvan_codepage_supported(unsigned codepage) {
    try {
        return Find(codepage) != nullptr ? 1 : 0;
    } catch (...) {
        return 0;  // the tables could not be set up: the code page cannot be used now
    }
}

unsigned korvan_default_codepage(void) {
    try {
        const CodePage* cp = Find(0);
        return cp != nullptr ? cp->Number() : 0;
    } catch (...) {
        return 0;
    }
}

const char* korvan_default_codepage_error(void) {
#ifdef _WIN32
    return nullptr;  // the host's ANSI code page is always there
#else
    try {
        return codepage::HostError();
    } catch (...) {
        return "Out of memory.";
    }
#endif
}

const char* korvan_codepage_error(long long codepage) {
    if (codepage == 0) return korvan_default_codepage_error();
    return korvan_codepage_error_no_default(codepage);
}

const char* korvan_codepage_error_no_default(long long codepage) {
    // One buffer a thread: the numbers a caller may ask about are too many to keep a text for each.
    thread_local std::string text;
    try {
        if (codepage > 0 && codepage <= 0xFFFF && Find(static_cast<unsigned>(codepage)) != nullptr) return nullptr;
        const std::string made = codepage::UnsupportedText(codepage);
        text.assign(made);  // into the buffer the thread has, where it is large enough
        return text.c_str();
    } catch (...) {
        return "Out of memory.";
    }
}

size_t korvan_codepages(unsigned* codepages, size_t capacity) {
    try {
        const auto numbers = codepage::PortableNumbers();
        for (std::size_t i = 0; i < numbers.size() && i < capacity && codepages != nullptr; ++i)
            codepages[i] = numbers[i];
        return numbers.size();
    } catch (...) {
        return 0;
    }
}

korvan_status korvan_entext(unsigned codepage, const char* text, size_t size, char** result, size_t* result_size) {
    Clear(result, result_size);
    if (result == nullptr) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        if (size > kPieceBytes)
            return LongUtf8(codepage, text, size, [&](const CodePage& cp, const auto& pieces) {
                return EnTextPieces(cp, pieces, result, result_size);
            });
        Text t;
        if (const auto s = FromUtf8(text, size, t)) return s;
        Text base64;
        if (const auto s = EnText(codepage, t, base64)) return s;
        return Give(std::string(base64.begin(), base64.end()), result, result_size);  // ASCII
    });
}

korvan_status korvan_detext(unsigned codepage, const char* text, size_t size, char** result, size_t* result_size) {
    Clear(result, result_size);
    if (result == nullptr) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        if (size > kPieceBytes)
            return LongUtf8(codepage, text, size, [&](const CodePage& cp, const auto& pieces) {
                return DeTextPieces(cp, pieces, result, result_size);
            });
        Text t;
        if (const auto s = FromUtf8(text, size, t)) return s;
        Text decoded;
        if (const auto s = DeText(codepage, t, decoded)) return s;
        std::string utf8;
        // The code pages' characters are all of the Basic Multilingual Plane and none is a
        // surrogate, so a decoded text always has UTF-8.
        if (!AppendUtf8(decoded, utf8)) return KORVAN_E_UTF8;
        return Give(utf8, result, result_size);
    });
}

korvan_status korvan_getpass(unsigned codepage, const char* text, size_t size, char result[33]) {
    if (result == nullptr) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        if (size > kPieceBytes)
            return LongUtf8(codepage, text, size, [&](const CodePage& cp, const auto& pieces) {
                return GetPassPieces(cp, pieces, result);
            });
        Text t;
        if (const auto s = FromUtf8(text, size, t)) return s;
        return GetPass(codepage, t, result);
    });
}

korvan_status korvan_getpass_many(unsigned codepage, const char* const* texts, const size_t* sizes, size_t count,
                                  char (*results)[33]) {
    if (count != 0 && (texts == nullptr || sizes == nullptr || results == nullptr)) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        std::vector<Text> decoded(std::min(count, kGroup));
        return GetPassMany(codepage, count, results, [&](std::size_t i, std::size_t slot, TextView& view) {
            decoded[slot].clear();
            const korvan_status s = FromUtf8(texts[i], sizes[i], decoded[slot]);
            view = decoded[slot];
            return s;
        });
    });
}

korvan_status korvan_check_password(unsigned codepage, const char* password, size_t size, const char* stored,
                                    size_t stored_size, int* matches) {
    return CheckPassword(stored, stored_size, matches,
                         [&](char pass[33]) { return korvan_getpass(codepage, password, size, pass); });
}

korvan_status korvan_check_password16(unsigned codepage, const uint16_t* password, size_t length, const char* stored,
                                      size_t stored_size, int* matches) {
    return CheckPassword(stored, stored_size, matches,
                         [&](char pass[33]) { return korvan_getpass16(codepage, password, length, pass); });
}

korvan_status korvan_entext16(unsigned codepage, const uint16_t* text, size_t length, uint16_t** result,
                              size_t* result_length) {
    Clear(result, result_length);
    if (result == nullptr || (text == nullptr && length != 0)) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        if (IsLong16(length))
            return LongUtf16(codepage, text, length, [&](const CodePage& cp, const auto& pieces) {
                return EnTextPieces(cp, pieces, result, result_length);
            });
        Text base64;
        if (const auto s = EnText(codepage, View16(text, length), base64)) return s;
        return Give(base64, result, result_length);
    });
}

korvan_status korvan_detext16(unsigned codepage, const uint16_t* text, size_t length, uint16_t** result,
                              size_t* result_length) {
    Clear(result, result_length);
    if (result == nullptr || (text == nullptr && length != 0)) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        if (IsLong16(length))
            return LongUtf16(codepage, text, length, [&](const CodePage& cp, const auto& pieces) {
                return DeTextPieces(cp, pieces, result, result_length);
            });
        Text decoded;
        if (const auto s = DeText(codepage, View16(text, length), decoded)) return s;
        return Give(decoded, result, result_length);
    });
}

korvan_status korvan_getpass16(unsigned codepage, const uint16_t* text, size_t length, char result[33]) {
    if (result == nullptr || (text == nullptr && length != 0)) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        if (IsLong16(length))
            return LongUtf16(codepage, text, length, [&](const CodePage& cp, const auto& pieces) {
                return GetPassPieces(cp, pieces, result);
            });
        return GetPass(codepage, View16(text, length), result);
    });
}

korvan_status korvan_getpass_many16(unsigned codepage, const uint16_t* const* texts, const size_t* lengths,
                                    size_t count, char (*results)[33]) {
    if (count != 0 && (texts == nullptr || lengths == nullptr || results == nullptr)) return KORVAN_E_ARGUMENT;
    return Guard([&] {
        return GetPassMany(codepage, count, results, [&](std::size_t i, std::size_t, TextView& view) {
            if (texts[i] == nullptr && lengths[i] != 0) return KORVAN_E_ARGUMENT;
            view = View16(texts[i], lengths[i]);
            return KORVAN_OK;
        });
    });
}

void korvan_set_interrupt(korvan_interrupt_fn fn, void* context) {
    tInterrupt = fn;
    tInterruptContext = fn != nullptr ? context : nullptr;
}

void korvan_free(void* result) {
    std::free(result);
}

}  // extern "C"
