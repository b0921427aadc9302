// What the C++ clients of KORVAN.dll under Wine share: checks that count and print their
// failures, text and HRESULT forms for the messages, the registry as registration leaves it, and
// the table of calls with their known results on a code-page-936 host.
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KORVAN.h"

namespace korvan::wine {

// Failed checks so far, on every thread.
extern std::atomic<int> gFailures;

// Counts and prints a failure unless `ok`; gives `ok`.
bool Check(bool ok, const std::string& what);
bool CheckHr(HRESULT got, HRESULT want, const std::string& what);
bool CheckText(std::wstring_view got, std::wstring_view want, const std::string& what);

// Printable ASCII as it is, anything else as \uXXXX.
std::string Narrow(std::wstring_view text);
std::string Hr(HRESULT hr);
std::wstring Text(BSTR s);
std::wstring Text(const GUID& guid);
bool SamePath(const std::wstring& a, const std::wstring& b);

// An automation string of `text`; NULL for a view without data.
BSTR Alloc(std::wstring_view text);

template <class T>
struct Ptr {
    T* p = nullptr;
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    ~Ptr() { Reset(); }
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T* operator->() const { return p; }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// ---- registry ----

extern const std::wstring kClassKey;  // CLSID\{the class}

// A string value of `key` below `root`.
std::optional<std::wstring> Value(const std::wstring& key, const wchar_t* name, HKEY root = HKEY_CLASSES_ROOT);
bool KeyExists(const std::wstring& key);
// Every value that registration writes is there and names `dll`.
void CheckRegistry(const std::wstring& dll);
// None of the keys that registration writes, directly or through RegisterTypeLib, is there.
void CheckUnregistered();

// ---- calls ----

enum Method { kEnText, kDeText, kGetPass, kVersion };
extern const wchar_t* const kNames[4];
extern const DISPID kDispIds[4];

struct Case {
    Method method;
    std::wstring_view text;  // no data: a NULL BSTR
    std::wstring_view want;
};
extern const std::vector<Case> kCases;

HRESULT EarlyBound(_URL* url, Method m, BSTR text, BSTR* result);
// IDispatch::Invoke as a method call with `text` as the argument (none for Version); `result`
// is the result's text, or empty when the result is no string.
HRESULT LateBound(IDispatch* disp, Method m, BSTR text, std::optional<std::wstring>& result);
std::string Describe(const Case& c);
// Case `c` called early-bound through `url`, or late-bound through `disp` when `url` is null,
// with `text` as the argument, and its result checked; `what` begins each message.
bool CheckCall(_URL* url, IDispatch* disp, const Case& c, BSTR text, const std::string& what);

// ---- the program ----

// KORVAN.dll loaded as a plain DLL, with its registration entry points.
struct Server {
    explicit Server(const std::wstring& dll);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();
    bool Loaded() const { return registerServer && unregisterServer; }

    HMODULE module;
    HRESULT(WINAPI* registerServer)() = nullptr;
    HRESULT(WINAPI* unregisterServer)() = nullptr;
};

// One thing a client checks: `client MODE` or, with `takesDll`, `client MODE DLL`, DLL being
// the server's Windows path.
struct Mode {
    const wchar_t* name;
    bool takesDll;
    int (*run)(const std::wstring& dll);
};

// Runs the mode that the command line names in a single-threaded apartment. Exit status 0 when
// it ran and every check held, 1 on a failed check, 2 on a usage error.
int Main(int argc, wchar_t** argv, std::initializer_list<Mode> modes, const char* usage);

}  // namespace korvan::wine
