// KORVAN.dll under load and at its limits, run under Wine on a code-page-936 host:
//   korvan-stress cycles            create, call and release objects 10,000 times; the object and
//                                   lock counts of the loaded DLL go back to zero every time, and
//                                   an unlock without a lock changes nothing
//   korvan-stress reload            load and truly unload the DLL 5,000 times: nothing it took
//                                   (TLS slots, heap, the DLL itself) outlives an unload
//   korvan-stress threads           8 single-threaded apartments, each with its own objects,
//                                   call all four methods 10,000 times, every result checked
//   korvan-stress long              texts of 64 Mi characters with double-byte characters, NUL
//                                   characters and lone surrogates, early- and late-bound
//   korvan-stress invoke            IDispatch::Invoke with wrong argument counts and types,
//                                   unknown DISPIDs and flags other than a method call
//   korvan-stress registration DLL  registering twice, unregistering twice and unregistering
//                                   where it was never registered, with the whole class registry
//                                   compared before and after
//   korvan-stress snapshot FILE     keeps the class registry in FILE
//   korvan-stress same FILE         the class registry is as FILE keeps it, key for key
//   korvan-stress peruser FILE      after per-user registration: what it wrote, against FILE,
//                                   and the class it names
// The first five need the server registered, registration a prefix where it never was. Each
// prints its figures; exit status 0 when every check holds.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/wine/Support.hpp"

namespace {

using namespace korvan::wine;
using namespace std::literals;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The loaded server's own DllCanUnloadNow, or nullptr when it is not loaded.
using CanUnloadNow = HRESULT(WINAPI*)();
CanUnloadNow LoadedCanUnloadNow() {
    HMODULE dll = GetModuleHandleW(L"KORVAN.dll");
    return dll ? reinterpret_cast<CanUnloadNow>(GetProcAddress(dll, "DllCanUnloadNow")) : nullptr;
}

CLSID ProgIdClass() {
    CLSID clsid{};
    CheckHr(CLSIDFromProgID(L"KORVAN.URL", &clsid), S_OK, "CLSIDFromProgID");
    return clsid;
}

// Every heap of the process, the C runtimes' and COM's included: the bytes committed to it and
// the bytes held in its blocks.
struct HeapSizes {
    std::size_t committed = 0, used = 0;
};
HeapSizes Heaps() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    HeapSizes sizes;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_REGION) sizes.committed += entry.Region.dwCommittedSize;
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) sizes.used += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return sizes;
}
std::size_t HeapBytes() { return Heaps().used; }

// ---- create, call, release ----

// Each cycle makes one object in one of three ways: CoCreateInstance for _URL, by the ProgID for
// IDispatch (called late-bound), or through the class factory with the server locked. While it
// lives the DLL may not unload; once it is released, and the lock undone, it may.
int Cycles(const std::wstring&) {
    const int kCycles = 10000;
    const CLSID byProgId = ProgIdClass();
    CanUnloadNow canUnloadNow = nullptr;
    std::size_t calls = 0, heapAtWarm = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kCycles && gFailures == 0; ++i) {
        if (i == 1000) heapAtWarm = HeapBytes();
        const Case& c = kCases[i % kCases.size()];
        const std::string what = "cycle " + std::to_string(i);
        Ptr<_URL> url;
        Ptr<IDispatch> disp;
        Ptr<IClassFactory> factory;
        HRESULT hr = S_OK;
        switch (i % 3) {
        case 0:
            hr = CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID__URL, url.Out());
            break;
        case 1:
            hr = CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.Out());
            break;
        case 2:
            hr = CoGetClassObject(CLSID_URL, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.Out());
            // An unlock without a lock changes nothing: the lock below still holds the server.
            if (SUCCEEDED(hr)) CheckHr(factory->LockServer(FALSE), S_OK, what + ": LockServer(FALSE) unlocked");
            if (SUCCEEDED(hr)) hr = factory->LockServer(TRUE);
            if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID__URL, url.Out());
            break;
        }
        if (!CheckHr(hr, S_OK, what + ": creating the object")) break;
        if (!canUnloadNow && !Check((canUnloadNow = LoadedCanUnloadNow()) != nullptr, "KORVAN.dll is loaded")) break;
        CheckHr(canUnloadNow(), S_FALSE, what + ": DllCanUnloadNow while the object lives");
        BSTR text = Alloc(c.text);
        CheckCall(url.p, disp.p, c, text, what + " ");
        SysFreeString(text);
        ++calls;
        url.Reset();
        disp.Reset();
        if (factory.p) {
            CheckHr(canUnloadNow(), S_FALSE, what + ": DllCanUnloadNow while the server is locked");
            factory->LockServer(FALSE);
            factory.Reset();
        }
        CheckHr(canUnloadNow(), S_OK, what + ": DllCanUnloadNow after the release");
    }
    const double seconds = Seconds(start);
    // Nothing is kept per object or call: after the first thousand cycles the heaps stop growing
    // (16 KiB is less than two bytes a cycle).
    const long long growth = static_cast<long long>(HeapBytes()) - static_cast<long long>(heapAtWarm);
    Check(growth < 16 << 10, "the heaps grew by " + std::to_string(growth) + " bytes over 9,000 cycles");
    if (canUnloadNow) CheckHr(canUnloadNow(), S_OK, "DllCanUnloadNow at the end");
    // What a script does for each page: create, one late-bound call, release; by CoCreateInstance
    // as a script host does, and through a class factory held, which leaves the DLL's own work.
    const int kLateCycles = 5000;
    double lateSeconds[2] = {};
    Ptr<IClassFactory> factory;
    CheckHr(CoGetClassObject(CLSID_URL, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.Out()), S_OK,
            "CoGetClassObject");
    for (int held = 0; held < 2 && factory.p; ++held) {
        const auto lateStart = Clock::now();
        for (int i = 0; i < kLateCycles && gFailures == 0; ++i) {
            const std::string what = "late-bound cycle " + std::to_string(i);
            Ptr<IDispatch> disp;
            const HRESULT hr = held ? factory->CreateInstance(nullptr, IID_IDispatch, disp.Out())
                                    : CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.Out());
            if (!CheckHr(hr, S_OK, what)) break;
            CheckCall(nullptr, disp.p, kCases.back(), nullptr, what + " ");
        }
        lateSeconds[held] = Seconds(lateStart);
    }
    factory.Reset();
    // And the platform lets it go.
    CoFreeUnusedLibrariesEx(0, 0);
    Check(GetModuleHandleW(L"KORVAN.dll") == nullptr, "KORVAN.dll is unloaded by CoFreeUnusedLibrariesEx");
    std::printf("stress: %d create, call, release cycles, %zu calls, %.2f s; heaps %+lld bytes since cycle 1000; "
                "create, late-bound Version, release: %.1f us a cycle by CoCreateInstance, %.1f us through a class "
                "factory held\n",
                kCycles, calls, seconds, growth, lateSeconds[0] * 1e6 / kLateCycles, lateSeconds[1] * 1e6 / kLateCycles);
    return 0;
}

