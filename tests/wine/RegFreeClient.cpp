// Registration-free use, run from a folder that holds KORVAN.dll and KORVAN.X.manifest, beside
// this program and its application manifest, in a prefix where nothing is registered:
//   korvan-regfree-client manifest      KORVAN.URL by CLSID and by ProgID, every call of the case
//                                       table early- and late-bound
//   korvan-regfree-client unregistered  run without the application manifest: no class is found
#include <windows.h>

#include <string>

#include "tests/wine/Support.hpp"

namespace {

using namespace korvan::wine;

void CheckObject(const CLSID& clsid, const std::string& how) {
    Ptr<_URL> url;
    if (!CheckHr(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__URL, url.Out()), S_OK,
                 "CoCreateInstance " + how))
        return;
    for (const Case& c : kCases) {
        BSTR text = Alloc(c.text);
        CheckCall(url.p, nullptr, c, text, how + " ");
        CheckCall(nullptr, url.p, c, text, how + " ");
        SysFreeString(text);
    }
}

int FromManifest(const std::wstring&) {
    CheckObject(CLSID_URL, "by CLSID");
    // Wine answers a ProgID of an activation context with a GUID of its own for the class, which
    // creates the same object; the object is what is checked.
    CLSID clsid{};
    if (CheckHr(CLSIDFromProgID(L"KORVAN.URL", &clsid), S_OK, "CLSIDFromProgID(KORVAN.URL)"))
        CheckObject(clsid, "by ProgID");
    return 0;
}

int Unregistered(const std::wstring&) {
    Ptr<IUnknown> object;
    CheckHr(CoCreateInstance(CLSID_URL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.Out()),
            REGDB_E_CLASSNOTREG, "CoCreateInstance without the manifest");
    CLSID clsid{};
    CheckHr(CLSIDFromProgID(L"KORVAN.URL", &clsid), CO_E_CLASSSTRING, "CLSIDFromProgID without the manifest");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return Main(argc, argv, {{L"manifest", false, FromManifest}, {L"unregistered", false, Unregistered}},
                "korvan-regfree-client manifest | unregistered");
}
