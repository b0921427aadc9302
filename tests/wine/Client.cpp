// A C++ automation client of KORVAN.dll, run under Wine on a code-page-936 host:
//   korvan-client check DLL         the registered server: registry, early- and late-bound calls,
//                                   a call from another apartment, type library, version block,
//                                   entry points, unloading
//   korvan-client unregistered      none of the server's registry keys is left
//   korvan-client failing DLL       a registration step that fails gives its HRESULT, and
//                                   unregistration still removes everything
// DLL is the server's Windows path, as registered. Exit status 0 when every check holds.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/wine/Support.hpp"

namespace {

using namespace korvan::wine;

// ---- calls ----

void CheckEarlyBound(_URL* url) {
    for (const Case& c : kCases) {
        BSTR text = Alloc(c.text);
        CheckCall(url, nullptr, c, text, "");
        // Nowhere to put the result.
        CheckHr(EarlyBound(url, c.method, text, nullptr), E_POINTER, "early-bound " + Describe(c) + " into NULL");
        SysFreeString(text);
    }
}

void CheckLateBound(IDispatch* disp) {
    UINT count = 0;
    CheckHr(disp->GetTypeInfoCount(&count), S_OK, "GetTypeInfoCount");
    Check(count == 1, "GetTypeInfoCount is 1");
    Ptr<ITypeInfo> info;
    CheckHr(disp->GetTypeInfo(0, 0, &info.p), S_OK, "GetTypeInfo(0)");
    if (info.p) {
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attr))) {
            Check(attr->typekind == TKIND_DISPATCH && IsEqualIID(attr->guid, IID__URL),
                  "GetTypeInfo describes the dispatch side of _URL");
            info->ReleaseTypeAttr(attr);
        }
    }
    ITypeInfo* none = nullptr;
    CheckHr(disp->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX, "GetTypeInfo(1)");

    for (int m = kEnText; m <= kVersion; ++m) {
        std::wstring lower = kNames[m];
        CharLowerW(lower.data());
        for (std::wstring name : {std::wstring(kNames[m]), lower}) {
            LPOLESTR names[] = {name.data()};
            DISPID id = 0;
            CheckHr(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK, "GetIDsOfNames " + Narrow(name));
            Check(id == kDispIds[m], "the DISPID of " + Narrow(name));
        }
    }
    std::wstring unknown = L"Encode";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    CheckHr(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME, "GetIDsOfNames Encode");

    for (const Case& c : kCases) {
        BSTR text = Alloc(c.text);
        CheckCall(nullptr, disp, c, text, "");
        SysFreeString(text);
    }
    DISPPARAMS none0{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    CheckHr(disp->Invoke(kDispIds[kVersion], IID_IUnknown, 0, DISPATCH_METHOD, &none0, &result, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE, "Invoke with an interface other than IID_NULL");
    VariantClear(&result);
}

// ---- the type library ----

std::wstring NameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
    BSTR name = nullptr;
    info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
    std::wstring s = Text(name);
    SysFreeString(name);
    return s;
}

void CheckInterfaceFunctions(ITypeInfo* vtable) {
    const std::size_t slot = sizeof(void*);
    for (UINT i = 0; i < 4; ++i) {
        FUNCDESC* f = nullptr;
        CheckHr(vtable->GetFuncDesc(i, &f), S_OK, "GetFuncDesc");
        if (!f) continue;
        const std::string what = "_URL function " + Narrow(kNames[i]);
        Check(f->memid == kDispIds[i], what + ": DISPID");
        Check(f->funckind == FUNC_PUREVIRTUAL && f->invkind == INVOKE_FUNC && f->callconv == CC_STDCALL,
              what + ": a pure virtual stdcall method");
        Check(static_cast<std::size_t>(f->oVft) == (7 + i) * slot, what + ": slot " + std::to_string(7 + i));
        Check(f->elemdescFunc.tdesc.vt == VT_HRESULT, what + ": returns HRESULT");
        const SHORT params = i == kVersion ? 1 : 2;
        Check(f->cParams == params, what + ": parameter count");
        if (f->cParams == params) {
            if (params == 2)
                Check(f->lprgelemdescParam[0].tdesc.vt == VT_BSTR &&
                          f->lprgelemdescParam[0].paramdesc.wParamFlags == PARAMFLAG_FIN,
                      what + ": [in] BSTR strText");
            const ELEMDESC& out = f->lprgelemdescParam[params - 1];
            Check(out.tdesc.vt == VT_PTR && out.tdesc.lptdesc->vt == VT_BSTR &&
                      out.paramdesc.wParamFlags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL),
                  what + ": [out, retval] BSTR*");
        }
        BSTR names[3] = {};
        UINT got = 0;
        vtable->GetNames(f->memid, names, 3, &got);
        CheckText(got > 0 ? Text(names[0]) : L"", kNames[i], what + ": name");
        if (i != kVersion) CheckText(got > 1 ? Text(names[1]) : L"", L"strText", what + ": parameter name");
        for (UINT n = 0; n < got; ++n) SysFreeString(names[n]);
        vtable->ReleaseFuncDesc(f);
    }
}