// ---- load and unload ----

// The TLS index that the process hands out next: one that any DLL leaking slots pushes up.
DWORD NextTlsIndex() {
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    return index;
}

// On a host whose ANSI code page is UTF-8 (65001): a character of three bytes cannot be an ANSI
// code, so its conversion fails (inside, by an exception) and the method gives the empty text.
const Case kUtf8Cases[] = {
    {kEnText, L"abc", L"YWJj"},
    {kEnText, L"a\u554A", L""},
    {kDeText, L"YWJj", L"abc"},
    {kGetPass, L"abc", L"474D81672214616C54497CB60DFF1F76"},
    {kGetPass, L"a\u554A", L""},
    {kVersion, {}, L"1.0"},
};

// Each cycle loads the DLL through COM, calls all four methods early-bound, the failing ones
// among them, and Version late-bound (which takes the type information), releases the object
// and lets COM free the DLL. A host that frees unused libraries runs for months this way: what
// an unload leaves behind adds up until the process runs out of it (TLS slots give out first,
// after about 1,080 cycles). Run on a UTF-8 host.
int Reload(const std::wstring&) {
    if (!Check(GetACP() == CP_UTF8, "the host's ANSI code page is UTF-8, not " + std::to_string(GetACP()))) return 1;
    const int kCycles = 5000, kWarm = 100;
    struct Figures {
        DWORD tls;
        HeapSizes heaps;
    } warm{}, last{};
    const auto start = Clock::now();
    for (int i = 1; i <= kCycles && gFailures == 0; ++i) {
        const std::string what = "reload " + std::to_string(i);
        {
            Ptr<_URL> url;
            if (!CheckHr(CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID__URL, url.Out()), S_OK,
                         what + ": CoCreateInstance"))
                break;
            for (const Case& c : kUtf8Cases) {
                BSTR text = Alloc(c.text);
                CheckCall(url.p, nullptr, c, text, what + " ");
                SysFreeString(text);
            }
            Ptr<IDispatch> disp;
            if (CheckHr(url->QueryInterface(IID_IDispatch, disp.Out()), S_OK, what + ": IDispatch"))
                CheckCall(nullptr, disp.p, kUtf8Cases[std::size(kUtf8Cases) - 1], nullptr, what + " ");
        }
        CoFreeUnusedLibrariesEx(0, 0);
        if (!Check(GetModuleHandleW(L"KORVAN.dll") == nullptr, what + ": KORVAN.dll is unloaded")) break;
        if (i == kWarm || i % 1000 == 0) {
            // Printed as they come: a leaking build aborts before the end.
            last = {NextTlsIndex(), Heaps()};
            if (i == kWarm) warm = last;
            std::printf("stress: cycle %d, %.2f s: next TLS index %lu, heaps committed %zu bytes, in use %zu bytes\n", i,
                        Seconds(start), static_cast<unsigned long>(last.tls), last.heaps.committed, last.heaps.used);
            std::fflush(stdout);
        }
    }
    const double seconds = Seconds(start);
    if (gFailures) return 1;
    // The same TLS index at both ends; the heaps within 64 KiB committed and 16 KiB in use, less
    // than 14 and 4 bytes a cycle (the C++ runtime's exception memory alone is 18.5 KiB).
    Check(last.tls == warm.tls, "the next TLS index is " + std::to_string(last.tls) + " after " +
                                    std::to_string(kCycles) + " cycles, " + std::to_string(warm.tls) + " after " +
                                    std::to_string(kWarm));
    const auto growth = [](std::size_t to, std::size_t from) {
        return static_cast<long long>(to) - static_cast<long long>(from);
    };
    const long long committed = growth(last.heaps.committed, warm.heaps.committed);
    const long long used = growth(last.heaps.used, warm.heaps.used);
    Check(committed < 64 << 10, "the heaps' committed size grew by " + std::to_string(committed) + " bytes");
    Check(used < 16 << 10, "the heaps' blocks in use grew by " + std::to_string(used) + " bytes");
    std::printf("stress: %d load, call, unload cycles, %.2f s (%.0f us a cycle); from cycle %d: heaps committed "
                "%+lld bytes, in use %+lld bytes\n",
                kCycles, seconds, seconds * 1e6 / kCycles, kWarm, committed, used);
    return 0;
}

