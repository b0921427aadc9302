// The core's clock, as the benchmark's cycles are counted: a timed chain of dependent adds, each
// waiting one cycle for the one before. The virtual machine this runs on may give no hardware
// cycle counter, and the nominal frequency is not the one the core runs at under load, so the
// chain is the clock. Prints the frequency in GHz, the fastest of a few rounds (other work on a
// shared core only ever slows a round). Run it pinned to the core the benchmark is pinned to.
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::int64_t kRounds = 5;
constexpr std::int64_t kLoops = 50'000'000;  // ten adds a loop: 0.5e9 cycles, about 0.15 s

double Round() {
    std::uint64_t x = 1;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < kLoops; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        // Ten adds of a register to itself: each needs the result of the one before.
        asm volatile(
            "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
            "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0"
            : "+r"(x));
#elif defined(__aarch64__)
        asm volatile(
            "add %0, %0, %0\n\tadd %0, %0, %0\n\tadd %0, %0, %0\n\tadd %0, %0, %0\n\tadd %0, %0, %0\n\t"
            "add %0, %0, %0\n\tadd %0, %0, %0\n\tadd %0, %0, %0\n\tadd %0, %0, %0\n\tadd %0, %0, %0"
            : "+r"(x));
#else
#error "the clock needs a chain of dependent adds written for this processor"
#endif
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (x == 42) std::puts("");  // x is used, so the chain is kept
    return 10.0 * static_cast<double>(kLoops) / seconds.count() / 1e9;
}

}  // namespace

int main() {
    double best = 0;
    for (std::int64_t r = 0; r < kRounds; ++r) {
        const double ghz = Round();
        if (ghz > best) best = ghz;
    }
    std::printf("%.3f\n", best);
    return 0;
}
