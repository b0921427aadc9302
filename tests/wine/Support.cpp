/*
 * Supports test clients that check a COM server's registration and the results of its calls. Main
 * picks a mode by the command line, runs it inside a COM apartment and turns its status and the
 * shared failure count into the exit status. Failures from the text, HRESULT and registry checks
 * all end in Check, which may be reached from several threads and so counts atomically. CheckCall
 * takes one case, sends its argument through the interface's own method or through IDispatch, and
 * compares the text that comes back. Wide text is turned into escaped ASCII before it enters a
 * message.
 */
#include <windows.h>

#include <initguid.h>  // defines the GUIDs of KORVAN.h here, for every client

#include "tests/wine/Support.hpp"

#include <cstdio>

namespace korvan::wine {

using namespace std::literals;

std::atomic<int> gFailures{0};

bool Check(bool ok, const std::string& what) {
    if (!ok) {
        ++gFailures;
        std::printf("FAILED: %s\n", what.c_str());
    }
    return ok;
}

bool CheckHr(HRESULT got, HRESULT want, const std::string& what) {
    return Check(got == want, what + ": HRESULT " + Hr(got) + ", expected " + Hr(want));
}

// The views compare by length and content, so text after an embedded NUL counts too.
bool CheckText(std::wstring_view got, std::wstring_view want, const std::string& what) {
    if (got == want) return true;
    // A long text is shown by its length and where it first differs.
    if (got.size() > 200 || want.size() > 200) {
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        // When one text is a prefix of the other, the index is the shorter length: 250 characters
        // against 300 that begin the same way differ at 250.
        return Check(false, what + ": " + std::to_string(got.size()) + " characters, expected " +
                                std::to_string(want.size()) + ", first difference at " + std::to_string(at));
    }
    return Check(false, what + ": \"" + Narrow(got) + "\", expected \"" + Narrow(want) + "\"");
}

std::string Narrow(std::wstring_view text) {
    std::string s;
    for (wchar_t c : text) {
        // An escape is six characters and a terminator, so eight bytes hold any 16-bit unit. A
        // surrogate pair comes out as two escapes.
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
        s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex;
    }
    return s;
}

std::string Hr(HRESULT hr) {
    char s[16];
    std::snprintf(s, sizeof s, "%08lX", static_cast<unsigned long>(hr));
    return s;
}

// The length comes from the BSTR itself, which keeps embedded NULs. SysStringLen gives 0 for NULL,
// so NULL and an empty string both become empty text.
std::wstring Text(BSTR s) { return std::wstring(s ? s : L"", SysStringLen(s)); }

std::wstring Text(const GUID& guid) {
    // The braced form of a GUID takes 38 characters plus the terminator.
    wchar_t s[40];
    StringFromGUID2(guid, s, 40);
    return s;
}

// Ignores case but does not normalize: a short name or another kind of slash makes the same file
// compare as different.
bool SamePath(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// Tests the data pointer, not the size: a default-constructed view gives NULL, while L"" gives an
// empty BSTR. The caller frees the result with SysFreeString.
BSTR Alloc(std::wstring_view text) {
    return text.data() ? SysAllocStringLen(text.data(), static_cast<UINT>(text.size())) : nullptr;
}

// ---- registry ----

std::optional<std::wstring> Value(const std::wstring& key, const wchar_t* name, HKEY root) {
    HKEY h;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    wchar_t data[1024];
    // Holds back one character for the terminator written below, since registry data may be stored
    // without one. At most 2046 bytes arrive, so the largest index is 1023. Longer data makes the
    // query fail and reads as no value.
    DWORD size = sizeof data - sizeof(wchar_t), type = 0;
    const LSTATUS status = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    // Another type, REG_EXPAND_SZ included, counts as missing.
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    data[size / sizeof(wchar_t)] = 0;
    return std::wstring(data);
}

bool KeyExists(const std::wstring& key) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

const std::wstring kClassKey = L"CLSID\\" + Text(CLSID_URL);

namespace {

// The type library's path is registered per platform. The client's own pointer size selects the
// subkey, as a DLL loaded in-process has the same bitness.
const std::wstring kPlatform = sizeof(void*) == 8 ? L"win64" : L"win32";

}  // namespace

void CheckRegistry(const std::wstring& dll) {
    const std::wstring psOaInterface = L"{00020424-0000-0000-C000-000000000046}";
    struct Entry {
        std::wstring key;
        const wchar_t* name;
        std::wstring want;
    };
    // A null name stands for the key's default value.
    const Entry entries[] = {
        {kClassKey, nullptr, L"KORVAN.URL"},
        {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClassKey + L"\\ProgID", nullptr, L"KORVAN.URL"},
        {kClassKey + L"\\TypeLib", nullptr, Text(LIBID_KORVAN)},
        {L"KORVAN.URL\\CLSID", nullptr, Text(CLSID_URL)},
        {L"Interface\\" + Text(IID__URL), nullptr, L"_URL"},
        {L"Interface\\" + Text(IID__URL) + L"\\ProxyStubClsid32", nullptr, psOaInterface},
        {L"Interface\\" + Text(IID__URL) + L"\\TypeLib", nullptr, Text(LIBID_KORVAN)},
        {L"TypeLib\\" + Text(LIBID_KORVAN) + L"\\6.0", nullptr, L"KORVAN"},
    };
    // A missing value is compared as "(missing)", so it is reported like a wrong one and the
    // remaining entries are still checked.
    for (const Entry& e : entries) {
        const auto got = Value(e.key, e.name);
        CheckText(got.value_or(L"(missing)"), e.want,
                  "HKCR\\" + Narrow(e.key) + " " + Narrow(e.name ? e.name : L"(default)"));
    }
    // The paths name this very file.
    for (const std::wstring& key :
         {kClassKey + L"\\InprocServer32", L"TypeLib\\" + Text(LIBID_KORVAN) + L"\\6.0\\0\\" + kPlatform}) {
        const auto got = Value(key, nullptr);
        Check(got && SamePath(*got, dll),
              "HKCR\\" + Narrow(key) + " is " + Narrow(got.value_or(L"(missing)")) + ", expected " + Narrow(dll));
    }
    // Zeroed so that the comparison below reads defined memory even when the lookup fails.
    CLSID clsid{};
    CheckHr(CLSIDFromProgID(L"KORVAN.URL", &clsid), S_OK, "CLSIDFromProgID");
    Check(IsEqualCLSID(clsid, CLSID_URL), "KORVAN.URL names CLSID_URL");
    // Stays null if the query fails; Text and SysFreeString both accept that.
    BSTR path = nullptr;
    CheckHr(QueryPathOfRegTypeLib(LIBID_KORVAN, 6, 0, 0, &path), S_OK, "QueryPathOfRegTypeLib");
    Check(SamePath(Text(path), dll), "the registered type library is the DLL's");
    SysFreeString(path);
}

// Looking at the topmost keys is enough, because a subkey cannot exist without its parent.
void CheckUnregistered() {
    for (const std::wstring& key :
         {kClassKey, L"KORVAN.URL"s, L"Interface\\" + Text(IID__URL), L"TypeLib\\" + Text(LIBID_KORVAN)})
        Check(!KeyExists(key), "HKCR\\" + Narrow(key) + " is left after unregistration");
    CLSID clsid;
    Check(FAILED(CLSIDFromProgID(L"KORVAN.URL", &clsid)), "KORVAN.URL still names a class");
}

// ---- calls ----

const wchar_t* const kNames[4] = {L"EnText", L"DeText", L"GetPass", L"Version"};
// Indexed by Method, like kNames, so both tables must keep the order of the enum: kGetPass is 2
// and selects 0x60030002.
const DISPID kDispIds[4] = {0x60030000, 0x60030001, 0x60030002, 0x60030003};

// On a code-page-936 host. U+554A is B0 A1; "\u4E8C\u7EA7\u57DF\u540D" is the GBK B6FE BCB6 D3F2 C3FB.
// Each UTF-16 code unit is a character of its own: a lone surrogate is "?" (3F). A NUL is the
// byte 00 and comes back as a NUL. GetPass of single-byte texts is the chain over standard MD5
// of their bytes (values from Python's hashlib).
const std::vector<Case> kCases = {
    {kEnText, L"", L""},
    {kEnText, {}, L""},
    {kEnText, L"abc", L"YWJj"},
    {kEnText, L"a\u554A", L"YbCh"},
    {kEnText, L"\u4E8C\u7EA7\u57DF\u540D", L"tv68ttPyw/s="},
    {kEnText, L"a\0b"sv, L"YQBi"},
    {kEnText, L"\0"sv, L"AA=="},
    {kEnText, L"\0\u554A\0"sv, L"ALChAA=="},
    {kEnText, L"a\xD800z", L"YT96"},
    {kEnText, L"\xDC00", L"Pw=="},
    {kEnText, L"\xDC00\xD800", L"Pz8="},
    {kDeText, L"YbCh", L"a\u554A"},
    {kDeText, L"tv68ttPyw/s=", L"\u4E8C\u7EA7\u57DF\u540D"},
    {kDeText, L"YWJj", L"abc"},
    {kDeText, L"abc", L""},  // not a multiple of four
    {kDeText, {}, L""},
    {kDeText, L"", L""},
    {kDeText, L"YQBi", L"a\0b"sv},
    {kDeText, L"AA==", L"\0"sv},
    {kDeText, L"ALChAA==", L"\0\u554A\0"sv},
    {kDeText, L"YT96", L"a?z"},  // what became of the lone surrogate
    {kDeText, L"\xD800", L""},   // one byte, 3F
    {kGetPass, L"abc", L"474D81672214616C54497CB60DFF1F76"},
    {kGetPass, L"", L"36C9FCEEA3F09576424C4B08CD3CF562"},
    {kGetPass, {}, L"36C9FCEEA3F09576424C4B08CD3CF562"},
    {kGetPass, L"a\u554A", L"4CA136953003B8C606D47DFF8351CB3A"},
    {kGetPass, L"a\0b"sv, L"09D7E3406FC8A70574F9D2B4DA8CE276"},
    {kGetPass, L"\0"sv, L"D692F5380E7896E37E95111983B5B801"},
    {kGetPass, L"a\xD800z", L"AB198334B14DD0B240CE676E488608C2"},
    {kGetPass, L"\xDC00\xD800", L"21A01A44162BE7C8CFB22F80D956412A"},
    {kVersion, {}, L"1.0"},
};

// The caller owns the returned string and must free it. Version takes no argument, so `text` is
// ignored there.
HRESULT EarlyBound(_URL* url, Method m, BSTR text, BSTR* result) {
    switch (m) {
    case kEnText:
        return url->EnText(text, result);
    case kDeText:
        return url->DeText(text, result);
    case kGetPass:
        return url->GetPass(text, result);
    case kVersion:
        return url->Version(result);
    }
    return E_UNEXPECTED;
}

HRESULT LateBound(IDispatch* disp, Method m, BSTR text, std::optional<std::wstring>& result) {
    VARIANT arg, out;
    VariantInit(&out);
    // The variant borrows the caller's string. It is not cleared here, since that would free a
    // BSTR the caller still owns.
    arg.vt = VT_BSTR;
    arg.bstrVal = text;
    DISPPARAMS params{&arg, nullptr, m == kVersion ? 0u : 1u, 0};
    const HRESULT hr = disp->Invoke(kDispIds[m], IID_NULL, 0, DISPATCH_METHOD, &params, &out, nullptr, nullptr);
    // Drops a value left from an earlier call, so that a result of another type shows as empty.
    result.reset();
    // Copied before VariantClear frees the string. A NULL BSTR counts as a string here and gives
    // empty text.
    if (out.vt == VT_BSTR) result = Text(out.bstrVal);
    VariantClear(&out);
    return hr;
}

std::string Describe(const Case& c) {
    return Narrow(kNames[c.method]) + "(" + (c.text.data() ? "\"" + Narrow(c.text) + "\"" : "NULL") + ")";
}

bool CheckCall(_URL* url, IDispatch* disp, const Case& c, BSTR text, const std::string& what) {
    if (url) {
        const std::string call = what + "early-bound " + Describe(c);
        BSTR result = nullptr;
        // The text is compared only after S_OK, so a failing call adds one failure, not two. The
        // string is freed either way.
        const bool ok = CheckHr(EarlyBound(url, c.method, text, &result), S_OK, call) &&
                        CheckText(Text(result), c.want, call);
        SysFreeString(result);
        return ok;
    }
    const std::string call = what + "late-bound " + Describe(c);
    std::optional<std::wstring> result;
    // The order matters: the check for a value must pass before `*result` is read.
    return CheckHr(LateBound(disp, c.method, text, result), S_OK, call) &&
           Check(result.has_value(), call + " gives a string") && CheckText(*result, c.want, call);
}

// ---- the program ----

Server::Server(const std::wstring& dll) : module(LoadLibraryW(dll.c_str())) {
    // If loading fails, both entry points stay null and Loaded() is false, which a mode can test
    // before calling them.
    if (Check(module != nullptr, "LoadLibrary")) {
        registerServer = reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(module, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(module, "DllUnregisterServer"));
        Check(Loaded(), "the registration entry points");
    }
}

Server::~Server() {
    // The entry points lead into the module, so they must not be called once the Server is gone.
    if (module) FreeLibrary(module);
}

int Main(int argc, wchar_t** argv, std::initializer_list<Mode> modes, const char* usage) {
    const std::wstring name = argc > 1 ? argv[1] : L"";
    for (const Mode& mode : modes) {
        // argc includes the program's name: `client MODE` makes 2, `client MODE DLL` 3. A known
        // mode with the wrong number of arguments ends at the usage message.
        if (name != mode.name || argc != (mode.takesDll ? 3 : 2)) continue;
        CoInitialize(nullptr);
        // The mode must release its interface pointers before it returns, because the apartment is
        // closed right after.
        int status = mode.run(mode.takesDll ? argv[2] : L"");
        CoUninitialize();
        // A nonzero status from the mode is kept. The count is read once here, so threads that the
        // mode started should have finished their checks by then.
        if (status == 0 && gFailures > 0) {
            std::printf("%d checks failed\n", gFailures.load());
            status = 1;
        }
        return status;
    }
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
}

}  // namespace korvan::wine
