// The small automation runtime behind KORVAN.dll: module and object bookkeeping, the class
// factory, IDispatch through the embedded type library, and self-registration. Written once for
// any dual-interface class; the server names its class in a `Class` and hands each entry point
// straight to the functions below.
#pragma once

#include <windows.h>
#include <cguid.h>
#include <oleauto.h>

#include <new>
#include <string_view>

namespace korvan::com {

// What the runtime needs to know about the server's class. The type library (TYPELIB resource 1)
// supplies the rest: its library, version and interfaces are registered as it describes them.
struct Class {
    const CLSID& clsid;
    const wchar_t* progId;
    const wchar_t* threadingModel;
    // Creates an object and asks it for `iid`.
    HRESULT (*create)(REFIID iid, void** object);
};

// The entry points.
BOOL Main(HINSTANCE module, DWORD reason, void* reserved);
HRESULT CanUnloadNow();
HRESULT GetClassObject(const Class& cls, REFCLSID clsid, REFIID iid, void** object);
HRESULT Register(const Class& cls);
HRESULT Unregister(const Class& cls);
// DllInstall: `regsvr32 /n /i:user` registers for the current user alone, and with /u removes
// that registration; any other command line is E_INVALIDARG.
HRESULT Install(const Class& cls, BOOL install, const wchar_t* commandLine);

// Live objects, class factories among them, for CanUnloadNow (LockServer keeps a count of its own).
void AddModuleRef();
void ReleaseModuleRef();

// The embedded type library's description of interface `iid`; for a dual interface its dispatch
// side, through which ITypeInfo::Invoke calls the virtual table. Loaded once per process and
// kept until the DLL unloads: `info` is borrowed, and valid while any object lives.
HRESULT TypeInfo(REFIID iid, ITypeInfo** info);

// IUnknown for an object that offers the interface I and the interface Base it derives from.
// A live object keeps the DLL loaded.
template <class I, class Base = IUnknown>
class Unknown : public I {
public:
    Unknown() { AddModuleRef(); }
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;
    virtual ~Unknown() { ReleaseModuleRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Base)) || IsEqualIID(iid, __uuidof(I))) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    LONG refs_ = 1;
};

// IUnknown and IDispatch for a class whose one interface is the dual interface I.
template <class I>
class Dispatch : public Unknown<I, IDispatch> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        const HRESULT hr = TypeInfo();
        if (FAILED(hr)) return hr;
        info_->AddRef();
        *info = info_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = TypeInfo();
        return FAILED(hr) ? hr : DispGetIDsOfNames(info_, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* badArgument) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = TypeInfo();
        if (FAILED(hr)) return hr;
        // A method's result may be read like a property's, as JScript's url.Version does: the read
        // is answered as a call. A property of the same DISPID would still be found first.
        if (flags == DISPATCH_PROPERTYGET) flags |= DISPATCH_METHOD;
        return info_->Invoke(static_cast<I*>(this), id, flags, params, result, exception, badArgument);
    }

private:
    // Found on first use: early-bound clients never need it.
    HRESULT TypeInfo() { return info_ ? S_OK : com::TypeInfo(__uuidof(I), &info_); }

    ITypeInfo* info_ = nullptr;  // borrowed from the runtime
};

// Class::create for T, an Unknown: a new T(args...) asked for `iid`.
template <class T, class... Args>
HRESULT Create(REFIID iid, void** object, Args&... args) {
    T* created = nullptr;
    try {
        created = new (std::nothrow) T(args...);
    } catch (...) {
    }
    if (!created) return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// An automation string's text: a NULL BSTR is the empty text.
inline std::u16string_view TextOf(BSTR text) { return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)}; }

// A new automation string holding `text`; the empty string, or NULL (also the empty text) when
// even that cannot be allocated.
BSTR AllocText(std::u16string_view text) noexcept;

// Hands a method's result to the caller: E_POINTER when there is nowhere to put it, else S_OK
// with the text, which is empty when the method failed or the string could not be allocated.
template <class Compute>
HRESULT ReturnText(BSTR* result, Compute compute) noexcept {
    if (!result) return E_POINTER;
    *result = AllocText(compute());
    return S_OK;
}

}  // namespace korvan::com
