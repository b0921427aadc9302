// The Windows side of the cross-check: runs every case of the cases file through KORVAN.URL
// (created by its ProgID, called through _URL) and writes the results for the Linux side to
// compare (the formats are in tests/CrossCheck.cpp).
//   korvan-crosscheck-client CASES RESULTS CODEPAGE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <initguid.h>  // defines the GUIDs of KORVAN.h here

#include "KORVAN.h"

namespace {

// Appends the file to data in chunks of up to 64 KiB. A read error gives false, though data then
// keeps what came before it.
bool Read(const char* file, std::string& data) {
    FILE* f = std::fopen(file, "rb");
    if (!f) return false;
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Reads four bytes, lowest first: 2C 01 00 00 gives 300. The caller makes sure that at + 4 bytes
// are there.
std::uint32_t Get32(const std::string& data, std::size_t at) {
    std::uint32_t v = 0;
    // Without the cast to unsigned char, a byte from 0x80 up could be negative and set the higher
    // bits too.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(data[at + i])} << (8 * i);
    return v;
}

// The inverse of Get32, so the byte order in the file does not depend on the host.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return std::fprintf(stderr, "usage: korvan-crosscheck-client CASES RESULTS CODEPAGE\n"), 2;
    // The code page the Linux side compares with must be the host's.
    const unsigned expected = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    if (GetACP() != expected)
        return std::fprintf(stderr, "the host's code page is %u, not %u\n", GetACP(), expected), 1;
    std::string cases;
    if (!Read(argv[1], cases)) return std::fprintf(stderr, "cannot read %s\n", argv[1]), 1;

    CoInitialize(nullptr);
    CLSID clsid;
    _URL* url = nullptr;
    HRESULT hr = CLSIDFromProgID(L"KORVAN.URL", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__URL, reinterpret_cast<void**>(&url));
    if (FAILED(hr)) return std::fprintf(stderr, "cannot create KORVAN.URL: %08lX\n", static_cast<unsigned long>(hr)), 1;

    std::string results;
    std::size_t count = 0;
    for (std::size_t at = 0; at < cases.size(); ++count) {
        // A case starts with five bytes: the method, then the text's length in UTF-16 units.
        if (cases.size() - at < 5) return std::fprintf(stderr, "%s: short case %zu\n", argv[1], count), 1;
        const unsigned method = static_cast<unsigned char>(cases[at]);
        const std::uint32_t length = Get32(cases, at + 1);
        at += 5;
        // Halving the bytes left avoids doubling length, which could wrap where size_t has 32
        // bits: 0x80000000 units would become 0 bytes.
        if ((cases.size() - at) / 2 < length || method > 2)
            return std::fprintf(stderr, "%s: bad case %zu\n", argv[1], count), 1;
        // The explicit length keeps NUL characters inside the text.
        BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(cases.data() + at), length);
        at += 2 * std::size_t{length};
        BSTR result = nullptr;
        hr = method == 0   ? url->EnText(text, &result)
             : method == 1 ? url->DeText(text, &result)
                           : url->GetPass(text, &result);
        // The length of a null BSTR is 0, so a null result and an empty one are written alike.
        const UINT n = SysStringLen(result);
        // A failing HRESULT is recorded like any other and the run goes on.
        Put32(results, static_cast<std::uint32_t>(hr));
        Put32(results, n);
        results.append(reinterpret_cast<const char*>(result), 2 * std::size_t{n});
        SysFreeString(result);
        SysFreeString(text);
    }
    // The object must go before CoUninitialize, which may unload its DLL.
    url->Release();
    CoUninitialize();

    FILE* f = std::fopen(argv[2], "wb");
    const bool written = f && std::fwrite(results.data(), 1, results.size(), f) == results.size();
    // Buffered data may reach the disk only at fclose, so a write can still fail here.
    if (f && std::fclose(f) != 0) return std::fprintf(stderr, "cannot write %s\n", argv[2]), 1;
    if (!written) return std::fprintf(stderr, "cannot write %s\n", argv[2]), 1;
    std::printf("%zu cases run on code page %u\n", count, expected);
    return 0;
}
