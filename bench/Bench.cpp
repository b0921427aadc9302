// Each operation of the component beside a peer that does the same work on the same input:
// OpenSSL for MD5 and Base64, glibc iconv for the code page 936 conversions. After the runs a
// table gives ours/peer, the peer's time over ours (above 1: ours is faster), from the median
// of the repetitions, beside the figure each operation has to reach.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <korvan/Facade.hpp>
#include <korvan/URL.hpp>
#include <korvan/codec/basBase64.hpp>
#include "codec/Utf8.hpp"
#include "digest/Md5Detail.hpp"
#include "tests/OpenSslPeer.hpp"

namespace {

using namespace korvan;

const CodePage& cp936() { return codepage::Portable(936); }

// ---- inputs, the same for both sides -------------------------------------------------------

std::string AsciiBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(' ' + rng() % 95);
    return s;
}

Text Widen(const std::string& s) { return Text(s.begin(), s.end()); }

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// A text of `units` UTF-16 code units as running text has them: runs of 1 to 12 Chinese
// characters between runs of 1 to 10 ASCII letters, digits and spaces. The Chinese characters are
// the 3755 of GB2312 level 1, taken from the code page itself, drawn with the Zipf frequencies of
// real text (the k-th most frequent with weight 1 / k; which one is k-th is shuffled).
Text MixedChinese(std::size_t units) {
    std::mt19937 rng(936);
    std::vector<std::string> chinese;
    for (unsigned lead = 0xB0; lead <= 0xD7; ++lead)
        for (unsigned trail = 0xA1; trail <= (lead == 0xD7 ? 0xF9u : 0xFEu); ++trail)
            chinese.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    std::shuffle(chinese.begin(), chinese.end(), rng);
    std::vector<double> weights;
    for (std::size_t k = 1; k <= chinese.size(); ++k) weights.push_back(1.0 / static_cast<double>(k));
    std::discrete_distribution<std::size_t> zipf(weights.begin(), weights.end());
    const char ascii[] = "abcdefghijklmnopqrstuvwxyz0123456789 ";
    std::string bytes;
    for (std::size_t chars = 0; chars < units;) {
        for (unsigned run = 1 + rng() % 12; run > 0 && chars < units; --run, ++chars) bytes += chinese[zipf(rng)];
        for (unsigned run = 1 + rng() % 10; run > 0 && chars < units; --run, ++chars) bytes += ascii[rng() % 37];
    }
    return basBase64::AnsiBytesToText(bytes, cp936());
}

const unsigned char* Unsigned(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// ---- the peers (OpenSSL's MD5 and Base64 in tests/OpenSslPeer.hpp) -----------------------

// One iconv direction, reused across calls; converts a whole buffer into `out`.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Returns the number of bytes written.
    std::size_t Convert(const void* in, std::size_t inBytes, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(static_cast<const char*>(in));
        char* dst = out.data();
        std::size_t left = inBytes, room = out.size();
        if (iconv(cd_, &src, &left, &dst, &room) == static_cast<std::size_t>(-1))
            throw std::runtime_error("iconv failed");
        return out.size() - room;
    }

private:
    iconv_t cd_;
};

// ---- registration and the ratio table ------------------------------------------------------

struct Entry {
    std::string name;    // the operation and its input, such as "Md5Hex 1 MiB"
    double target;       // the least ours/peer to reach; 0 where there is none
};
std::vector<Entry> gEntries;

// Registers the two sides of one operation; `bytes` is what one iteration processes.
template <class Ours, class Peer>
void Pair(const std::string& name, double target, std::int64_t bytes, Ours ours, Peer peer) {
    gEntries.push_back({name, target});
    benchmark::RegisterBenchmark((name + " | ours").c_str(), [=](benchmark::State& st) mutable {
        for (auto _ : st) ours();
        st.SetBytesProcessed(st.iterations() * bytes);
    });
    benchmark::RegisterBenchmark((name + " | peer").c_str(), [=](benchmark::State& st) mutable {
        for (auto _ : st) peer();
        st.SetBytesProcessed(st.iterations() * bytes);
    });
}