void CheckTypeLibrary(const std::wstring& dll) {
    Ptr<ITypeLib> lib;
    CheckHr(LoadRegTypeLib(LIBID_KORVAN, 6, 0, 0, &lib.p), S_OK, "LoadRegTypeLib");
    if (!lib.p) return;
    TLIBATTR* la = nullptr;
    lib->GetLibAttr(&la);
    Check(la->wMajorVerNum == 6 && la->wMinorVerNum == 0, "library version 6.0");
    Check(la->syskind == (sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32), "library system kind");
    Check(la->lcid == 0, "library locale neutral");
    lib->ReleaseTLibAttr(la);
    BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
    DWORD context = 1;
    lib->GetDocumentation(-1, &name, &doc, &context, &helpFile);
    CheckText(Text(name), L"KORVAN", "library name");
    Check(SysStringLen(doc) == 0 && SysStringLen(helpFile) == 0 && context == 0, "library has no help");
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(helpFile);
    Check(lib->GetTypeInfoCount() == 2, "two type descriptions");

    // _URL: the dispatch side of a dual interface.
    Ptr<ITypeInfo> dispatch;
    CheckHr(lib->GetTypeInfo(0, &dispatch.p), S_OK, "type description 0");
    if (dispatch.p) {
        TYPEATTR* a = nullptr;
        dispatch->GetTypeAttr(&a);
        CheckText(NameOf(dispatch.p), L"_URL", "type description 0");
        Check(a->typekind == TKIND_DISPATCH && IsEqualIID(a->guid, IID__URL), "_URL is a dispinterface with IID__URL");
        // The platform reports a dispinterface without FOLEAUTOMATION; the stored flags are
        // checked in full by CheckStoredFlags.
        Check((a->wTypeFlags | TYPEFLAG_FOLEAUTOMATION) == 0x11D0, "_URL flags 0x11D0, got " + Hr(a->wTypeFlags));
        Check(a->wMajorVerNum == 1 && a->wMinorVerNum == 0, "_URL version 1.0");
        dispatch->ReleaseTypeAttr(a);
        for (int m = kEnText; m <= kVersion; ++m) {
            std::wstring n = kNames[m];
            LPOLESTR names[] = {n.data()};
            MEMBERID id = 0;
            CheckHr(dispatch->GetIDsOfNames(names, 1, &id), S_OK, "ITypeInfo::GetIDsOfNames " + Narrow(n));
            Check(id == kDispIds[m], "_URL " + Narrow(n) + " DISPID");
        }
        HREFTYPE ref = 0;
        Ptr<ITypeInfo> vtable;
        CheckHr(dispatch->GetRefTypeOfImplType(-1, &ref), S_OK, "_URL has a virtual-table side");
        dispatch->GetRefTypeInfo(ref, &vtable.p);
        if (vtable.p) {
            vtable->GetTypeAttr(&a);
            Check(a->typekind == TKIND_INTERFACE && a->cFuncs == 4, "_URL's interface has four functions");
            Check(a->wTypeFlags == 0x11D0, "_URL's interface flags 0x11D0, got " + Hr(a->wTypeFlags));
            Check(a->cbSizeVft == 11 * sizeof(void*), "_URL's virtual table has 11 slots");
            vtable->ReleaseTypeAttr(a);
            CheckInterfaceFunctions(vtable.p);
            // It derives from IDispatch, from the imported stdole2.
            Ptr<ITypeInfo> base;
            Ptr<ITypeLib> stdole;
            UINT index = 0;
            vtable->GetRefTypeOfImplType(0, &ref);
            vtable->GetRefTypeInfo(ref, &base.p);
            if (base.p) {
                CheckText(NameOf(base.p), L"IDispatch", "_URL's base");
                base->GetContainingTypeLib(&stdole.p, &index);
            }
            if (stdole.p) {
                stdole->GetLibAttr(&la);
                const GUID stdole2 = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
                Check(IsEqualGUID(la->guid, stdole2), "IDispatch comes from stdole2");
                stdole->ReleaseTLibAttr(la);
            }
        }
    }

    // URL: the creatable class with _URL as its default interface.
    Ptr<ITypeInfo> coclass;
    CheckHr(lib->GetTypeInfo(1, &coclass.p), S_OK, "type description 1");
    if (coclass.p) {
        TYPEATTR* a = nullptr;
        coclass->GetTypeAttr(&a);
        CheckText(NameOf(coclass.p), L"URL", "type description 1");
        Check(a->typekind == TKIND_COCLASS && IsEqualCLSID(a->guid, CLSID_URL), "URL is a coclass with CLSID_URL");
        Check(a->wTypeFlags == TYPEFLAG_FCANCREATE, "URL flags 0x2, got " + Hr(a->wTypeFlags));
        Check(a->wMajorVerNum == 1 && a->wMinorVerNum == 0, "URL version 1.0");
        Check(a->cImplTypes == 1, "URL implements one interface");
        coclass->ReleaseTypeAttr(a);
        INT flags = 0;
        coclass->GetImplTypeFlags(0, &flags);
        Check(flags == IMPLTYPEFLAG_FDEFAULT, "_URL is URL's default interface and no event interface");
        HREFTYPE ref = 0;
        Ptr<ITypeInfo> implemented;
        coclass->GetRefTypeOfImplType(0, &ref);
        coclass->GetRefTypeInfo(ref, &implemented.p);
        CheckText(implemented.p ? NameOf(implemented.p) : L"", L"_URL", "URL implements _URL");
    }

    // The registered library is the one embedded in the DLL.
    Ptr<ITypeLib> embedded;
    CheckHr(LoadTypeLibEx(dll.c_str(), REGKIND_NONE, &embedded.p), S_OK, "LoadTypeLibEx of the DLL");
}

