// The Node-API addon over korvan's C interface. JavaScript strings are UTF-16 code units, the
// component's own unit, so they pass through unchanged. A call that fails returns its
// korvan_status as a number, or kTooLong; lib/api.js turns that into the error a Node user expects.
#include <napi.h>

#include <korvan/korvan.h>

#include "statuses.hpp"

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The status of a result longer than the longest string V8 makes, which lib/native.js tells
// the addon (buffer.constants.MAX_STRING_LENGTH) through setStringLimit. Not one of the
// library's statuses, which are 0 and above; exported as TOO_LONG.
constexpr int kTooLong = -1;
std::atomic<std::size_t> string_limit{std::numeric_limits<std::size_t>::max()};

bool TooLong(std::size_t length) {
    return length > string_limit.load(std::memory_order_relaxed);
}

// A string's code units, read into a buffer each thread keeps, so that a call allocates only its
// result. A buffer that a long text has grown past kKeep bytes is given back when the call is
// done: one large text must not hold its memory for the rest of the thread's life.
class Units {
public:
    Units(Napi::Env env, const Napi::Value& value) : units_(Buffer()) {
        std::size_t length = 0;
        NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, value, nullptr, 0, &length));
        units_.resize(length);
        // Node-API writes a NUL after the units: the buffer has room for it past size().
        NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, value, units_.data(), length + 1, &length));
    }

    ~Units() {
        if (units_.capacity() * sizeof(char16_t) > kKeep) std::u16string().swap(units_);
    }

    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    const std::uint16_t* data() const { return reinterpret_cast<const std::uint16_t*>(units_.data()); }
    std::size_t size() const { return units_.size(); }

private:
    static constexpr std::size_t kKeep = std::size_t(1) << 20;

    static std::u16string& Buffer() {
        thread_local std::u16string units;
        return units;
    }

    std::u16string& units_;
};

unsigned CodePage(const Napi::Value& value) {
    return value.As<Napi::Number>().Uint32Value();
}

using Convert16 = korvan_status (*)(unsigned, const std::uint16_t*, std::size_t, std::uint16_t**, std::size_t*);

// A result of the library's as a string, which it frees; kTooLong where V8 cannot hold it.
Napi::Value Result16(Napi::Env env, std::uint16_t* out, std::size_t length) {
    if (TooLong(length)) {
        korvan_free(out);
        return Napi::Number::New(env, kTooLong);
    }
    napi_value result = nullptr;
    const napi_status made = napi_create_string_utf16(env, reinterpret_cast<const char16_t*>(out), length, &result);
    korvan_free(out);
    NAPI_THROW_IF_FAILED(env, made, Napi::Value());
    return Napi::Value(env, result);
}

template <Convert16 convert>
Napi::Value ConvertOne(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const Units text(env, info[1]);
    std::uint16_t* out = nullptr;
    std::size_t length = 0;
    const korvan_status status = convert(CodePage(info[0]), text.data(), text.size(), &out, &length);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
    return Result16(env, out, length);
}

// The strict decode's problem as lib/api.js reads it: { offset, inBytes, message }, the message
// the library's sentence.
Napi::Object Problem(Napi::Env env, const korvan_problem& problem) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("offset", Napi::Number::New(env, static_cast<double>(problem.offset)));
    object.Set("inBytes", Napi::Boolean::New(env, problem.in_bytes != 0));
    object.Set("message", Napi::String::New(env, problem.message));
    return object;
}

// DeText by the strict rule: the text, a status, or for a damaged text its problem.
Napi::Value DetextStrict(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const Units text(env, info[1]);
    std::uint16_t* out = nullptr;
    std::size_t length = 0;
    korvan_problem problem;
    const korvan_status status =
        korvan_detext_strict16(CodePage(info[0]), text.data(), text.size(), &out, &length, &problem);
    if (status == KORVAN_E_DAMAGED) return Problem(env, problem);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
    return Result16(env, out, length);
}

Napi::Value GetPass(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const Units text(env, info[1]);
    char pass[33];
    const korvan_status status = korvan_getpass16(CodePage(info[0]), text.data(), text.size(), pass);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
    return Napi::String::New(env, pass, 32);
}

Napi::Value CheckPassword(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const Units password(env, info[1]);
    // In UTF-8 the 32 hexadecimal digits are 32 bytes and anything else is no match.
    const std::string stored = info[2].As<Napi::String>().Utf8Value();
    int matches = 0;
    const korvan_status status = korvan_check_password16(CodePage(info[0]), password.data(), password.size(),
                                                         stored.data(), stored.size(), &matches);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
    return Napi::Boolean::New(env, matches != 0);
}

Napi::Value Version(const Napi::CallbackInfo& info) {
    return Napi::String::New(info.Env(), korvan_version());
}

// The step -> version object of korvan.simdVersions(): the library's steps, and the version of
// each that this processor runs.
Napi::Value SimdVersions(const Napi::CallbackInfo& info) {
    Napi::Object versions = Napi::Object::New(info.Env());
    for (int step = 0; korvan_step_name(step) != nullptr; ++step)
        versions.Set(korvan_step_name(step), korvan_step_version(step));
    return versions;
}