// ---- threads ----

// One apartment's share: its own objects, made again every 1,000 rounds, and its own argument
// strings, which no call may change; each round calls each method once, early- and late-bound
// in turn, with the next case of the method.
struct Worker {
    int index;
    std::size_t calls = 0;

    void operator()() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::string name = "thread " + std::to_string(index);
        std::vector<const Case*> byMethod[4];
        std::vector<BSTR> texts;
        for (const Case& c : kCases) byMethod[c.method].push_back(&c);
        for (const Case& c : kCases) texts.push_back(Alloc(c.text));
        const CLSID byProgId = ProgIdClass();
        Ptr<_URL> url;
        Ptr<IDispatch> disp;
        const int failures = gFailures;
        for (int round = 0; round < kRounds && gFailures == failures; ++round) {
            if (round % 1000 == 0) {
                url.Reset();
                disp.Reset();
                CheckHr(CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID__URL, url.Out()), S_OK,
                        name + ": CoCreateInstance");
                CheckHr(CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.Out()), S_OK,
                        name + ": CoCreateInstance by the ProgID");
                if (!url.p || !disp.p) break;
            }
            for (int m = kEnText; m <= kVersion; ++m) {
                const std::vector<const Case*>& cases = byMethod[m];
                const Case& c = *cases[(round + index) % cases.size()];
                const bool early = (round + m) % 2 == 0;
                CheckCall(early ? url.p : nullptr, early ? nullptr : disp.p, c, texts[&c - kCases.data()], name + " ");
                ++calls;
            }
        }
        url.Reset();
        disp.Reset();
        for (std::size_t i = 0; i < kCases.size(); ++i) {
            Check(SysStringLen(texts[i]) == kCases[i].text.size() && Text(texts[i]) == kCases[i].text,
                  name + ": the argument of " + Describe(kCases[i]) + " is unchanged");
            SysFreeString(texts[i]);
        }
        CoUninitialize();
    }

    static constexpr int kRounds = 10000;
};

DWORD WINAPI RunWorker(void* worker) {
    (*static_cast<Worker*>(worker))();
    return 0;
}

int Threads(const std::wstring&) {
    // This apartment keeps the DLL loaded, so that the counts can be read once the others end.
    Ptr<_URL> first;
    CheckHr(CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID__URL, first.Out()), S_OK,
            "CoCreateInstance");
    first.Reset();
    const CanUnloadNow canUnloadNow = LoadedCanUnloadNow();
    if (!Check(canUnloadNow != nullptr, "KORVAN.dll is loaded")) return 1;

    const int kThreads = 8;
    std::vector<Worker> workers;
    for (int i = 0; i < kThreads; ++i) workers.push_back(Worker{i});
    const auto start = Clock::now();
    std::vector<HANDLE> threads;
    for (Worker& w : workers)
        threads.push_back(CreateThread(nullptr, 0, RunWorker, &w, 0, nullptr));
    for (HANDLE t : threads) {
        Check(t != nullptr, "CreateThread");
        if (t) WaitForSingleObject(t, INFINITE), CloseHandle(t);
    }
    const double seconds = Seconds(start);
    std::size_t calls = 0;
    for (const Worker& w : workers) calls += w.calls;
    Check(calls == std::size_t{kThreads} * Worker::kRounds * 4, "every round of every thread ran");
    CheckHr(canUnloadNow(), S_OK, "DllCanUnloadNow after every thread's objects are released");
    std::printf("stress: %d threads in their own apartments, %d rounds of the four methods each, %zu calls, %.2f s "
                "(%.0f calls/s)\n",
                kThreads, Worker::kRounds, calls, seconds, calls / seconds);
    return 0;
}

// ---- long texts ----