// The type flags as the embedded library stores them: the "MSFT" format's type descriptions
// are 100 bytes each, their flags at byte 48, in the first segment after the header (84 bytes,
// 4 more with a help DLL), the descriptions' offsets and the segment directory.
std::vector<WORD> StoredFlags(const BYTE* lib, DWORD size) {
    auto get = [&](std::size_t at) { return at + 4 <= size ? *reinterpret_cast<const DWORD*>(lib + at) : 0; };
    if (size < 84 || std::memcmp(lib, "MSFT", 4) != 0) return {};
    const DWORD count = get(32);
    const std::size_t segments = 84 + (get(20) & 0x100 ? 4 : 0) + 4 * std::size_t{count};
    const std::size_t table = get(segments);
    std::vector<WORD> flags;
    for (DWORD i = 0; i < count && table + 100 * (i + 1) <= size; ++i)
        flags.push_back(static_cast<WORD>(get(table + 100 * i + 48)));
    return flags;
}

void CheckStoredFlags(const std::wstring& dll) {
    HMODULE data = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC res = data ? FindResourceW(data, MAKEINTRESOURCEW(1), L"TYPELIB") : nullptr;
    Check(res != nullptr, "TYPELIB resource 1");
    if (res) {
        const auto* lib = static_cast<const BYTE*>(LockResource(LoadResource(data, res)));
        Check(StoredFlags(lib, SizeofResource(data, res)) == std::vector<WORD>{0x11D0, 0x2},
              "the stored type flags are 0x11D0 for _URL and 0x2 for URL");
    }
    if (data) FreeLibrary(data);
}

// ---- the version block ----

// The names of the children of a version resource node, in order.
std::vector<std::wstring> Children(const BYTE* node) {
    auto align = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
    const WORD length = *reinterpret_cast<const WORD*>(node);
    const WORD valueLength = reinterpret_cast<const WORD*>(node)[1];
    const auto* key = reinterpret_cast<const wchar_t*>(node + 6);
    std::size_t at = align(6 + (std::wcslen(key) + 1) * sizeof(wchar_t)) + valueLength;
    std::vector<std::wstring> names;
    for (at = align(at); at < length; at = align(at + *reinterpret_cast<const WORD*>(node + at)))
        names.emplace_back(reinterpret_cast<const wchar_t*>(node + at + 6));
    return names;
}