Napi::Value CodePages(const Napi::CallbackInfo& info) {
    std::vector<unsigned> numbers(korvan_codepages(nullptr, 0));
    numbers.resize(korvan_codepages(numbers.data(), numbers.size()));
    Napi::Array array = Napi::Array::New(info.Env(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) array.Set(static_cast<uint32_t>(i), numbers[i]);
    return array;
}

Napi::Value Supported(const Napi::CallbackInfo& info) {
    return Napi::Boolean::New(info.Env(), korvan_codepage_supported(CodePage(info[0])) != 0);
}

// The library's sentence for a code page it refuses, or null; lib/api.js passes an integer and
// whether 0 is refused too.
Napi::Value CodePageError(const Napi::CallbackInfo& info) {
    const long long number = info[0].As<Napi::Number>().Int64Value();
    const char* text =
        info[1].ToBoolean() ? korvan_codepage_error_no_default(number) : korvan_codepage_error(number);
    return text != nullptr ? Napi::Value(Napi::String::New(info.Env(), text)) : info.Env().Null();
}

// The sentence for a number that no integer argument holds (936.5, NaN, 1e+30), written as
// JavaScript writes it.
Napi::Value CodePageErrorNamed(const Napi::CallbackInfo& info) {
    return Napi::String::New(info.Env(), korvan_codepage_error_named(info[0].As<Napi::String>().Utf8Value().c_str()));
}

void SetStringLimit(const Napi::CallbackInfo& info) {
    string_limit.store(static_cast<std::size_t>(info[0].As<Napi::Number>().Int64Value()), std::memory_order_relaxed);
}

// A batch of texts computed by the library's batch functions from a thread of libuv's pool, on up
// to `threads` threads (the C parameter's meaning: 0 every processor, 1 that thread alone); the
// promise resolves to the results in order, or to the first failure's status. The texts are read
// on the main thread into one buffer of UTF-16 code units, so that a batch of a million texts costs
// a few allocations, not a million. UTF-16 is the one form Node-API gives a string in whole: its
// UTF-8 turns a lone surrogate into U+FFFD and a pair into one character, and its Latin-1 drops
// every unit above 0xFF, where the component makes "?" of each unit.
class Batch : public Napi::AsyncWorker {
public:
    Batch(Napi::Env env, unsigned codepage, unsigned threads, const Napi::Array& texts)
        : Napi::AsyncWorker(env, "korvan"),
          codepage_(codepage),
          threads_(threads),
          deferred_(Napi::Promise::Deferred::New(env)) {
        const uint32_t count = texts.Length();
        std::vector<std::size_t> lengths;
        lengths.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            napi_value text = nullptr;
            NAPI_THROW_IF_FAILED_VOID(env, napi_get_element(env, texts, i, &text));
            std::size_t length = 0;
            NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, text, nullptr, 0, &length));
            const std::size_t at = units_.size();
            units_.resize(at + length + 1);  // room for the NUL that Node-API writes
            NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, text, units_.data() + at, length + 1, &length));
            units_.resize(at + length);
            lengths.push_back(length);
        }
        // The buffer no longer moves: each text is where it ended up in it.
        texts_.reserve(count);
        const char16_t* at = units_.data();
        for (const std::size_t length : lengths) {
            texts_.push_back({at, length, KORVAN_FORM_UTF16});
            at += length;
        }
    }

    Napi::Promise Promise() const { return deferred_.Promise(); }

protected:
    // The results, once Execute has succeeded.
    virtual Napi::Value Results(Napi::Env env) = 0;

    const unsigned codepage_;
    const unsigned threads_;
    std::vector<korvan_text> texts_;
    int status_ = KORVAN_OK;  // a korvan_status or kTooLong
    // Where status_ is KORVAN_E_DAMAGED: the first damaged text's index and its problem.
    std::size_t damaged_ = 0;
    korvan_problem problem_{};

private:
    void OnOK() override {
        const Napi::Env env = Env();
        if (status_ == KORVAN_E_DAMAGED) {
            Napi::Object problem = Problem(env, problem_);
            problem.Set("index", Napi::Number::New(env, static_cast<double>(damaged_)));
            deferred_.Resolve(problem);
            return;
        }
        if (status_ != KORVAN_OK) {
            deferred_.Resolve(Napi::Number::New(env, status_));
            return;
        }
        deferred_.Resolve(Results(env));
    }

    void OnError(const Napi::Error& error) override { deferred_.Reject(error.Value()); }

    std::u16string units_;
    Napi::Promise::Deferred deferred_;
};

class PassBatch final : public Batch {
public:
    using Batch::Batch;

private:
    void Execute() override {
        passes_.reset(new char[texts_.size()][33]);
        status_ = korvan_getpass_batch(codepage_, texts_.data(), texts_.size(), threads_, passes_.get(), nullptr);
    }

    Napi::Value Results(Napi::Env env) override {
        Napi::Array results = Napi::Array::New(env, texts_.size());
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            napi_value pass = nullptr;
            NAPI_THROW_IF_FAILED(env, napi_create_string_latin1(env, passes_[i], 32, &pass), Napi::Value());
            results.Set(static_cast<uint32_t>(i), pass);
        }
        return results;
    }

    std::unique_ptr<char[][33]> passes_;
};