// A string of `count` copies of `unit`.
BSTR Repeat(std::wstring_view unit, std::size_t count) {
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(unit.size() * count));
    if (!s) return nullptr;
    for (std::size_t i = 0; i < count; ++i) std::copy(unit.begin(), unit.end(), s + i * unit.size());
    return s;
}

// `got` is exactly `count` copies of `unit`.
bool CheckRepeats(BSTR got, std::wstring_view unit, std::size_t count, const std::string& what) {
    const std::size_t n = SysStringLen(got);
    if (!Check(n == unit.size() * count, what + ": " + std::to_string(n) + " characters, expected " +
                                             std::to_string(unit.size() * count)))
        return false;
    for (std::size_t at = 0; at < n; at += unit.size())
        if (std::wstring_view(got + at, unit.size()) != unit)
            return Check(false, what + ": differs at character " + std::to_string(at));
    return true;
}

int Long(const std::wstring&) {
    // 64 Mi characters, 128 MiB as a BSTR: four characters that are six bytes on 936,
    // B0A1 00 3F B0A1, which encode as "sKEAP7Ch". Back, the lone surrogate is "?".
    const std::size_t kLength = std::size_t{64} << 20;
    const std::wstring_view unit = L"\u554A\0\xD800\u554A"sv, encoded = L"sKEAP7Ch", decoded = L"\u554A\0?\u554A"sv;
    const std::size_t count = kLength / unit.size();
    Ptr<_URL> url;
    Ptr<IDispatch> disp;
    CheckHr(CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID__URL, url.Out()), S_OK, "CoCreateInstance");
    if (!url.p || FAILED(url->QueryInterface(IID_IDispatch, disp.Out()))) return 1;

    struct Step {
        const char* what;
        std::function<HRESULT(BSTR, BSTR*)> call;
    };
    const Step steps[] = {
        {"early-bound", [&](BSTR in, BSTR* out) { return url->EnText(in, out); }},
        {"late-bound", [&](BSTR in, BSTR* out) {
             VARIANT arg, result;
             VariantInit(&result);
             arg.vt = VT_BSTR;
             arg.bstrVal = in;
             DISPPARAMS params{&arg, nullptr, 1, 0};
             const HRESULT hr =
                 disp->Invoke(kDispIds[kEnText], IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
             *out = result.vt == VT_BSTR ? result.bstrVal : nullptr;
             if (result.vt != VT_BSTR) VariantClear(&result);
             return hr;
         }},
    };
    BSTR text = Repeat(unit, count);
    if (!Check(text != nullptr, "a string of 64 Mi characters")) return 1;
    for (const Step& step : steps) {
        const std::string what = std::string("EnText, ") + step.what + ", of 64 Mi characters";
        auto start = Clock::now();
        BSTR base64 = nullptr;
        CheckHr(step.call(text, &base64), S_OK, what);
        const double enSeconds = Seconds(start);
        CheckRepeats(base64, encoded, count, what);
        // And back: NUL characters survive, the lone surrogate is "?".
        start = Clock::now();
        BSTR back = nullptr;
        CheckHr(url->DeText(base64, &back), S_OK, "DeText of that");
        const double deSeconds = Seconds(start);
        CheckRepeats(back, decoded, count, "DeText of that");
        std::printf("stress: EnText %s of %zu characters in %.2f s, DeText of its %u characters in %.2f s\n",
                    step.what, kLength, enSeconds, SysStringLen(base64), deSeconds);
        SysFreeString(back);
        SysFreeString(base64);
    }
    CheckRepeats(text, unit, count, "the argument afterwards");
    SysFreeString(text);

    // GetPass of single-byte characters, "ab", NUL and a lone surrogate: the chain over the
    // standard MD5 of the 64 MiB "ab\0?" repeated (from Python's hashlib).
    text = Repeat(L"ab\0\xD800"sv, kLength / 4);
    const auto start = Clock::now();
    BSTR pass = nullptr;
    CheckHr(url->GetPass(text, &pass), S_OK, "GetPass of 64 Mi characters");
    const double seconds = Seconds(start);
    CheckText(Text(pass), L"D2FCC0E073CBE74B9BE56BFD82497D8E", "GetPass of 64 Mi characters");
    std::printf("stress: GetPass of %zu characters in %.2f s\n", kLength, seconds);
    SysFreeString(pass);
    SysFreeString(text);
    return 0;
}

// ---- IDispatch::Invoke outside a plain method call ----

// An argument as a caller may pass it.
enum Arg {
    kText,       // VT_BSTR "42"
    kNumber,     // VT_I4 42, which the automation rules turn into "42"
    kTextRef,    // VT_BSTR | VT_BYREF to "42"
    kVariantRef, // VT_VARIANT | VT_BYREF to VT_BSTR "42"
    kEmpty,      // VT_EMPTY, the empty text
    kNull,       // VT_NULL: no text
    kMissing,    // VT_ERROR DISP_E_PARAMNOTFOUND: an omitted argument
    kObject,     // VT_UNKNOWN of an object without IDispatch
    kDispatch,   // VT_DISPATCH of an object without a default value (a URL object)
    kArray,      // VT_ARRAY | VT_BSTR
};

