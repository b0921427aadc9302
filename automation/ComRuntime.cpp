#include "automation/ComRuntime.hpp"

#include <memory>
#include <string>
#include <vector>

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
    explicit Factory(const Class& cls) : cls_(cls) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return cls_.create(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&gLocks);
        else
            InterlockedDecrement(&gLocks);
        return S_OK;
    }

private:
    const Class& cls_;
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

// One registry value that registration writes under HKEY_CLASSES_ROOT; name nullptr is the
// key's default value.
struct Entry {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
};

// Parents before children; unregistration walks the list backwards.
std::vector<Entry> Entries(const Class& cls, const GUID& library, const std::wstring& path) {
    const std::wstring clsid = L"CLSID\\" + Text(cls.clsid);
    const std::wstring progId = cls.progId;
    return {
        {clsid, nullptr, progId},
        {clsid + L"\\InprocServer32", nullptr, path},
        {clsid + L"\\InprocServer32", L"ThreadingModel", cls.threadingModel},
        {clsid + L"\\ProgID", nullptr, progId},
        {clsid + L"\\TypeLib", nullptr, Text(library)},
        {progId, nullptr, progId},
        {progId + L"\\CLSID", nullptr, Text(cls.clsid)},
    };
}

HRESULT Write(const Entry& entry) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, entry.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.value.c_str()),
                                static_cast<DWORD>((entry.value.size() + 1) * sizeof(wchar_t)));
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

}  // namespace

BOOL Main(HINSTANCE module, DWORD reason) {
    if (reason == DLL_PROCESS_ATTACH) gModule = module;
    return TRUE;
}

void AddModuleRef() { InterlockedIncrement(&gObjects); }
void ReleaseModuleRef() { InterlockedDecrement(&gObjects); }

HRESULT CanUnloadNow() {
    const bool idle = InterlockedCompareExchange(&gObjects, 0, 0) == 0 && InterlockedCompareExchange(&gLocks, 0, 0) == 0;
    return idle ? S_OK : S_FALSE;
}

HRESULT GetClassObject(const Class& cls, REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, cls.clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return Create<Factory>(iid, object, cls);
}

HRESULT LoadTypeInfo(REFIID iid, ITypeInfo** info) {
    *info = nullptr;
    return WithLibrary(
        [&](const std::wstring&, ITypeLib* lib, const TLIBATTR&) { return lib->GetTypeInfoOfGuid(iid, info); });
}

HRESULT Register(const Class& cls) {
    return WithLibrary([&](std::wstring& path, ITypeLib* lib, const TLIBATTR& attributes) {
        // Also registers the library's automation interfaces with the standard marshaler.
        HRESULT hr = RegisterTypeLib(lib, path.data(), nullptr);
        if (FAILED(hr)) return hr;
        for (const Entry& entry : Entries(cls, attributes.guid, path))
            if (FAILED(hr = Write(entry))) return hr;
        return S_OK;
    });
}

HRESULT Unregister(const Class& cls) {
    return WithLibrary([&](const std::wstring& path, ITypeLib*, const TLIBATTR& attributes) {
        // Every key goes that registration wrote, even past a failure; the first failure is
        // the result. A key that holds keys of others stays.
        HRESULT result = S_OK;
        const std::vector<Entry> entries = Entries(cls, attributes.guid, path);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            const LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, entry->key.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result))
                result = HRESULT_FROM_WIN32(status);
        }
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

BSTR AllocText(std::u16string_view text) noexcept {
    BSTR s = text.size() < 0x7FFFFFFF
                 ? SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))
                 : nullptr;
    return s ? s : SysAllocStringLen(nullptr, 0);
}

}  // namespace korvan::com
