#include "automation/ComRuntime.hpp"

#include <atomic>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/ThreadLocal.hpp"

namespace __gnu_cxx {
void __freeres() noexcept;  // the C++ runtime's: frees its emergency exception memory
}

namespace korvan::com {
namespace {

HINSTANCE gModule = nullptr;
LONG gObjects = 0;  // live objects and class factories
LONG gLocks = 0;    // IClassFactory::LockServer

struct Releaser {
    void operator()(IUnknown* p) const { p->Release(); }
};
template <class T>
using Ptr = std::unique_ptr<T, Releaser>;

class Factory final : public Unknown<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateURL(iid, object);
    }
    // An unlock without a lock changes nothing (and is S_OK, as an unlock is): the count
    // never goes below zero, where DllCanUnloadNow would refuse for the rest of the process.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            InterlockedIncrement(&gLocks);
            return S_OK;
        }
        for (LONG locks = InterlockedCompareExchange(&gLocks, 0, 0); locks > 0;) {
            const LONG seen = InterlockedCompareExchange(&gLocks, locks - 1, locks);
            if (seen == locks) break;
            locks = seen;
        }
        return S_OK;
    }
};

HRESULT LastError() {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The DLL's own path: what InprocServer32 and the type library's registration point to.
HRESULT ModulePath(std::wstring& path) {
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(gModule, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return LastError();
        if (n < path.size()) {
            path.resize(n);
            return S_OK;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring Text(const GUID& guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ClassKey() { return L"CLSID\\" + Text(CLSID_URL); }

// Where registration goes: the machine's classes (HKEY_CLASSES_ROOT), where the platform's
// RegisterTypeLib registers the type library, or the current user's, where the runtime writes
// the type library's keys itself: the platform's per-user form (RegisterTypeLibForUser) is
// missing before Windows Vista, and Wine's writes machine keys.
struct Classes {
    HKEY root;
    bool perUser;
};

// One registry value that registration writes; name nullptr is the key's default value, no
// value the key alone. A shared key serves the builds of both bitnesses.
struct Entry {
    std::wstring key;
    const wchar_t* name;
    std::optional<std::wstring> value;
    bool shared = false;
};

std::wstring Hex(unsigned long n) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%lx", n);
    return text;
}

// The registered type library's version key, and this build's entry below it, as
// RegisterTypeLib names them.
std::wstring VersionKey(const TLIBATTR& library) {
    return L"TypeLib\\" + Text(library.guid) + L"\\" + Hex(library.wMajorVerNum) + L"." + Hex(library.wMinorVerNum);
}
std::wstring PlatformKey(const TLIBATTR& library) {
    return VersionKey(library) + L"\\" + Hex(library.lcid) + (library.syskind == SYS_WIN64 ? L"\\win64" : L"\\win32");
}

// The name that a type library or a type description gives itself: its documentation's at -1.
template <class Described>
std::wstring Name(Described* described) {
    BSTR name = nullptr;
    if (FAILED(described->GetDocumentation(-1, &name, nullptr, nullptr, nullptr))) return {};
    std::wstring text(name ? name : L"", SysStringLen(name));
    SysFreeString(name);
    return text;
}

// What RegisterTypeLib writes: the library, and its one interface, _URL, an automation interface
// that the standard automation marshaler (PSOAInterface) serves.
void AppendLibraryEntries(std::vector<Entry>& entries, ITypeLib* lib, const TLIBATTR& library,
                          const std::wstring& path) {
    const std::wstring version = VersionKey(library), libraryId = Text(library.guid);
    const std::wstring marshaler = L"{00020424-0000-0000-C000-000000000046}";
    const std::wstring versionText = Hex(library.wMajorVerNum) + L"." + Hex(library.wMinorVerNum);
    entries.push_back({L"TypeLib\\" + libraryId, nullptr, std::nullopt, true});
    entries.push_back({version, nullptr, Name(lib), true});
    entries.push_back({version + L"\\FLAGS", nullptr, std::to_wstring(library.wLibFlags), true});
    entries.push_back({version + L"\\HELPDIR", nullptr, path.substr(0, path.find_last_of(L'\\')), true});
    entries.push_back({version + L"\\" + Hex(library.lcid), nullptr, std::nullopt, true});
    entries.push_back({PlatformKey(library), nullptr, path});
    ITypeInfo* loaded = nullptr;
    const Ptr<ITypeInfo> info(SUCCEEDED(lib->GetTypeInfoOfGuid(IID__URL, &loaded)) ? loaded : nullptr);
    const std::wstring key = L"Interface\\" + Text(IID__URL);
    entries.push_back({key, nullptr, info ? Name(info.get()) : std::wstring(), true});
    entries.push_back({key + L"\\ProxyStubClsid", nullptr, marshaler, true});
    entries.push_back({key + L"\\ProxyStubClsid32", nullptr, marshaler, true});
    entries.push_back({key + L"\\TypeLib", nullptr, libraryId, true});
    entries.push_back({key + L"\\TypeLib", L"Version", versionText, true});
}

// Parents before children; unregistration walks the list backwards.
std::vector<Entry> Entries(const Classes& classes, ITypeLib* lib, const TLIBATTR& library,
                           const std::wstring& path) {
    // The ProgID and threading model come from the build, which writes them into the packages too.
    const std::wstring clsid = ClassKey();
    const std::wstring progId = KORVAN_PROGID;
    std::vector<Entry> entries = {
        {clsid, nullptr, progId},
        {clsid + L"\\InprocServer32", nullptr, path},
        {clsid + L"\\InprocServer32", L"ThreadingModel", KORVAN_THREADING_MODEL},
        {clsid + L"\\ProgID", nullptr, progId},
        {clsid + L"\\TypeLib", nullptr, Text(library.guid)},
        {progId, nullptr, progId, true},
        {progId + L"\\CLSID", nullptr, Text(CLSID_URL), true},
    };
    if (classes.perUser) AppendLibraryEntries(entries, lib, library, path);
    return entries;
}

// Whether the class is registered in the registry view of the other bitness: on 64-bit Windows
// the 32-bit and 64-bit builds have a view each of CLSID, and share the rest. (32-bit Windows
// has one view, where the caller has just removed its own class.)
bool OtherBitnessRegistered(const Classes& classes) {
    const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY key = nullptr;
    const std::wstring server = ClassKey() + L"\\InprocServer32";
    if (RegOpenKeyExW(classes.root, server.c_str(), 0, KEY_QUERY_VALUE | otherView, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

HRESULT Write(const Classes& classes, const Entry& entry) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(classes.root, entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        if (entry.value)
            status = RegSetValueExW(key, entry.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.value->c_str()),
                                    static_cast<DWORD>((entry.value->size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    return HRESULT_FROM_WIN32(status);
}

// Runs `use` on the DLL's path and its embedded type library (TYPELIB resource 1) with the
// library's attributes; a failure on the way is the result.
template <class Use>
HRESULT WithLibrary(Use use) noexcept {
    try {
        std::wstring path;
        HRESULT hr = ModulePath(path);
        ITypeLib* loaded = nullptr;
        if (SUCCEEDED(hr)) hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded);
        if (FAILED(hr)) return hr;
        const Ptr<ITypeLib> lib(loaded);
        TLIBATTR* attr = nullptr;
        if (FAILED(hr = lib->GetLibAttr(&attr))) return hr;
        const TLIBATTR attributes = *attr;
        lib->ReleaseTLibAttr(attr);
        return use(path, lib.get(), attributes);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// _URL's dispatch side, loaded from the embedded type library on first use (early-bound clients
// never need it) and kept until the DLL unloads. Of two threads that load it together, the
// second keeps the first one's.
std::atomic<ITypeInfo*> gTypeInfo{nullptr};

// Borrowed: valid while any object lives, which keeps the DLL loaded.
HRESULT TypeInfo(ITypeInfo*& info) {
    info = gTypeInfo.load(std::memory_order_acquire);
    if (info) return S_OK;
    ITypeInfo* loaded = nullptr;
    const HRESULT hr = WithLibrary([&](const std::wstring&, ITypeLib* lib, const TLIBATTR&) {
        return lib->GetTypeInfoOfGuid(IID__URL, &loaded);
    });
    if (FAILED(hr)) return hr;
    if (gTypeInfo.compare_exchange_strong(info, loaded, std::memory_order_acq_rel))
        info = loaded;
    else
        loaded->Release();  // `info` is the first one's
    return S_OK;
}

}  // namespace

BOOL Main(HINSTANCE module, DWORD reason, void* reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        gModule = module;
        break;
    case DLL_THREAD_DETACH:
        EndThreadLocals();
        break;
    case DLL_PROCESS_DETACH:
        // At process exit (`reserved` set) other threads have stopped wherever they were and the
        // process's memory goes anyway. An unload gives back everything, for hosts that load
        // and free the DLL for months.
        if (reserved) break;
        if (ITypeInfo* info = gTypeInfo.exchange(nullptr)) info->Release();
        __gnu_cxx::__freeres();
        FreeThreadLocals();
        break;
    }
    return TRUE;
}

void AddModuleRef() { InterlockedIncrement(&gObjects); }
void ReleaseModuleRef() { InterlockedDecrement(&gObjects); }

HRESULT CanUnloadNow() {
    const bool idle = InterlockedCompareExchange(&gObjects, 0, 0) == 0 && InterlockedCompareExchange(&gLocks, 0, 0) == 0;
    return idle ? S_OK : S_FALSE;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_URL)) return CLASS_E_CLASSNOTAVAILABLE;
    return Create<Factory>(iid, object);
}

HRESULT STDMETHODCALLTYPE Dispatch::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Dispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    const HRESULT hr = TypeInfo(*info);
    if (SUCCEEDED(hr)) (*info)->AddRef();
    return hr;
}

HRESULT STDMETHODCALLTYPE Dispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    const HRESULT hr = TypeInfo(info);
    return FAILED(hr) ? hr : DispGetIDsOfNames(info, names, count, ids);
}

HRESULT STDMETHODCALLTYPE Dispatch::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO* exception, UINT* badArgument) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    const HRESULT hr = TypeInfo(info);
    if (FAILED(hr)) return hr;
    // A method's result may be read like a property's, as JScript's url.Version does: the read
    // is answered as a call. A property of the same DISPID would still be found first.
    if (flags == DISPATCH_PROPERTYGET) flags |= DISPATCH_METHOD;
    return info->Invoke(static_cast<_URL*>(this), id, flags, params, result, exception, badArgument);
}

namespace {

HRESULT Register(const Classes& classes) {
    return WithLibrary([&](std::wstring& path, ITypeLib* lib, const TLIBATTR& attributes) {
        HRESULT hr = S_OK;
        // Also registers the library's automation interfaces with the standard marshaler.
        if (!classes.perUser && FAILED(hr = RegisterTypeLib(lib, path.data(), nullptr))) return hr;
        for (const Entry& entry : Entries(classes, lib, attributes, path))
            if (FAILED(hr = Write(classes, entry))) return hr;
        return S_OK;
    });
}

HRESULT Unregister(const Classes& classes) {
    return WithLibrary([&](const std::wstring& path, ITypeLib* lib, const TLIBATTR& attributes) {
        // Every key goes that registration wrote, even past a failure; the first failure is
        // the result. A key that holds keys of others stays.
        HRESULT result = S_OK;
        const auto remove = [&](const std::wstring& key) {
            const LSTATUS status = RegDeleteKeyW(classes.root, key.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result))
                result = HRESULT_FROM_WIN32(status);
        };
        const std::vector<Entry> entries = Entries(classes, lib, attributes, path);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (!entry->shared) remove(entry->key);
        // While the build of the other bitness is registered, the shared keys stay for it:
        // UnRegisterTypeLib would take the interface keys of both views with it.
        if (OtherBitnessRegistered(classes)) {
            if (!classes.perUser) remove(PlatformKey(attributes));
            return result;
        }
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (entry->shared) remove(entry->key);
        if (classes.perUser) return result;
        // A type library that is not registered is as unregistered as it gets, though
        // UnRegisterTypeLib calls that an error.
        BSTR registered = nullptr;
        if (FAILED(QueryPathOfRegTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                                         attributes.lcid, &registered)))
            return result;
        SysFreeString(registered);
        const HRESULT hr = UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum,
                                             attributes.lcid, attributes.syskind);
        return SUCCEEDED(result) ? hr : result;
    });
}

}  // namespace

HRESULT Register() { return Register({HKEY_CLASSES_ROOT, false}); }

HRESULT Unregister() { return Unregister({HKEY_CLASSES_ROOT, false}); }

HRESULT Install(BOOL install, const wchar_t* commandLine) {
    if (!commandLine || _wcsicmp(commandLine, L"user") != 0) return E_INVALIDARG;
    HKEY root = nullptr;
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &root, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const Classes classes{root, true};
    const HRESULT hr = install ? Register(classes) : Unregister(classes);
    // Registration may have made the user's first CLSID, Interface and TypeLib keys: left empty,
    // they go too.
    for (const wchar_t* parent : {L"CLSID", L"Interface", L"TypeLib"}) {
        HKEY key = nullptr;
        if (install) break;
        if (RegOpenKeyExW(root, parent, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
        DWORD keys = 1, values = 1;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
        if (keys == 0 && values == 0) RegDeleteKeyW(root, parent);
    }
    RegCloseKey(root);
    return hr;
}

BSTR AllocText(std::u16string_view text) noexcept {
    BSTR s = text.size() < 0x7FFFFFFF
                 ? SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))
                 : nullptr;
    return s ? s : SysAllocStringLen(nullptr, 0);
}

}  // namespace korvan::com