struct InvokeCase {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Arg> args;  // in the caller's order
    std::vector<DISPID> named;
    HRESULT want;
    std::wstring_view result;  // for S_OK: the result's text
};

const DISPID kEn = 0x60030000, kVer = 0x60030003;
const WORD kMethod = DISPATCH_METHOD, kGet = DISPATCH_PROPERTYGET;

const InvokeCase kInvokeCases[] = {
    // The plain calls, and the coercions the automation rules allow.
    {"EnText(\"42\")", kEn, kMethod, {kText}, {}, S_OK, L"NDI="},
    {"EnText(42)", kEn, kMethod, {kNumber}, {}, S_OK, L"NDI="},
    {"EnText(ByRef \"42\")", kEn, kMethod, {kTextRef}, {}, S_OK, L"NDI="},
    {"EnText(ByRef Variant \"42\")", kEn, kMethod, {kVariantRef}, {}, S_OK, L"NDI="},
    {"EnText(Empty)", kEn, kMethod, {kEmpty}, {}, S_OK, L""},
    {"EnText(strText:=\"42\")", kEn, kMethod, {kText}, {0}, S_OK, L"NDI="},
    // Arguments that cannot become a text.
    {"EnText(Null)", kEn, kMethod, {kNull}, {}, DISP_E_TYPEMISMATCH},
    {"EnText(an object without IDispatch)", kEn, kMethod, {kObject}, {}, DISP_E_TYPEMISMATCH},
    {"EnText(a URL object)", kEn, kMethod, {kDispatch}, {}, DISP_E_TYPEMISMATCH},
    {"EnText(an array)", kEn, kMethod, {kArray}, {}, DISP_E_TYPEMISMATCH},
    // The marker of an omitted argument is no text either: strText is not optional.
    {"EnText(omitted)", kEn, kMethod, {kMissing}, {}, DISP_E_TYPEMISMATCH},
    // Wrong argument counts.
    {"EnText()", kEn, kMethod, {}, {}, DISP_E_BADPARAMCOUNT},
    {"EnText(\"42\", \"42\")", kEn, kMethod, {kText, kText}, {}, DISP_E_BADPARAMCOUNT},
    {"Version(\"42\")", kVer, kMethod, {kText}, {}, DISP_E_BADPARAMCOUNT},
    {"EnText(other:=\"42\")", kEn, kMethod, {kText}, {5}, DISP_E_BADPARAMCOUNT},
    // Unknown DISPIDs.
    {"DISPID 0x60030004", 0x60030004, kMethod, {}, {}, DISP_E_MEMBERNOTFOUND},
    {"DISPID_VALUE", DISPID_VALUE, kMethod, {}, {}, DISP_E_MEMBERNOTFOUND},
    {"DISPID_VALUE as a property", DISPID_VALUE, kGet, {}, {}, DISP_E_MEMBERNOTFOUND},
    {"DISPID_UNKNOWN", DISPID_UNKNOWN, kMethod, {}, {}, DISP_E_MEMBERNOTFOUND},
    {"DISPID_NEWENUM", DISPID_NEWENUM, kGet, {}, {}, DISP_E_MEMBERNOTFOUND},
    // The DISPIDs of IUnknown's AddRef and Release in the type library: no members to call.
    {"AddRef", 0x60000001, kMethod, {}, {}, DISP_E_MEMBERNOTFOUND},
    {"Release", 0x60000002, kMethod, {}, {}, DISP_E_MEMBERNOTFOUND},
    // Other flags. A caller that cannot tell a property from a method, as VBScript, asks for
    // either and gets the method; so does one that reads the method like a property.
    {"Version as a method or property", kVer, kMethod | kGet, {}, {}, S_OK, L"1.0"},
    {"EnText(\"42\") as a method or property", kEn, kMethod | kGet, {kText}, {}, S_OK, L"NDI="},
    {"Version as a property", kVer, kGet, {}, {}, S_OK, L"1.0"},
    {"EnText(\"42\") as a property", kEn, kGet, {kText}, {}, S_OK, L"NDI="},
    {"EnText() as a property", kEn, kGet, {}, {}, DISP_E_BADPARAMCOUNT},
    {"Version = \"42\"", kVer, DISPATCH_PROPERTYPUT, {kText}, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
    {"Set Version = object", kVer, DISPATCH_PROPERTYPUTREF, {kDispatch}, {DISPID_PROPERTYPUT},
     DISP_E_MEMBERNOTFOUND},
    {"EnText(\"42\") = \"42\"", kEn, DISPATCH_PROPERTYPUT, {kText, kText}, {DISPID_PROPERTYPUT},
     DISP_E_MEMBERNOTFOUND},
    {"Version with no flags", kVer, 0, {}, {}, DISP_E_MEMBERNOTFOUND},
    {"Version with an undefined flag", kVer, 0x10, {}, {}, DISP_E_MEMBERNOTFOUND},
};

// The argument's VARIANT, with what it points to kept in `keep`.
struct ArgStore {
    BSTR text = SysAllocString(L"42");
    VARIANT inner{};
    std::vector<IUnknown*> objects;
    std::vector<SAFEARRAY*> arrays;
    ~ArgStore() {
        SysFreeString(text);
        for (IUnknown* o : objects) o->Release();
        for (SAFEARRAY* a : arrays) SafeArrayDestroy(a);
    }
    VARIANT Make(Arg arg, IDispatch* other, IUnknown* plain) {
        VARIANT v;
        VariantInit(&v);
        switch (arg) {
        case kText:
            v.vt = VT_BSTR, v.bstrVal = text;
            break;
        case kNumber:
            v.vt = VT_I4, v.lVal = 42;
            break;
        case kTextRef:
            v.vt = VT_BSTR | VT_BYREF, v.pbstrVal = &text;
            break;
        case kVariantRef:
            inner.vt = VT_BSTR, inner.bstrVal = text;
            v.vt = VT_VARIANT | VT_BYREF, v.pvarVal = &inner;
            break;
        case kEmpty:
            break;
        case kNull:
            v.vt = VT_NULL;
            break;
        case kMissing:
            v.vt = VT_ERROR, v.scode = DISP_E_PARAMNOTFOUND;
            break;
        case kObject:
            v.vt = VT_UNKNOWN, v.punkVal = plain;
            break;
        case kDispatch:
            v.vt = VT_DISPATCH, v.pdispVal = other;
            break;
        case kArray: {
            SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 1);
            arrays.push_back(a);
            v.vt = VT_ARRAY | VT_BSTR, v.parray = a;
            break;
        }
        }
        return v;
    }
};

