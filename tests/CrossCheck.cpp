// The Linux side of the cross-check between KORVAN.dll on a Windows host and the portable build:
//   korvan-crosscheck cases FILE                     writes every case for the DLL's client
//   korvan-crosscheck compare CODEPAGE RESULTS       compares the DLL's results with URL here
// The cases: EnText and GetPass of every UTF-16 code unit, alone and after "a"; DeText of the
// Base64 of every byte above 127, alone and followed by every byte.
// FILE holds per case: the method (1 byte: 0 EnText, 1 DeText, 2 GetPass), the text's length in
// code units (4 bytes) and its code units (2 bytes each), little-endian. RESULTS holds per case:
// the HRESULT (4 bytes), then the result's length and code units the same way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <korvan/URL.hpp>
#include <korvan/codec/basBase64.hpp>

namespace {

using namespace korvan;

enum Method : std::uint8_t { kEnText, kDeText, kGetPass };
constexpr const char* kNames[] = {"EnText", "DeText", "GetPass"};

struct Case {
    Method method;
    Text text;
    std::string what;  // how the case was made, for the report
};

std::string Hex(unsigned value, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "%0*X", digits, value);
    return s;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Method m : {kEnText, kGetPass})
        for (unsigned u = 0; u <= 0xFFFF; ++u) {
            const char16_t c = static_cast<char16_t>(u);
            cases.push_back({m, Text(1, c), "U+" + Hex(u, 4)});
            cases.push_back({m, Text{u'a', c}, "\"a\" U+" + Hex(u, 4)});
        }
    for (unsigned first = 128; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            ByteString bytes(1, static_cast<char>(first));
            std::string what = "bytes " + Hex(first, 2);
            if (second >= 0) {
                bytes += static_cast<char>(second);
                what += " " + Hex(static_cast<unsigned>(second), 2);
            }
            const ByteString base64 = basBase64::EncodeBytes(bytes);
            cases.push_back({kDeText, Text(base64.begin(), base64.end()), what});
        }
    }
    return cases;
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

void PutText(std::string& out, const Text& text) {
    Put32(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
}

// Reads what PutText wrote; false at the end of the data or on a short record.
class Reader {
public:
    explicit Reader(std::string data) : data_(std::move(data)) {}
    bool Get32(std::uint32_t& v) {
        if (data_.size() - at_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(data_[at_++])} << (8 * i);
        return true;
    }
    bool GetText(Text& text) {
        std::uint32_t n;
        if (!Get32(n) || (data_.size() - at_) / 2 < n) return false;
        text.resize(n);
        for (auto& c : text) {
            c = static_cast<char16_t>(static_cast<unsigned char>(data_[at_]) |
                                      (static_cast<unsigned char>(data_[at_ + 1]) << 8));
            at_ += 2;
        }
        return true;
    }
    bool AtEnd() const { return at_ == data_.size(); }

private:
    std::string data_;
    std::size_t at_ = 0;
};

std::string Show(const Text& text) {
    std::string s = "\"";
    for (char16_t c : text) s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\u" + Hex(c, 4);
    return s + "\"";
}

int WriteCases(const char* file) {
    std::string out;
    for (const Case& c : Cases()) {
        out += static_cast<char>(c.method);
        PutText(out, c.text);
    }
    std::ofstream f(file, std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    return f.good() ? 0 : (std::fprintf(stderr, "cannot write %s\n", file), 1);
}

int Compare(unsigned number, const char* file) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return std::fprintf(stderr, "cannot read %s\n", file), 1;
    Reader results(std::string(std::istreambuf_iterator<char>(f), {}));
    const URL url(codepage::Portable(number));
    const std::vector<Case> cases = Cases();
    std::size_t differences = 0;
    Text got;
    for (const Case& c : cases) {
        std::uint32_t hr;
        if (!results.Get32(hr) || !results.GetText(got)) {
            std::fprintf(stderr, "%s ends before the case %s %s\n", file, kNames[c.method], c.what.c_str());
            return 1;
        }
        const Text want = c.method == kEnText   ? url.EnText(c.text)
                          : c.method == kDeText ? url.DeText(c.text)
                                                : url.GetPass(c.text);
        if (hr == 0 && got == want) continue;
        if (++differences <= 20)
            std::printf("  %s of %s: the DLL gives %s (HRESULT %s), the Linux build %s\n", kNames[c.method],
                        c.what.c_str(), Show(got).c_str(), Hex(hr, 8).c_str(), Show(want).c_str());
    }
    if (!results.AtEnd()) return std::fprintf(stderr, "%s holds more results than cases\n", file), 1;
    std::printf("code page %u: %zu cases, %zu differences\n", number, cases.size(), differences);
    return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "cases" && argc == 3) return WriteCases(argv[2]);
    // The cases are made again, in the same order as in the file that the DLL's client read.
    if (command == "compare" && argc == 4)
        return Compare(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
    std::fprintf(stderr, "usage: korvan-crosscheck cases FILE | compare CODEPAGE RESULTS\n");
    return 2;
}
