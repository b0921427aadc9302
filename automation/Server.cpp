// KORVAN.dll: the URL class published as the in-process automation server "KORVAN.URL".
// The entry points hand their calls straight to the runtime; the methods to URL.
#include <initguid.h>  // the GUIDs from KORVAN.idl are defined here, once

#include "KORVAN.h"
#include "automation/ComRuntime.hpp"
#include <korvan/URL.hpp>

namespace {

using korvan::com::ReturnText;
using korvan::com::TextOf;

class URLObject final : public korvan::com::Dispatch {
public:
    HRESULT STDMETHODCALLTYPE EnText(BSTR strText, BSTR* result) override {
        return ReturnText(result, [&] { return url_.EnText(TextOf(strText)); });
    }
    HRESULT STDMETHODCALLTYPE DeText(BSTR strText, BSTR* result) override {
        return ReturnText(result, [&] { return url_.DeText(TextOf(strText)); });
    }
    HRESULT STDMETHODCALLTYPE GetPass(BSTR strText, BSTR* result) override {
        return ReturnText(result, [&] { return url_.GetPass(TextOf(strText)); });
    }
    HRESULT STDMETHODCALLTYPE Version(BSTR* result) override {
        return ReturnText(result, [&] { return url_.Version(); });
    }

private:
    const korvan::URL url_;  // on the host's ANSI code page
};

}  // namespace

HRESULT korvan::com::CreateURL(REFIID iid, void** object) { return Create<URLObject>(iid, object); }

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return korvan::com::Main(module, reason, reserved);
}

STDAPI DllCanUnloadNow() { return korvan::com::CanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return korvan::com::GetClassObject(clsid, iid, object);
}

STDAPI DllRegisterServer() { return korvan::com::Register(); }

STDAPI DllUnregisterServer() { return korvan::com::Unregister(); }

STDAPI DllInstall(BOOL install, LPCWSTR commandLine) { return korvan::com::Install(install, commandLine); }