int Invoke(const std::wstring&) {
    Ptr<IDispatch> disp, other;
    Ptr<IClassFactory> plain;  // an object of the server without IDispatch
    const CLSID byProgId = ProgIdClass();
    CheckHr(CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.Out()), S_OK,
            "CoCreateInstance");
    CheckHr(CoCreateInstance(byProgId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, other.Out()), S_OK,
            "CoCreateInstance");
    CheckHr(CoGetClassObject(CLSID_URL, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, plain.Out()), S_OK,
            "CoGetClassObject");
    if (!disp.p || !other.p || !plain.p) return 1;
    const auto start = Clock::now();
    std::size_t calls = 0;
    for (const InvokeCase& c : kInvokeCases) {
        ArgStore store;
        std::vector<VARIANT> args;
        for (auto a = c.args.rbegin(); a != c.args.rend(); ++a) args.push_back(store.Make(*a, other.p, plain.p));
        std::vector<DISPID> named = c.named;
        DISPPARAMS params{args.data(), named.data(), static_cast<UINT>(args.size()), static_cast<UINT>(named.size())};
        // With and without somewhere for the result and the exception.
        for (bool full : {true, false}) {
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO exception{};
            UINT badArgument = 0;
            const std::string what = std::string(c.what) + (full ? "" : ", with no result, exception or index");
            const HRESULT hr = disp->Invoke(c.id, IID_NULL, 0, c.flags, &params, full ? &result : nullptr,
                                            full ? &exception : nullptr, full ? &badArgument : nullptr);
            ++calls;
            CheckHr(hr, c.want, what);
            if (full && hr == S_OK && Check(result.vt == VT_BSTR, what + ": the result is a string"))
                CheckText(Text(result.bstrVal), c.result, what);
            if (full && hr != S_OK) Check(result.vt == VT_EMPTY, what + ": no result");
            VariantClear(&result);
        }
        // The caller's arguments are left as they were.
        CheckText(Text(store.text), L"42", std::string(c.what) + ": the argument afterwards");
    }
    // None of it upset the object.
    BSTR text = SysAllocString(L"a\u554A");
    std::optional<std::wstring> result;
    CheckHr(LateBound(disp.p, kEnText, text, result), S_OK, "EnText afterwards");
    CheckText(result.value_or(L"(no string)"), L"YbCh", "EnText afterwards");
    SysFreeString(text);
    disp.Reset();
    other.Reset();
    plain.Reset();
    const CanUnloadNow canUnloadNow = LoadedCanUnloadNow();
    if (Check(canUnloadNow != nullptr, "KORVAN.dll is loaded"))
        CheckHr(canUnloadNow(), S_OK, "DllCanUnloadNow after the objects are released");
    std::printf("stress: %zu Invoke calls of %zu kinds outside a plain method call, %.2f s\n", calls,
                std::size(kInvokeCases), Seconds(start));
    return 0;
}

// ---- registration ----

// Every key and value of the class registry, in both views, as lines of text.
using Snapshot = std::set<std::wstring>;

