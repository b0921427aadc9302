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
#include <utility>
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

// EnText or DeText of one text: the result as an owned string, or the status.
int Convert(Convert16 convert, unsigned codepage, const std::uint16_t* text, std::size_t size,
            std::u16string& result) {
    std::uint16_t* out = nullptr;
    std::size_t length = 0;
    int status = convert(codepage, text, size, &out, &length);
    if (status == KORVAN_OK && TooLong(length)) status = kTooLong;
    if (status == KORVAN_OK) result.assign(reinterpret_cast<const char16_t*>(out), length);
    korvan_free(out);
    return status;
}

template <Convert16 convert>
Napi::Value ConvertOne(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const Units text(env, info[1]);
    std::uint16_t* out = nullptr;
    std::size_t length = 0;
    const korvan_status status = convert(CodePage(info[0]), text.data(), text.size(), &out, &length);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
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

void SetStringLimit(const Napi::CallbackInfo& info) {
    string_limit.store(static_cast<std::size_t>(info[0].As<Napi::Number>().Int64Value()), std::memory_order_relaxed);
}

// A batch of texts converted on a thread of libuv's pool; the promise resolves to the results
// in order, or to the first failure's status. The texts are read on the main thread into one
// buffer of code units, so that a batch of a million texts costs a few allocations, not a million.
class Batch : public Napi::AsyncWorker {
public:
    Batch(Napi::Env env, unsigned codepage, const Napi::Array& texts)
        : Napi::AsyncWorker(env, "korvan"), codepage_(codepage), deferred_(Napi::Promise::Deferred::New(env)) {
        const uint32_t count = texts.Length();
        lengths_.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            napi_value text = nullptr;
            NAPI_THROW_IF_FAILED_VOID(env, napi_get_element(env, texts, i, &text));
            std::size_t length = 0;
            NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, text, nullptr, 0, &length));
            const std::size_t at = units_.size();
            units_.resize(at + length + 1);  // room for the NUL that Node-API writes
            NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, text, units_.data() + at, length + 1, &length));
            units_.resize(at + length);
            lengths_.push_back(length);
        }
    }

    Napi::Promise Promise() const { return deferred_.Promise(); }

protected:
    // Calls each(text, length) for the texts in order.
    template <typename Each>
    void ForEach(Each&& each) const {
        const char16_t* text = units_.data();
        for (const std::size_t length : lengths_) {
            each(reinterpret_cast<const std::uint16_t*>(text), length);
            text += length;
        }
    }

    std::size_t Count() const { return lengths_.size(); }
    const std::vector<std::size_t>& Lengths() const { return lengths_; }

    // The results, once Execute has succeeded.
    virtual Napi::Value Results(Napi::Env env) = 0;

    unsigned codepage_;
    int status_ = KORVAN_OK;  // a korvan_status or kTooLong

private:
    void OnOK() override {
        const Napi::Env env = Env();
        if (status_ != KORVAN_OK) {
            deferred_.Resolve(Napi::Number::New(env, status_));
            return;
        }
        deferred_.Resolve(Results(env));
    }

    void OnError(const Napi::Error& error) override { deferred_.Reject(error.Value()); }

    std::u16string units_;
    std::vector<std::size_t> lengths_;
    Napi::Promise::Deferred deferred_;
};

// GetPass of the batch through the library's batch form, which hashes many texts side by side.
class PassBatch final : public Batch {
public:
    using Batch::Batch;

private:
    void Execute() override {
        std::vector<const std::uint16_t*> texts;
        texts.reserve(Count());
        ForEach([&](const std::uint16_t* text, std::size_t) { texts.push_back(text); });
        passes_.reset(new char[Count()][33]);
        status_ = korvan_getpass_many16(codepage_, texts.data(), Lengths().data(), Count(), passes_.get());
    }

    Napi::Value Results(Napi::Env env) override {
        Napi::Array results = Napi::Array::New(env, Count());
        for (std::size_t i = 0; i < Count(); ++i) {
            napi_value pass = nullptr;
            NAPI_THROW_IF_FAILED(env, napi_create_string_latin1(env, passes_[i], 32, &pass), Napi::Value());
            results.Set(static_cast<uint32_t>(i), pass);
        }
        return results;
    }

    std::unique_ptr<char[][33]> passes_;
};

// EnText or DeText of each text of the batch.
template <Convert16 convert>
class ConvertBatch final : public Batch {
public:
    using Batch::Batch;

private:
    void Execute() override {
        results_.reserve(Count());
        ForEach([&](const std::uint16_t* text, std::size_t length) {
            if (status_ != KORVAN_OK) return;
            std::u16string result;
            status_ = Convert(convert, codepage_, text, length, result);
            results_.push_back(std::move(result));
        });
    }

    Napi::Value Results(Napi::Env env) override {
        Napi::Array results = Napi::Array::New(env, results_.size());
        for (std::size_t i = 0; i < results_.size(); ++i) results.Set(static_cast<uint32_t>(i), Napi::String::New(env, results_[i]));
        return results;
    }

    std::vector<std::u16string> results_;
};

template <typename Worker>
Napi::Value Many(const Napi::CallbackInfo& info) {
    auto* batch = new Worker(info.Env(), CodePage(info[0]), info[1].As<Napi::Array>());
    const Napi::Promise promise = batch->Promise();
    batch->Queue();  // the worker deletes itself once it has settled the promise
    return promise;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("version", Napi::Function::New(env, Version));
    exports.Set("codepages", Napi::Function::New(env, CodePages));
    exports.Set("supported", Napi::Function::New(env, Supported));
    exports.Set("setStringLimit", Napi::Function::New(env, SetStringLimit));
    exports.Set("TOO_LONG", Napi::Number::New(env, kTooLong));
    exports.Set("codepageError", Napi::Function::New(env, CodePageError));
    Napi::Object statuses = Napi::Object::New(env);
    for (const auto& status : korvan_node::kStatuses) statuses.Set(status.name, Napi::Number::New(env, status.value));
    exports.Set("status", statuses);
    exports.Set("entext", Napi::Function::New(env, ConvertOne<korvan_entext16>));
    exports.Set("detext", Napi::Function::New(env, ConvertOne<korvan_detext16>));
    exports.Set("getpass", Napi::Function::New(env, GetPass));
    exports.Set("checkPassword", Napi::Function::New(env, CheckPassword));
    exports.Set("entextMany", Napi::Function::New(env, Many<ConvertBatch<korvan_entext16>>));
    exports.Set("detextMany", Napi::Function::New(env, Many<ConvertBatch<korvan_detext16>>));
    exports.Set("getpassMany", Napi::Function::New(env, Many<PassBatch>));
    return exports;
}

}  // namespace

NODE_API_MODULE(korvan, Init)