// The console report, and the CPU time of every repetition kept for the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration)
                times_[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
            else if (r.aggregate_name == "median")
                medians_[r.run_name.function_name] = {r.GetAdjustedCPUTime(), static_cast<std::size_t>(r.repetitions)};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-32s %10s %10s %6s  %s\n", "operation", "ours/peer", "target", "reps", "");
        for (const auto& e : gEntries) {
            const auto ours = Time(e.name + " | ours"), peer = Time(e.name + " | peer");
            if (ours.reps == 0 || peer.reps == 0) continue;
            const double ratio = peer.median / ours.median;
            char target[32] = "-";
            if (e.target > 0) std::snprintf(target, sizeof target, ">= %.2f", e.target);
            std::printf("%-32s %10.2f %10s %6zu  %s\n", e.name.c_str(), ratio, target, ours.reps,
                        e.target <= 0 ? "" : ratio >= e.target ? "met" : "SHORT");
        }
        std::fflush(stdout);
    }

private:
    struct Median {
        double median = 0;
        std::size_t reps = 0;
    };
    // The library's median over the repetitions where it reported one, else the median of the
    // runs seen (a single run without repetitions).
    Median Time(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
        const auto t = times_.find(name);
        if (t == times_.end() || t->second.empty()) return {};
        std::vector<double> v = t->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, n};
    }
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, Median> medians_;
};

// Registers `call` timed one call at a time, as Node's peer is timed (bench/buffer-base64.js):
// kWarmUp untimed calls first, then each call by the wall clock; the counters give the fastest
// and the median call in seconds, and `bytes` over the fastest.
template <class Call>
void PerCall(const std::string& name, std::int64_t bytes, Call call) {
    constexpr int kWarmUp = 500;
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) mutable {
        for (int i = 0; i < kWarmUp; ++i) benchmark::DoNotOptimize(call());
        std::vector<double> times;
        times.reserve(static_cast<std::size_t>(st.max_iterations));
        for (auto _ : st) {
            std::chrono::steady_clock::time_point end;
            const auto start = std::chrono::steady_clock::now();
            {
                const auto result = call();
                benchmark::DoNotOptimize(result.data());
                benchmark::ClobberMemory();
                end = std::chrono::steady_clock::now();
            }
            times.push_back(std::chrono::duration<double>(end - start).count());
        }
        std::sort(times.begin(), times.end());
        st.counters["fastest_call"] = times.front();
        st.counters["median_call"] = times[times.size() / 2];
        st.counters["fastest_bytes_per_second"] = static_cast<double>(bytes) / times.front();
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Iterations(1000);
}

void Check(bool same, const std::string& what) {
    if (!same) throw std::runtime_error("ours and the peer disagree on " + what);
}

std::string Utf8Of(const Text& text) {
    std::string utf8;
    if (!AppendUtf8(text, utf8)) throw std::runtime_error("a text without UTF-8");
    return utf8;
}

template <class View>
void Pass(View text) {
    char pass[33];
    if (facade::GetPass(&cp936(), text, pass) != facade::Status::Ok) throw std::runtime_error("GetPass failed");
    benchmark::DoNotOptimize(pass);
    benchmark::ClobberMemory();
}

void PeerPass(std::string_view bytes) {
    char pass[33];
    peer::OpenSslGetPassInto(bytes, pass);
    benchmark::DoNotOptimize(pass);
    benchmark::ClobberMemory();
}

// facade::GetPass of ASCII texts, taken in turn, beside the OpenSSL chain: UTF-16 and UTF-8.
void PassEntries(const std::string& label, double target, const std::vector<std::string>& bytes) {
    std::vector<Text> texts;
    std::int64_t total = 0;
    for (const auto& b : bytes) {
        texts.push_back(Widen(b));
        char pass[33];
        Check(facade::GetPass(&cp936(), std::string_view(b), pass) == facade::Status::Ok &&
                  pass == peer::OpenSslGetPass(b) && facade::GetPass(&cp936(), TextView(texts.back()), pass) == facade::Status::Ok &&
                  pass == peer::OpenSslGetPass(b),
              "GetPass " + label);
        total += static_cast<std::int64_t>(b.size());
    }
    const std::size_t count = bytes.size();
    const std::int64_t each = total / static_cast<std::int64_t>(count);
    Pair("GetPass UTF-16 " + label, target, each, [=, i = std::size_t{0}]() mutable { Pass(TextView(texts[i++ % count])); },
         [=, i = std::size_t{0}]() mutable { PeerPass(bytes[i++ % count]); });
    Pair("GetPass UTF-8 " + label, target, each, [=, i = std::size_t{0}]() mutable { Pass(std::string_view(bytes[i++ % count])); },
         [=, i = std::size_t{0}]() mutable { PeerPass(bytes[i++ % count]); });
}