void CheckVersionBlock(const std::wstring& dll, _URL* url) {
    HMODULE data = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Check(data != nullptr, "the DLL loads as data");
    if (!data) return;
    const WORD prc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    HRSRC res = FindResourceExW(data, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1), prc);
    Check(res != nullptr, "version resource 1 in language 0x0804");
    if (res) {
        const auto* root = static_cast<const BYTE*>(LockResource(LoadResource(data, res)));
        CheckText(reinterpret_cast<const wchar_t*>(root + 6), L"VS_VERSION_INFO", "version block root");
        const std::vector<std::wstring> children = Children(root);
        Check(children == std::vector<std::wstring>{L"VarFileInfo", L"StringFileInfo"},
              "\"VarFileInfo\" comes before \"StringFileInfo\"");
    }
    FreeLibrary(data);

    DWORD handle = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(dll.c_str(), &handle));
    Check(!block.empty() && GetFileVersionInfoW(dll.c_str(), 0, static_cast<DWORD>(block.size()), block.data()),
          "GetFileVersionInfo");
    if (block.empty()) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    Check(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) && size == sizeof *fixed,
          "the fixed part");
    if (fixed) {
        Check(fixed->dwSignature == 0xFEEF04BD, "fixed part signature");
        Check(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0, "file version 1.0.0.0");
        Check(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0, "product version 1.0.0.0");
        Check(fixed->dwFileFlags == 0, "no file flags");
        Check(fixed->dwFileOS == VOS__WINDOWS32 && fixed->dwFileType == VFT_DLL && fixed->dwFileSubtype == 0,
              "VOS__WINDOWS32, VFT_DLL, subtype 0");
        // Version reports the block's major and minor numbers.
        BSTR version = nullptr;
        url->Version(&version);
        CheckText(
            Text(version),
            std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS)),
            "Version and the version block");
        SysFreeString(version);
    }
    WORD* translation = nullptr;
    Check(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) &&
              size == 4 && translation[0] == 0x0804 && translation[1] == 0x04B0,
          "translation 0x0804, 0x04B0");
    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"\u4E8C\u7EA7\u57DF\u540D\u7CFB\u7EDF\u4E13\u7528\u51FD\u6570\u5E93"},
        {L"ProductName", L"KORVAN"},
        {L"InternalName", L"KORVAN"},
        {L"OriginalFilename", L"KORVAN.dll"},
        {L"FileVersion", L"1.00"},
        {L"ProductVersion", L"1.00"},
        {L"OLESelfRegister", L""},
        // The free fields: this build's release and bitness, and the copyright.
        {L"Comments", KORVAN_RELEASE_COMMENT},
        {L"LegalCopyright", KORVAN_COPYRIGHT},
    };
    for (const auto& [name, want] : strings) {
        wchar_t* value = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\080404B0\\") + name;
        const bool found = VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &size);
        CheckText(found && value ? value : L"(missing)", want, "version string " + Narrow(name));
    }
}

// ---- another apartment ----

// A call through _URL marshaled into another single-threaded apartment: the type library
// marshaler's proxy, found through the interface's registration.
struct Marshaled {
    IStream* stream = nullptr;
    HRESULT unmarshal = E_FAIL, call = E_FAIL;
    std::wstring result;
};

DWORD WINAPI CallFromOtherApartment(void* context) {
    Marshaled& m = *static_cast<Marshaled*>(context);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    _URL* url = nullptr;
    m.unmarshal = CoGetInterfaceAndReleaseStream(m.stream, IID__URL, reinterpret_cast<void**>(&url));
    if (SUCCEEDED(m.unmarshal)) {
        BSTR text = SysAllocString(L"a\u554A"), result = nullptr;
        m.call = url->EnText(text, &result);
        m.result = Text(result);
        SysFreeString(result);
        SysFreeString(text);
        url->Release();
    }
    CoUninitialize();
    return 0;
}

void CheckOtherApartment(_URL* url) {
    Marshaled m;
    if (!CheckHr(CoMarshalInterThreadInterfaceInStream(IID__URL, url, &m.stream), S_OK, "marshaling _URL")) return;
    HANDLE thread = CreateThread(nullptr, 0, CallFromOtherApartment, &m, 0, nullptr);
    if (!Check(thread != nullptr, "CreateThread")) return;
    // The call comes to this apartment as a message: the wait dispatches it.
    DWORD index = 0;
    CoWaitForMultipleHandles(0, INFINITE, 1, &thread, &index);
    CloseHandle(thread);
    CheckHr(m.unmarshal, S_OK, "unmarshaling _URL in another apartment");
    CheckHr(m.call, S_OK, "EnText from another apartment");
    CheckText(m.result, L"YbCh", "EnText from another apartment");
}

// ---- entry points, class factory and unloading ----

