// The C interface: the facade's functions in C's terms. A result is handed over in the memory the
// facade allocated for it; every rule, status and message is the facade's.
#include <korvan/korvan.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include <korvan/Facade.hpp>

using namespace korvan;
using facade::Status;

namespace {

static_assert(sizeof(char16_t) == sizeof(std::uint16_t));

korvan_status C(Status s) { return static_cast<korvan_status>(s); }

// A C caller may pass any int as an enum; C++ may not load an enum outside its range, so it is read
// as one.
template <class Enum>
int Int(const Enum& e) {
    int value;
    std::memcpy(&value, &e, sizeof value);
    return value;
}

// A caller's UTF-8 text, NULL with size 0 the empty text; false for NULL with a size.
bool View8(const char* text, std::size_t size, std::string_view& view) {
    if (text == nullptr) return size == 0;
    view = std::string_view(text, size);
    return true;
}

bool View16(const std::uint16_t* text, std::size_t length, TextView& view) {
    if (text == nullptr) return length == 0;
    view = TextView(reinterpret_cast<const char16_t*>(text), length);
    return true;
}

template <class Unit>
void Clear(Unit** result, std::size_t* size) {
    if (result != nullptr) *result = nullptr;
    if (size != nullptr) *size = 0;
}

// Hands a result over to the caller.
template <class Unit, class Facade>
korvan_status Hand(Status s, facade::Result<Facade>& made, Unit** result, std::size_t* size) {
    if (s != Status::Ok) return C(s);
    if (size != nullptr) *size = made.size();
    *result = reinterpret_cast<Unit*>(made.Release());
    return KORVAN_OK;
}

// One text's conversion: `convert(view, made)` on the caller's text, the result handed over.
template <class Made, class Unit, class View, class Convert>
korvan_status Converted(bool valid, View view, Unit** result, std::size_t* size, Convert&& convert) {
    Clear(result, size);
    if (result == nullptr || !valid) return KORVAN_E_ARGUMENT;
    facade::Result<Made> made;
    return Hand(convert(view, made), made, result, size);
}

// The facade's check, its answer as C's int.
template <class Check>
korvan_status Matches(int* out, Check&& check) {
    bool matches = false;
    const Status s = check(matches);
    *out = matches ? 1 : 0;
    return C(s);
}

// A strict decode, its problem copied out for the caller.
template <class Decode>
Status Strict(korvan_problem* out, Decode&& decode) {
    facade::Problem problem;
    const Status s = decode(problem);
    if (out != nullptr) {
        *out = {};
        if (s == Status::Damaged) {
            out->offset = problem.offset;
            out->in_bytes = problem.inBytes ? 1 : 0;
            // The messages are short; one that were not would end at the buffer's end.
            problem.message.copy(out->message, sizeof out->message - 1);
        }
    }
    return s;
}

}  // namespace

