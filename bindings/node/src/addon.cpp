// The Node-API addon over korvan's C interface. JavaScript strings are UTF-16 code units, the
// component's own unit, so they pass through unchanged. A call that fails returns its
// korvan_status as a number; lib/api.js turns that into the error a Node user expects.
#include <napi.h>

#include <korvan/korvan.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A string's code units, read into a buffer each thread keeps, so a call allocates only its result.
const std::u16string& Units(Napi::Env env, const Napi::Value& value) {
    thread_local std::u16string units;
    std::size_t length = 0;
    NAPI_THROW_IF_FAILED(env, napi_get_value_string_utf16(env, value, nullptr, 0, &length), units);
    units.resize(length);
    // Node-API writes a NUL after the units: the buffer has room for it past size().
    NAPI_THROW_IF_FAILED(env, napi_get_value_string_utf16(env, value, units.data(), length + 1, &length), units);
    return units;
}

const std::uint16_t* Data(const std::u16string& units) {
    return reinterpret_cast<const std::uint16_t*>(units.data());
}

unsigned CodePage(const Napi::Value& value) {
    return value.As<Napi::Number>().Uint32Value();
}

using Convert16 = korvan_status (*)(unsigned, const std::uint16_t*, std::size_t, std::uint16_t**, std::size_t*);

// EnText or DeText of one text: the result as an owned string, or the status.
korvan_status Convert(Convert16 convert, unsigned codepage, const std::u16string& text, std::u16string& result) {
    std::uint16_t* out = nullptr;
    std::size_t length = 0;
    const korvan_status status = convert(codepage, Data(text), text.size(), &out, &length);
    if (status == KORVAN_OK) result.assign(reinterpret_cast<const char16_t*>(out), length);
    korvan_free(out);
    return status;
}

template <Convert16 convert>
Napi::Value ConvertOne(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const std::u16string& text = Units(env, info[1]);
    std::uint16_t* out = nullptr;
    std::size_t length = 0;
    const korvan_status status = convert(CodePage(info[0]), Data(text), text.size(), &out, &length);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
    napi_value result = nullptr;
    const napi_status made = napi_create_string_utf16(env, reinterpret_cast<const char16_t*>(out), length, &result);
    korvan_free(out);
    NAPI_THROW_IF_FAILED(env, made, Napi::Value());
    return Napi::Value(env, result);
}

Napi::Value GetPass(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const std::u16string& text = Units(env, info[1]);
    char pass[33];
    const korvan_status status = korvan_getpass16(CodePage(info[0]), Data(text), text.size(), pass);
    if (status != KORVAN_OK) return Napi::Number::New(env, status);
    return Napi::String::New(env, pass, 32);
}

Napi::Value CheckPassword(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    const std::u16string& password = Units(env, info[1]);
    // In UTF-8 the 32 hexadecimal digits are 32 bytes and anything else is no match.
    const std::string stored = info[2].As<Napi::String>().Utf8Value();
    int matches = 0;
    const korvan_status status = korvan_check_password16(CodePage(info[0]), Data(password), password.size(),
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

// A batch of texts converted on a thread of libuv's pool; the promise resolves to the results
// in order, or rejects with the first failure's status.
class Batch final : public Napi::AsyncWorker {
public:
    enum class Op { EnText, DeText, GetPass };

    Batch(Napi::Env env, Op op, unsigned codepage, const Napi::Array& texts)
        : Napi::AsyncWorker(env, "korvan"), op_(op), codepage_(codepage), deferred_(Napi::Promise::Deferred::New(env)) {
        texts_.reserve(texts.Length());
        for (uint32_t i = 0; i < texts.Length(); ++i) texts_.push_back(texts.Get(i).As<Napi::String>().Utf16Value());
    }

    Napi::Promise Promise() const { return deferred_.Promise(); }

protected:
    void Execute() override {
        for (std::u16string& text : texts_) {
            std::u16string result;
            korvan_status status = KORVAN_OK;
            if (op_ == Op::GetPass) {
                char pass[33];
                status = korvan_getpass16(codepage_, Data(text), text.size(), pass);
                result.assign(pass, pass + 32);
            } else {
                status = Convert(op_ == Op::EnText ? korvan_entext16 : korvan_detext16, codepage_, text, result);
            }
            if (status != KORVAN_OK) {
                status_ = status;
                return;
            }
            text = std::move(result);  // each result takes its text's place
        }
    }

    void OnOK() override {
        const Napi::Env env = Env();
        if (status_ != KORVAN_OK) {
            deferred_.Resolve(Napi::Number::New(env, status_));
            return;
        }
        Napi::Array results = Napi::Array::New(env, texts_.size());
        for (std::size_t i = 0; i < texts_.size(); ++i) results.Set(static_cast<uint32_t>(i), Napi::String::New(env, texts_[i]));
        deferred_.Resolve(results);
    }

    void OnError(const Napi::Error& error) override { deferred_.Reject(error.Value()); }

private:
    Op op_;
    unsigned codepage_;
    std::vector<std::u16string> texts_;
    korvan_status status_ = KORVAN_OK;
    Napi::Promise::Deferred deferred_;
};

template <Batch::Op op>
Napi::Value Many(const Napi::CallbackInfo& info) {
    auto* batch = new Batch(info.Env(), op, CodePage(info[0]), info[1].As<Napi::Array>());
    const Napi::Promise promise = batch->Promise();
    batch->Queue();  // the worker deletes itself once it has settled the promise
    return promise;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("version", Napi::Function::New(env, Version));
    exports.Set("codepages", Napi::Function::New(env, CodePages));
    exports.Set("supported", Napi::Function::New(env, Supported));
    exports.Set("entext", Napi::Function::New(env, ConvertOne<korvan_entext16>));
    exports.Set("detext", Napi::Function::New(env, ConvertOne<korvan_detext16>));
    exports.Set("getpass", Napi::Function::New(env, GetPass));
    exports.Set("checkPassword", Napi::Function::New(env, CheckPassword));
    exports.Set("entextMany", Napi::Function::New(env, Many<Batch::Op::EnText>));
    exports.Set("detextMany", Napi::Function::New(env, Many<Batch::Op::DeText>));
    exports.Set("getpassMany", Napi::Function::New(env, Many<Batch::Op::GetPass>));
    return exports;
}

}  // namespace

NODE_API_MODULE(korvan, Init)