void CheckServer(_URL* url) {
    HMODULE dll = GetModuleHandleW(L"KORVAN.dll");
    Check(dll != nullptr, "KORVAN.dll is loaded");
    if (!dll) return;
    const char* const exports[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
        const FARPROC byName = GetProcAddress(dll, exports[ordinal - 1]);
        Check(byName && byName == GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)),
              std::string(exports[ordinal - 1]) + " is ordinal " + std::to_string(ordinal));
    }
    Check(GetProcAddress(dll, "DllInstall") != nullptr, "DllInstall is exported");
    auto canUnloadNow = reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(dll, "DllCanUnloadNow"));
    auto getClassObject =
        reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(GetProcAddress(dll, "DllGetClassObject"));
    if (!canUnloadNow || !getClassObject) return;

    Ptr<IUnknown> unknown;
    Ptr<IDispatch> disp;
    Ptr<IClassFactory> notOffered;
    CheckHr(url->QueryInterface(IID_IUnknown, unknown.Out()), S_OK, "QueryInterface IUnknown");
    CheckHr(url->QueryInterface(IID_IDispatch, disp.Out()), S_OK, "QueryInterface IDispatch");
    Check(static_cast<void*>(disp.p) == static_cast<void*>(url), "IDispatch is _URL's dispatch side");
    CheckHr(url->QueryInterface(IID_IClassFactory, notOffered.Out()), E_NOINTERFACE, "QueryInterface IClassFactory");
    unknown.Reset();
    disp.Reset();

    CheckHr(canUnloadNow(), S_FALSE, "DllCanUnloadNow while an object lives");
    url->Release();
    CheckHr(canUnloadNow(), S_OK, "DllCanUnloadNow after its release");

    Ptr<IClassFactory> factory;
    CheckHr(getClassObject(IID__URL, IID_IClassFactory, factory.Out()), CLASS_E_CLASSNOTAVAILABLE,
            "DllGetClassObject of another class");
    CheckHr(getClassObject(CLSID_URL, IID_IClassFactory, factory.Out()), S_OK, "DllGetClassObject");
    if (!factory.p) return;
    CheckHr(canUnloadNow(), S_FALSE, "DllCanUnloadNow while a class factory lives");
    Ptr<IUnknown> made;
    CheckHr(factory->CreateInstance(factory.p, IID_IUnknown, made.Out()), CLASS_E_NOAGGREGATION, "aggregation");
    CheckHr(factory->CreateInstance(nullptr, IID_IClassFactory, made.Out()), E_NOINTERFACE,
            "CreateInstance IClassFactory");
    Check(made.p == nullptr, "a refused CreateInstance gives NULL");
    CheckHr(factory->LockServer(TRUE), S_OK, "LockServer(TRUE)");
    factory.Reset();
    CheckHr(canUnloadNow(), S_FALSE, "DllCanUnloadNow while the server is locked");
    getClassObject(CLSID_URL, IID_IClassFactory, factory.Out());
    if (!factory.p) return;
    CheckHr(factory->LockServer(FALSE), S_OK, "LockServer(FALSE)");
    factory.Reset();
    CheckHr(canUnloadNow(), S_OK, "DllCanUnloadNow after the unlock");
}

int Registered(const std::wstring& dll) {
    CheckRegistry(dll);
    _URL* url = nullptr;
    CheckHr(CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID__URL, reinterpret_cast<void**>(&url)), S_OK,
            "CoCreateInstance");
    if (!url) return 1;
    CheckEarlyBound(url);
    CheckOtherApartment(url);
    Ptr<IDispatch> disp;
    CLSID clsid;
    CLSIDFromProgID(L"KORVAN.URL", &clsid);
    CheckHr(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, disp.Out()), S_OK,
            "CoCreateInstance of KORVAN.URL for IDispatch");
    if (disp.p) CheckLateBound(disp.p);
    disp.Reset();
    CheckTypeLibrary(dll);
    CheckStoredFlags(dll);
    CheckVersionBlock(dll, url);
    CheckServer(url);  // releases url
    return 0;
}

int Failing(const std::wstring& dll) {
    CheckUnregistered();
    const Server server(dll);
    if (!server.Loaded()) return 1;
    // A volatile class key refuses the lasting keys that registration puts under it.
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    Check(key != nullptr, "a volatile class key");
    if (key) RegCloseKey(key);
    CheckHr(server.registerServer(), HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE),
            "DllRegisterServer under a volatile key");
    CheckHr(server.unregisterServer(), S_OK, "DllUnregisterServer after the failed registration");
    CheckUnregistered();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return Main(argc, argv,
                {{L"check", true, Registered},
                 {L"unregistered", false, [](const std::wstring&) { return CheckUnregistered(), 0; }},
                 {L"failing", true, Failing}},
                "korvan-client check DLL | unregistered | failing DLL");
}