extern "C" {

const char* korvan_version(void) { return facade::Version(); }
const char* korvan_library_version(void) { return facade::LibraryVersion(); }
const char* korvan_step_name(int step) { return facade::StepName(step); }
const char* korvan_step_version(int step) { return facade::StepVersion(step); }

const char* korvan_status_text(korvan_status status) { return facade::StatusText(Int(status)); }

int korvan_codepage_supported(unsigned codepage) { return facade::Find(codepage) != nullptr ? 1 : 0; }
unsigned korvan_default_codepage(void) { return facade::DefaultNumber(); }
const char* korvan_default_codepage_error(void) { return facade::DefaultError(); }
const char* korvan_codepage_error(long long codepage) { return facade::CodePageError(codepage, true); }
const char* korvan_codepage_error_no_default(long long codepage) { return facade::CodePageError(codepage, false); }
const char* korvan_codepage_error_named(const char* number) {
    return facade::UnsupportedError(number != nullptr ? number : "");
}
const char* korvan_codepage_setting(const char* setting, const char* origin, unsigned* codepage) {
    unsigned number = 0;
    const char* error = facade::SettingError(setting != nullptr ? setting : "", origin != nullptr ? origin : "", number);
    if (codepage != nullptr) *codepage = number;
    return error;
}
size_t korvan_codepages(unsigned* codepages, size_t capacity) { return facade::CodePages(codepages, capacity); }

void korvan_set_interrupt(korvan_interrupt_fn fn, void* context) { facade::SetInterrupt(fn, context); }

korvan_status korvan_entext(unsigned codepage, const char* text, size_t size, char** result, size_t* result_size) {
    std::string_view view;
    return Converted<char>(View8(text, size, view), view, result, result_size, [&](auto v, auto& made) {
        return facade::EnText(facade::Find(codepage), v, made);
    });
}

korvan_status korvan_detext(unsigned codepage, const char* text, size_t size, char** result, size_t* result_size) {
    std::string_view view;
    return Converted<char>(View8(text, size, view), view, result, result_size, [&](auto v, auto& made) {
        return facade::DeText(facade::Find(codepage), v, made);
    });
}

korvan_status korvan_entext16(unsigned codepage, const uint16_t* text, size_t length, uint16_t** result,
                              size_t* result_length) {
    TextView view;
    return Converted<char16_t>(View16(text, length, view), view, result, result_length, [&](auto v, auto& made) {
        return facade::EnText(facade::Find(codepage), v, made);
    });
}

korvan_status korvan_detext16(unsigned codepage, const uint16_t* text, size_t length, uint16_t** result,
                              size_t* result_length) {
    TextView view;
    return Converted<char16_t>(View16(text, length, view), view, result, result_length, [&](auto v, auto& made) {
        return facade::DeText(facade::Find(codepage), v, made);
    });
}

korvan_status korvan_getpass(unsigned codepage, const char* text, size_t size, char result[33]) {
    std::string_view view;
    if (result == nullptr || !View8(text, size, view)) return KORVAN_E_ARGUMENT;
    return C(facade::GetPass(facade::Find(codepage), view, result));
}

korvan_status korvan_getpass16(unsigned codepage, const uint16_t* text, size_t length, char result[33]) {
    TextView view;
    if (result == nullptr || !View16(text, length, view)) return KORVAN_E_ARGUMENT;
    return C(facade::GetPass(facade::Find(codepage), view, result));
}

korvan_status korvan_check_password(unsigned codepage, const char* password, size_t size, const char* stored,
                                    size_t stored_size, int* matches) {
    if (matches != nullptr) *matches = 0;
    std::string_view view, value;
    if (matches == nullptr || !View8(password, size, view) || !View8(stored, stored_size, value))
        return KORVAN_E_ARGUMENT;
    return Matches(matches, [&](bool& match) { return facade::CheckPassword(facade::Find(codepage), view, value, match); });
}

korvan_status korvan_check_password16(unsigned codepage, const uint16_t* password, size_t length, const char* stored,
                                      size_t stored_size, int* matches) {
    if (matches != nullptr) *matches = 0;
    TextView view;
    std::string_view value;
    if (matches == nullptr || !View16(password, length, view) || !View8(stored, stored_size, value))
        return KORVAN_E_ARGUMENT;
    return Matches(matches, [&](bool& match) { return facade::CheckPassword(facade::Find(codepage), view, value, match); });
}

korvan_status korvan_getpass_batch(unsigned codepage, const korvan_text* texts, size_t count, unsigned threads,
                                   char (*passes)[33], korvan_status* statuses) {
    return C(facade::GetPassBatch(facade::Find(codepage), texts, count, threads, passes, statuses));
}

korvan_status korvan_entext_batch(unsigned codepage, const korvan_text* texts, size_t count, unsigned threads,
                                  korvan_form form, void** units, korvan_result* results) {
    return C(facade::EnTextBatch(facade::Find(codepage), texts, count, threads, Int(form), units, results));
}

korvan_status korvan_detext_batch(unsigned codepage, const korvan_text* texts, size_t count, unsigned threads,
                                  korvan_form form, void** units, korvan_result* results) {
    return C(facade::DeTextBatch(facade::Find(codepage), texts, count, threads, Int(form), units, results));
}

korvan_status korvan_detext_strict_batch(unsigned codepage, const korvan_text* texts, size_t count, unsigned threads,
                                         korvan_form form, void** units, korvan_result* results) {
    return C(facade::DeTextStrictBatch(facade::Find(codepage), texts, count, threads, Int(form), units, results));
}

korvan_status korvan_detext_strict(unsigned codepage, const char* text, size_t size, char** result,
                                   size_t* result_size, korvan_problem* problem) {
    std::string_view view;
    if (problem != nullptr) *problem = {};
    return Converted<char>(View8(text, size, view), view, result, result_size, [&](auto v, auto& made) {
        return Strict(problem, [&](facade::Problem& p) { return facade::DeTextStrict(facade::Find(codepage), v, made, p); });
    });
}

korvan_status korvan_detext_strict16(unsigned codepage, const uint16_t* text, size_t length, uint16_t** result,
                                     size_t* result_length, korvan_problem* problem) {
    TextView view;
    if (problem != nullptr) *problem = {};
    return Converted<char16_t>(View16(text, length, view), view, result, result_length, [&](auto v, auto& made) {
        return Strict(problem, [&](facade::Problem& p) { return facade::DeTextStrict(facade::Find(codepage), v, made, p); });
    });
}

// The forms of 1.0, arrays of pointers and sizes: a batch on the calling thread.
korvan_status korvan_getpass_many(unsigned codepage, const char* const* texts, const size_t* sizes, size_t count,
                                  char (*results)[33]) {
    if (count != 0 && (texts == nullptr || sizes == nullptr || results == nullptr)) return KORVAN_E_ARGUMENT;
    return C(facade::GetPassMany(facade::Find(codepage), texts, sizes, count, results));
}

korvan_status korvan_getpass_many16(unsigned codepage, const uint16_t* const* texts, const size_t* lengths,
                                    size_t count, char (*results)[33]) {
    if (count != 0 && (texts == nullptr || lengths == nullptr || results == nullptr)) return KORVAN_E_ARGUMENT;
    return C(facade::GetPassMany(facade::Find(codepage), texts, lengths, count, results));
}

void korvan_free(void* result) { std::free(result); }

}  // extern "C"