void Walk(HKEY key, const std::wstring& path, Snapshot& out) {
    out.insert(path);
    wchar_t name[16384];
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = std::size(name), type = 0, size = static_cast<DWORD>(data.size());
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        std::wstring line = path + L" :" + name + L" " + std::to_wstring(type) + L" ";
        for (DWORD b = 0; b < size; ++b) line += L"0123456789ABCDEF"[data[b] >> 4], line += L"0123456789ABCDEF"[data[b] & 15];
        out.insert(line);
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = std::size(name);
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY child;
        if (RegOpenKeyExW(key, name, 0, KEY_READ | KEY_WOW64_64KEY, &child) != ERROR_SUCCESS) continue;
        Walk(child, path + L"\\" + name, out);
        RegCloseKey(child);
    }
}

Snapshot ClassRegistry() {
    Snapshot out;
    const std::pair<HKEY, const wchar_t*> roots[] = {
        {HKEY_LOCAL_MACHINE, L"Software\\Classes"},
        {HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\Classes"},
        {HKEY_CURRENT_USER, L"Software\\Classes"},
    };
    for (const auto& [root, path] : roots) {
        HKEY key;
        if (RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) continue;
        Walk(key, std::wstring(root == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\") + path, out);
        RegCloseKey(key);
    }
    return out;
}

// The lines of `a` that `b` lacks.
std::vector<std::wstring> Missing(const Snapshot& a, const Snapshot& b) {
    std::vector<std::wstring> lines;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(lines));
    return lines;
}

void CheckSame(const Snapshot& got, const Snapshot& want, const std::string& what) {
    for (const auto& [lines, how] : {std::pair{Missing(got, want), " is left"}, std::pair{Missing(want, got), " is gone"}})
        for (std::size_t i = 0; i < lines.size() && i < 10; ++i) Check(false, what + ": " + Narrow(lines[i]) + how);
}

std::wstring Upper(std::wstring s) {
    CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Registering writes below the server's own keys only (key names are compared without case).
void CheckOwnKeys(const Snapshot& registered, const Snapshot& before) {
    std::vector<std::wstring> own;
    for (const std::wstring& key :
         {L"\\" + kClassKey, L"\\KORVAN.URL"s, L"\\Interface\\" + Text(IID__URL), L"\\TypeLib\\" + Text(LIBID_KORVAN)})
        own.push_back(Upper(key));
    const std::vector<std::wstring> added = Missing(registered, before);
    Check(!added.empty(), "registration writes keys");
    for (const std::wstring& line : added) {
        const std::wstring upper = Upper(line.substr(0, line.find(L" :")));  // the key's path
        bool ours = false;
        for (const std::wstring& key : own) {
            const std::size_t at = upper.find(key);
            ours = ours || (at != std::wstring::npos && (at + key.size() == upper.size() || upper[at + key.size()] == L'\\'));
        }
        Check(ours, "registration writes " + Narrow(line));
    }
}

int Registration(const std::wstring& dll) {
    CheckUnregistered();
    auto start = Clock::now();
    const Snapshot never = ClassRegistry();
    const double snapshotSeconds = Seconds(start);
    const Server server(dll);
    if (!server.Loaded()) return 1;
    const auto registerServer = server.registerServer, unregisterServer = server.unregisterServer;

    start = Clock::now();
    CheckHr(unregisterServer(), S_OK, "DllUnregisterServer where it was never registered");
    CheckSame(ClassRegistry(), never, "after unregistering where it was never registered");

    CheckHr(registerServer(), S_OK, "DllRegisterServer");
    CheckRegistry(dll);
    const Snapshot once = ClassRegistry();
    CheckOwnKeys(once, never);
    CheckHr(registerServer(), S_OK, "DllRegisterServer again");
    CheckRegistry(dll);
    CheckSame(ClassRegistry(), once, "registering twice against once");

    CheckHr(unregisterServer(), S_OK, "DllUnregisterServer");
    CheckUnregistered();
    CheckSame(ClassRegistry(), never, "after unregistering");
    CheckHr(unregisterServer(), S_OK, "DllUnregisterServer again");
    CheckSame(ClassRegistry(), never, "after unregistering twice");
    std::printf("stress: registering twice and unregistering three times, the class registry (%zu keys and values) "
                "compared 5 times, %.2f s (%.2f s a snapshot)\n",
                never.size(), Seconds(start), snapshotSeconds);
    return 0;
}

// ---- the class registry across processes ----

// `snapshot FILE` keeps the class registry in FILE, one line a key or value, for `same FILE` and
// `peruser FILE` to compare with after other programs changed it.
int WriteSnapshot(const std::wstring& file) {
    FILE* out = _wfopen(file.c_str(), L"wb");
    if (!Check(out != nullptr, "writing " + Narrow(file))) return 1;
    for (const std::wstring& line : ClassRegistry()) {
        std::fwrite(line.data(), sizeof(wchar_t), line.size(), out);
        std::fputwc(L'\n', out);
    }
    return Check(std::fclose(out) == 0, "writing " + Narrow(file)) ? 0 : 1;
}

Snapshot ReadSnapshot(const std::wstring& file) {
    Snapshot lines;
    FILE* in = _wfopen(file.c_str(), L"rb");
    if (!Check(in != nullptr, "reading " + Narrow(file))) return lines;
    std::wstring line;
    for (wint_t c; (c = std::fgetwc(in)) != WEOF;)
        if (c == L'\n')
            lines.insert(std::move(line)), line.clear();
        else
            line += static_cast<wchar_t>(c);
    std::fclose(in);
    return lines;
}

int SameAsSnapshot(const std::wstring& file) {
    const Snapshot before = ReadSnapshot(file);
    if (before.empty()) return 1;
    CheckSame(ClassRegistry(), before, "the class registry against " + Narrow(file));
    return 0;
}

// After `regsvr32 /n /i:user`: what it wrote is the class, the ProgID, the type library and
// the interface, all in the current user's classes, and the class it names works; DllInstall
// with any other command line is refused and changes nothing. (Wine's COM reads the machine's
// classes only, so the class is made here as Windows' COM would find it: by the per-user keys.)
int PerUser(const std::wstring& file) {
    Snapshot before = ReadSnapshot(file);
    const Snapshot registered = ClassRegistry();
    if (before.empty()) return 1;
    // A new profile's first registration also makes the parents of the keys.
    for (const wchar_t* parent : {L"CLSID", L"Interface", L"TypeLib"}) before.insert(L"HKCU\\Software\\Classes\\"s + parent);
    CheckOwnKeys(registered, before);
    const std::wstring user = Upper(L"HKCU\\Software\\Classes\\");
    const std::vector<std::wstring> added = Missing(registered, before);
    for (const std::wstring& line : added)
        Check(Upper(line).rfind(user, 0) == 0, "per-user registration writes " + Narrow(line));
    const std::wstring classes = L"Software\\Classes\\", platform = sizeof(void*) == 8 ? L"win64" : L"win32";
    const std::pair<std::wstring, std::wstring> values[] = {
        {L"KORVAN.URL\\CLSID", Text(CLSID_URL)},
        {kClassKey + L"\\ProgID", L"KORVAN.URL"},
        {L"Interface\\" + Text(IID__URL) + L"\\TypeLib", Text(LIBID_KORVAN)},
        {L"TypeLib\\" + Text(LIBID_KORVAN) + L"\\6.0", L"KORVAN"},
    };
    for (const auto& [key, want] : values)
        CheckText(Value(classes + key, nullptr, HKEY_CURRENT_USER).value_or(L"(missing)"), want, "HKCU " + Narrow(key));
    const auto dll = Value(classes + kClassKey + L"\\InprocServer32", nullptr, HKEY_CURRENT_USER);
    const auto library = Value(classes + L"TypeLib\\" + Text(LIBID_KORVAN) + L"\\6.0\\0\\" + platform, nullptr,
                               HKEY_CURRENT_USER);
    if (!Check(dll.has_value(), "the per-user registration names the DLL")) return 1;
    Check(library && SamePath(*library, *dll), "the per-user type library is the DLL's");
    const HMODULE module = LoadLibraryW(dll->c_str());
    const auto getClassObject =
        module ? reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"))
               : nullptr;
    Ptr<IClassFactory> factory;
    Ptr<_URL> url;
    if (Check(getClassObject != nullptr, "DllGetClassObject") &&
        CheckHr(getClassObject(CLSID_URL, IID_IClassFactory, factory.Out()), S_OK, "DllGetClassObject") &&
        CheckHr(factory->CreateInstance(nullptr, IID__URL, url.Out()), S_OK, "CreateInstance"))
        for (const Case& c : kCases) {
            BSTR text = Alloc(c.text);
            CheckCall(url.p, nullptr, c, text, "per-user ");
            SysFreeString(text);
        }
    url.Reset();
    factory.Reset();
    const auto install = module ? reinterpret_cast<HRESULT(WINAPI*)(BOOL, LPCWSTR)>(GetProcAddress(module, "DllInstall"))
                                : nullptr;
    if (Check(install != nullptr, "DllInstall"))
        for (const wchar_t* commandLine : {static_cast<const wchar_t*>(nullptr), L"", L"machine", L"user x", L"/user"})
            for (BOOL add : {TRUE, FALSE})
                CheckHr(install(add, commandLine), E_INVALIDARG,
                        std::string("DllInstall(") + (add ? "TRUE" : "FALSE") + ", " +
                            (commandLine ? "\"" + Narrow(commandLine) + "\"" : "NULL") + ")");
    if (module) FreeLibrary(module);
    CheckSame(ClassRegistry(), registered, "after DllInstall with other command lines");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return Main(argc, argv,
                {{L"cycles", false, Cycles},
                 {L"reload", false, Reload},
                 {L"threads", false, Threads},
                 {L"long", false, Long},
                 {L"invoke", false, Invoke},
                 {L"registration", true, Registration},
                 {L"snapshot", true, WriteSnapshot},
                 {L"same", true, SameAsSnapshot},
                 {L"peruser", true, PerUser}},
                "korvan-stress cycles | reload | threads | long | invoke | registration DLL | snapshot FILE | same FILE "
                "| peruser FILE");
}
