// The automation runtime behind KORVAN.dll's one class, URL, and its one dual interface, _URL:
// module and object bookkeeping, the class factory, IDispatch through the embedded type library,
// and self-registration. The server's entry points hand their calls straight to the functions
// below.
#pragma once

#include <windows.h>
#include <cguid.h>
#include <oleauto.h>

#include <new>
#include <string_view>

#include "KORVAN.h"

namespace korvan::com {

// The entry points. Registration writes the class's CLSID, ProgID and threading model, and the
// embedded type library (TYPELIB resource 1) as it describes itself.
BOOL Main(HINSTANCE module, DWORD reason, void* reserved);
HRESULT CanUnloadNow();
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT Register();
HRESULT Unregister();
// DllInstall: `regsvr32 /n /i:user` registers for the current user alone, and with /u removes
// that registration; any other command line is E_INVALIDARG.
HRESULT Install(BOOL install, const wchar_t* commandLine);

// The server's: a new URL object asked for `iid`, for the class factory.
HRESULT CreateURL(REFIID iid, void** object);

// Live objects, class factories among them, for CanUnloadNow (LockServer keeps a count of its own).
void AddModuleRef();
void ReleaseModuleRef();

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

// IUnknown and IDispatch of _URL, the class's one interface: a dual interface, called late-bound
// through the embedded type library's description of its dispatch side.
class Dispatch : public Unknown<_URL, IDispatch> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* badArgument) override;
};

// A new T, an Unknown, asked for `iid`.
template <class T>
HRESULT Create(REFIID iid, void** object) {
    T* created = nullptr;
    try {
        created = new (std::nothrow) T;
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