using ConvertBatchFn = korvan_status (*)(unsigned, const korvan_text*, std::size_t, unsigned, korvan_form, void**,
                                         korvan_result*);

// EnText or DeText of the batch, the results in one block of the library's. EnText's come as
// UTF-8, which for Base64's ASCII is Latin-1 too: V8 copies them into its one-byte strings as they
// are. DeText's are any text, so UTF-16.
template <ConvertBatchFn convert, korvan_form form>
class ConvertBatch final : public Batch {
public:
    using Batch::Batch;

    ~ConvertBatch() override { korvan_free(block_); }

private:
    using Unit = std::conditional_t<form == KORVAN_FORM_UTF8, char, char16_t>;

    void Execute() override {
        results_.resize(texts_.size());
        status_ = convert(codepage_, texts_.data(), texts_.size(), threads_, form, &block_, results_.data());
        if (status_ == KORVAN_E_DAMAGED) return Explain();
        if (status_ != KORVAN_OK) return;
        for (const korvan_result& result : results_)
            if (TooLong(result.length)) status_ = kTooLong;
    }

    Napi::Value Results(Napi::Env env) override {
        const Unit* units = static_cast<const Unit*>(block_);
        Napi::Array results = Napi::Array::New(env, results_.size());
        for (std::size_t i = 0; i < results_.size(); ++i) {
            napi_value text = nullptr;
            const Unit* at = units + results_[i].offset;
            napi_status made;
            if constexpr (form == KORVAN_FORM_UTF8)
                made = napi_create_string_latin1(env, at, results_[i].length, &text);
            else
                made = napi_create_string_utf16(env, at, results_[i].length, &text);
            NAPI_THROW_IF_FAILED(env, made, Napi::Value());
            results.Set(static_cast<uint32_t>(i), text);
        }
        return results;
    }

    // The strict batch says which texts are damaged, not why: the first one's problem comes from
    // a strict decode of that text alone, which is the library's word for it.
    void Explain() {
        while (damaged_ < results_.size() && results_[damaged_].status != KORVAN_E_DAMAGED) ++damaged_;
        if (damaged_ == results_.size()) return;
        const korvan_text& text = texts_[damaged_];
        std::uint16_t* out = nullptr;
        const korvan_status status = korvan_detext_strict16(
            codepage_, static_cast<const std::uint16_t*>(text.units), text.length, &out, nullptr, &problem_);
        korvan_free(out);
        if (status != KORVAN_E_DAMAGED) status_ = status;
    }

    std::vector<korvan_result> results_;
    void* block_ = nullptr;
};

template <typename Worker>
Napi::Value Many(const Napi::CallbackInfo& info) {
    auto* batch = new Worker(info.Env(), CodePage(info[0]), info[2].As<Napi::Number>().Uint32Value(),
                             info[1].As<Napi::Array>());
    const Napi::Promise promise = batch->Promise();
    batch->Queue();  // the worker deletes itself once it has settled the promise
    return promise;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("version", Napi::Function::New(env, Version));
    exports.Set("libraryVersion", Napi::String::New(env, korvan_library_version()));
    exports.Set("simdVersions", Napi::Function::New(env, SimdVersions));
    exports.Set("codepages", Napi::Function::New(env, CodePages));
    exports.Set("supported", Napi::Function::New(env, Supported));
    exports.Set("setStringLimit", Napi::Function::New(env, SetStringLimit));
    exports.Set("TOO_LONG", Napi::Number::New(env, kTooLong));
    exports.Set("codepageError", Napi::Function::New(env, CodePageError));
    exports.Set("codepageErrorNamed", Napi::Function::New(env, CodePageErrorNamed));
    Napi::Object statuses = Napi::Object::New(env);
    for (const auto& status : korvan_node::kStatuses) statuses.Set(status.name, Napi::Number::New(env, status.value));
    exports.Set("status", statuses);
    exports.Set("entext", Napi::Function::New(env, ConvertOne<korvan_entext16>));
    exports.Set("detext", Napi::Function::New(env, ConvertOne<korvan_detext16>));
    exports.Set("getpass", Napi::Function::New(env, GetPass));
    exports.Set("checkPassword", Napi::Function::New(env, CheckPassword));
    exports.Set("entextMany", Napi::Function::New(env, Many<ConvertBatch<korvan_entext_batch, KORVAN_FORM_UTF8>>));
    exports.Set("detextMany", Napi::Function::New(env, Many<ConvertBatch<korvan_detext_batch, KORVAN_FORM_UTF16>>));
    exports.Set("detextStrict", Napi::Function::New(env, DetextStrict));
    exports.Set("detextStrictMany",
                Napi::Function::New(env, Many<ConvertBatch<korvan_detext_strict_batch, KORVAN_FORM_UTF16>>));
    exports.Set("getpassMany", Napi::Function::New(env, Many<PassBatch>));
    return exports;
}

}  // namespace

NODE_API_MODULE(korvan, Init)