void RegisterAll() {
    const CodePage& cp = cp936();
    const URL url(cp);

    for (const auto& [label, size] : {std::pair{"64 B", 64u}, {"1 KiB", 1u << 10}, {"1 MiB", 1u << 20}}) {
        const std::string bytes = AsciiBytes(size, size);
        const Text text = Widen(bytes);
        Check(basMD5::Md5Hex(text, 32, cp) == Widen(peer::OpenSslMd5Hex(bytes, true)), "Md5Hex");
        Pair(std::string("Md5Hex ") + label, size == (1u << 20) ? 0.9 : 0, size,
             [=] { benchmark::DoNotOptimize(basMD5::Md5Hex(text, 32, cp936())); },
             [=] { benchmark::DoNotOptimize(peer::OpenSslMd5Hex(bytes, true)); });
    }

    {
        // Texts of 8 to 32 characters, taken in turn.
        std::vector<std::string> bytes;
        std::vector<Text> texts;
        std::int64_t total = 0;
        for (unsigned n = 8; n <= 32; ++n) {
            bytes.push_back(AsciiBytes(n, 100 + n));
            texts.push_back(Widen(bytes.back()));
            Check(url.GetPass(texts.back()) == Widen(peer::OpenSslGetPass(bytes.back())), "GetPass");
            total += n;
        }
        const std::size_t count = texts.size();
        Pair("GetPass 8-32 chars", 1.0, total / static_cast<std::int64_t>(count),
             [=, i = std::size_t{0}]() mutable { benchmark::DoNotOptimize(url.GetPass(texts[i++ % count])); },
             [=, i = std::size_t{0}]() mutable { benchmark::DoNotOptimize(peer::OpenSslGetPass(bytes[i++ % count])); });
        // The one-call entries of the C interface and the bindings, UTF-16 and UTF-8, writing into
        // a buffer as the peer does.
        PassEntries("8-32 chars", 1.2, bytes);
    }
    {
        // One long text, ASCII and running Chinese: the three digests of a 64 KiB text.
        PassEntries("64 KiB", 1.0, {AsciiBytes(1u << 16, 64)});
        const Text zh = MixedChinese(1u << 15);
        // The peer digests as many bytes as the message has positions, one a character.
        const std::string utf8 = Utf8Of(zh), same = AsciiBytes(zh.size(), 65);
        Pair("GetPass UTF-8 64 KiB Chinese", 0, static_cast<std::int64_t>(utf8.size()),
             [=] { Pass(std::string_view(utf8)); }, [=] { PeerPass(same); });
    }

    {
        // A batch of 4096 texts of 8 to 32 characters, each version of the batch beside the
        // three-call chain over OpenSSL, both writing into buffers made once; one thread, so
        // the figures are per core.
        constexpr std::size_t kCount = 4096;
        auto bytes = std::make_shared<std::vector<std::string>>();
        auto texts = std::make_shared<std::vector<Text>>();
        std::mt19937 rng(32);
        std::int64_t total = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
            bytes->push_back(AsciiBytes(8 + rng() % 25, static_cast<unsigned>(i)));
            texts->push_back(Widen(bytes->back()));
            total += static_cast<std::int64_t>(bytes->back().size());
        }
        auto views = std::make_shared<std::vector<TextView>>(texts->begin(), texts->end());
        auto results = std::make_shared<std::vector<std::array<char, 33>>>(kCount);
        const auto out = [results] { return reinterpret_cast<char(*)[33]>(results->data()); };
        // The targets are the AVX2 and AVX-512 versions' own: each is measured here on a processor
        // that has it, and KORVAN_SIMD=avx2 makes the AVX2 one the batch's choice.
        const auto targetOf = [](std::string_view version) { return version == "avx512" ? 12.0 : version == "avx2" ? 7.0 : 0; };
        for (const auto& version : simd::Runnable(basMD5::detail::ManyVersions())) {
            const double target = targetOf(version.name);
            version.code.run(views->data(), kCount, cp, out());
            for (std::size_t i = 0; i < kCount; ++i)
                Check(std::string((*results)[i].data()) == peer::OpenSslGetPass((*bytes)[i]), std::string("GetPassMany ") + version.name);
            Pair(std::string("GetPassMany ") + version.name + " 8-32", target, total,
                 // The views point into `texts`, which the lambda keeps alive with them.
                 [=, run = version.code.run] {
                     run(views->data(), kCount, cp936(), out());
                     benchmark::DoNotOptimize(texts);
                     benchmark::ClobberMemory();
                 },
                 [=] {
                     for (std::size_t i = 0; i < kCount; ++i) peer::OpenSslGetPassInto((*bytes)[i], (*results)[i].data());
                     benchmark::ClobberMemory();
                 });
        }
        // The same texts in UTF-8 through the C interface's batch (korvan_getpass_many), with the
        // version the batch chooses.
        const auto chosen = simd::ChosenVersion(basMD5::detail::ManyVersions());
        auto pointers = std::make_shared<std::vector<const char*>>();
        auto sizes = std::make_shared<std::vector<std::size_t>>();
        for (const std::string& b : *bytes) {
            pointers->push_back(b.data());
            sizes->push_back(b.size());
        }
        std::fill(results->begin(), results->end(), std::array<char, 33>{});
        Check(facade::GetPassMany(&cp936(), pointers->data(), sizes->data(), kCount, out()) == facade::Status::Ok,
              "GetPassMany UTF-8");
        for (std::size_t i = 0; i < kCount; ++i)
            Check(std::string((*results)[i].data()) == peer::OpenSslGetPass((*bytes)[i]), "GetPassMany UTF-8");
        Pair(std::string("GetPassMany utf8 ") + chosen.name + " 8-32", targetOf(chosen.name), total,
             [=] {
                 benchmark::DoNotOptimize(facade::GetPassMany(&cp936(), pointers->data(), sizes->data(), kCount, out()));
                 benchmark::DoNotOptimize(bytes);
                 benchmark::ClobberMemory();
             },
             [=] {
                 for (std::size_t i = 0; i < kCount; ++i) peer::OpenSslGetPassInto((*bytes)[i], (*results)[i].data());
                 benchmark::ClobberMemory();
             });
    }

    for (const auto& [label, size] : {std::pair{"1 KiB", 1u << 10}, {"1 MiB", 1u << 20}}) {
        const double target = size == (1u << 20) ? 1.5 : 0;
        const std::string bytes = RandomBytes(size, size);
        const std::string base64 = basBase64::EncodeBytes(bytes);
        auto encoded = std::make_shared<std::string>(base64.size() + 1, '\0');
        auto decoded = std::make_shared<std::string>(base64.size() / 4 * 3 + 1, '\0');
        const int n = static_cast<int>(bytes.size()), n64 = static_cast<int>(base64.size());
        const int pads = base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0;
        Check(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded->data()), Unsigned(bytes), n) == n64 &&
                  std::memcmp(encoded->data(), base64.data(), base64.size()) == 0,
              "EncodeBytes");
        Check(basBase64::DecodeBytes(base64) == bytes &&
                  EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded->data()), Unsigned(base64), n64) - pads == n &&
                  std::memcmp(decoded->data(), bytes.data(), bytes.size()) == 0,
              "DecodeBytes");
        // The peers write into buffers made once; ours return a new byte string each time.
        Pair(std::string("EncodeBytes ") + label, target, size,
             [=] { benchmark::DoNotOptimize(basBase64::EncodeBytes(bytes)); },
             [=] {
                 benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded->data()), Unsigned(bytes), n));
                 benchmark::ClobberMemory();
             });
        Pair(std::string("DecodeBytes ") + label, target, size,
             [=] { benchmark::DoNotOptimize(basBase64::DecodeBytes(base64)); },
             [=] {
                 benchmark::DoNotOptimize(
                     EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded->data()), Unsigned(base64), n64) - pads);
                 benchmark::ClobberMemory();
             });
        if (size == (1u << 20)) {
            // Timed as bench/buffer-base64.js times Node's Buffer, for bench/run to set beside it:
            // each call on its own by the wall clock after kWarmUp untimed calls, the fastest call
            // counting (the result freed after the clock stops, as Node's collector frees its own
            // later). Reported in the counters "fastest_call" and "median_call", in seconds.
            PerCall("EncodeBytes 1 MiB per call | ours", size, [=] { return basBase64::EncodeBytes(bytes); });
            PerCall("DecodeBytes 1 MiB per call | ours", size, [=] { return basBase64::DecodeBytes(base64); });
        }
    }

    {
        // 1 MiB of UTF-16, about half Chinese.
        const Text text = MixedChinese(1u << 19);
        const std::string ansi = basBase64::TextToAnsiBytes(text, cp);
        const std::int64_t textBytes = static_cast<std::int64_t>(text.size() * 2);
        auto toAnsi = std::make_shared<Iconv>("CP936", "UTF-16LE");
        auto toText = std::make_shared<Iconv>("UTF-16LE", "CP936");
        auto out = std::make_shared<std::string>(text.size() * 2 + 16, '\0');
        {
            const std::size_t len = toAnsi->Convert(text.data(), text.size() * 2, *out);
            Check(out->substr(0, len) == ansi, "TextToAnsiBytes");
            const std::size_t back = toText->Convert(ansi.data(), ansi.size(), *out);
            Check(back == text.size() * 2 && std::memcmp(out->data(), text.data(), back) == 0, "AnsiBytesToText");
        }
        Pair("TextToAnsiBytes 936 1 MiB", 8.0, textBytes,
             [=] { benchmark::DoNotOptimize(basBase64::TextToAnsiBytes(text, cp936())); },
             [=] { benchmark::DoNotOptimize(toAnsi->Convert(text.data(), text.size() * 2, *out)); });
        {
            // 1 MiB of UTF-16 that is all ASCII, such as the Base64 text DeText is given.
            const Text ascii = Widen(AsciiBytes(1u << 19, 19));
            Check(basBase64::TextToAnsiBytes(ascii, cp) == AsciiBytes(1u << 19, 19), "TextToAnsiBytes ASCII");
            Pair("TextToAnsiBytes 936 1 MiB ASCII", 0, textBytes,
                 [=] { benchmark::DoNotOptimize(basBase64::TextToAnsiBytes(ascii, cp936())); },
                 [=] { benchmark::DoNotOptimize(toAnsi->Convert(ascii.data(), ascii.size() * 2, *out)); });
        }
        Pair("AnsiBytesToText 936 1 MiB", 8.0, textBytes,
             [=] { benchmark::DoNotOptimize(basBase64::AnsiBytesToText(ansi, cp936())); },
             [=] { benchmark::DoNotOptimize(toText->Convert(ansi.data(), ansi.size(), *out)); });

        // The methods end to end; the peer chains iconv, OpenSSL and iconv the same way.
        const Text base64 = url.EnText(text);
        auto b64 = std::make_shared<std::string>(ansi.size() / 3 * 4 + 8, '\0');
        auto bin = std::make_shared<std::string>(ansi.size() + 8, '\0');
        auto wide = std::make_shared<std::string>(base64.size() * 2 + 16, '\0');
        Pair("EnText 936 1 MiB", 0, textBytes, [=] { benchmark::DoNotOptimize(url.EnText(text)); },
             [=] {
                 const std::size_t a = toAnsi->Convert(text.data(), text.size() * 2, *bin);
                 const int e = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64->data()),
                                               reinterpret_cast<const unsigned char*>(bin->data()), static_cast<int>(a));
                 benchmark::DoNotOptimize(toText->Convert(b64->data(), static_cast<std::size_t>(e), *wide));
             });
        Pair("DeText 936 1 MiB", 0, textBytes, [=] { benchmark::DoNotOptimize(url.DeText(base64)); },
             [=] {
                 const std::size_t a = toAnsi->Convert(base64.data(), base64.size() * 2, *b64);
                 const int d = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bin->data()),
                                               reinterpret_cast<const unsigned char*>(b64->data()), static_cast<int>(a));
                 const int pads = (*b64)[a - 1] == '=' ? ((*b64)[a - 2] == '=' ? 2 : 1) : 0;
                 benchmark::DoNotOptimize(toText->Convert(bin->data(), static_cast<std::size_t>(d - pads), *wide));
             });
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        RegisterAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvan-bench: %s\n", e.what());
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
