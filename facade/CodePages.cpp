// Which code page a number names, and the words for one that names none: written here once, for
// every front end.
#include <korvan/Facade.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

namespace korvan::facade {

const char* StatusText(int status) noexcept {
    switch (status) {
        case KORVAN_OK: return "Success.";
        case KORVAN_E_UTF8: return "The text is not valid UTF-8.";
        case KORVAN_E_CODEPAGE: return "The code page is not a supported Windows ANSI code page.";
        case KORVAN_E_NOMEM: return "Out of memory.";
        case KORVAN_E_ARGUMENT: return "A required pointer is NULL, or a NULL text has a non-zero size.";
        case KORVAN_E_INTERRUPTED: return "The call was stopped by the thread's interrupt check.";
        case KORVAN_E_DAMAGED: return "The text is not what EnText writes for any text of the code page.";
    }
    return "Unknown korvan status.";
}

#ifdef _WIN32

// The host's ANSI code page is the only one the Windows API converts with for this library.
const CodePage* Find(unsigned number) noexcept {
    const CodePage& host = codepage::Host();
    return number == 0 || number == host.Number() ? &host : nullptr;
}

const char* DefaultError() noexcept { return nullptr; }

const char* CodePageError(long long number, bool zeroIsDefault) noexcept {
    if ((number == 0 && zeroIsDefault) ||
        (number > 0 && number <= 0xFFFF && Find(static_cast<unsigned>(number)) != nullptr))
        return nullptr;
    return "the code page is not the host's ANSI code page";
}

const char* UnsupportedError(std::string_view) noexcept { return CodePageError(-1, false); }

const char* SettingError(std::string_view setting, std::string_view, unsigned& number) noexcept {
    number = 0;
    for (const char c : setting) {
        if (c < '0' || c > '9' || number > 0xFFFF) return CodePageError(-1, false);
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (CodePageError(number, false) == nullptr && !setting.empty()) return nullptr;
    number = 0;
    return CodePageError(-1, false);
}

std::size_t CodePages(unsigned* numbers, std::size_t capacity) noexcept {
    if (capacity > 0 && numbers != nullptr) numbers[0] = codepage::Host().Number();
    return 1;
}

#else

namespace {

// The process default is resolved when the library is loaded, on the thread that loads it (a
// host's main thread, under its interpreter lock), so that no later call, from whatever thread,
// reads the environment while the host may be writing it.
[[maybe_unused]] const bool kDefaultResolved = DefaultNumber() != 0;

// One buffer a thread: the numbers a caller may ask about are too many to keep a text for each.
const char* Kept(const std::string& made) {
    thread_local std::string text;
    text.assign(made);  // into the buffer the thread has, where it is large enough
    return text.c_str();
}

}  // namespace

const CodePage* Find(unsigned number) noexcept {
    try {
        return number == 0 ? &codepage::Host() : &codepage::Portable(number);
    } catch (...) {
        return nullptr;  // not one of them, no default, or the tables could not be set up now
    }
}

const char* DefaultError() noexcept {
    try {
        return codepage::HostError();
    } catch (...) {
        return StatusText(KORVAN_E_NOMEM);
    }
}

const char* CodePageError(long long number, bool zeroIsDefault) noexcept {
    if (number == 0 && zeroIsDefault) return DefaultError();
    try {
        if (number > 0 && number <= 0xFFFF && Find(static_cast<unsigned>(number)) != nullptr) return nullptr;
        return Kept(codepage::UnsupportedText(std::to_string(number)));
    } catch (...) {
        return StatusText(KORVAN_E_NOMEM);
    }
}

const char* UnsupportedError(std::string_view number) noexcept {
    try {
        return Kept(codepage::UnsupportedText(number));
    } catch (...) {
        return StatusText(KORVAN_E_NOMEM);
    }
}

const char* SettingError(std::string_view setting, std::string_view origin, unsigned& number) noexcept {
    number = 0;
    try {
        number = codepage::Portable(setting, origin).Number();
        return nullptr;
    } catch (const std::invalid_argument& e) {
        return Kept(e.what());
    } catch (...) {
        return StatusText(KORVAN_E_NOMEM);
    }
}

std::size_t CodePages(unsigned* numbers, std::size_t capacity) noexcept {
    try {
        const auto all = codepage::PortableNumbers();
        for (std::size_t i = 0; i < all.size() && i < capacity && numbers != nullptr; ++i) numbers[i] = all[i];
        return all.size();
    } catch (...) {
        return 0;
    }
}

#endif

unsigned DefaultNumber() noexcept {
    const CodePage* cp = Find(0);
    return cp != nullptr ? cp->Number() : 0;
}

}  // namespace korvan::facade
