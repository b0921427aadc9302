// The threads a batch computes on: never more than it is given, the calling thread alone for 1,
// and the processors it may run on for 0. A watching thread counts the process's threads while the
// batch runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <korvan/Facade.hpp>

namespace korvan {
namespace {

std::size_t ThreadsNow() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The most threads the process had beyond `before` while GetPass of many texts ran with `threads`.
std::size_t ExtraThreads(unsigned threads) {
    static const std::vector<std::string> owned(200000, std::string(64, 'x'));
    std::vector<korvan_text> texts;
    for (const auto& s : owned) texts.push_back({s.data(), s.size(), KORVAN_FORM_UTF8});
    std::vector<char[33]> passes(texts.size());
    std::atomic<bool> done{false};
    std::atomic<std::size_t> most{0};
    std::thread watcher([&] {
        while (!done) most = std::max(most.load(), ThreadsNow());
    });
    const std::size_t before = ThreadsNow();  // this thread and the watcher
    // Several rounds, so that the watcher sees the threads of at least one.
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(facade::GetPassBatch(facade::Find(936), texts.data(), texts.size(), threads, passes.data(), nullptr),
                  facade::Status::Ok);
    done = true;
    watcher.join();
    return most > before ? most - before : 0;
}

TEST(Batch, OneThreadIsTheCallingThreadAlone) { EXPECT_EQ(ExtraThreads(1), 0u); }

TEST(Batch, StartsNoMoreThreadsThanItIsGiven) {
    const std::size_t extra = ExtraThreads(3);
    EXPECT_LE(extra, 2u);
    EXPECT_GE(extra, 1u);  // 3 is honoured even on fewer processors
}

TEST(Batch, ZeroIsTheProcessorsItMayRunOn) {
    EXPECT_LE(ExtraThreads(0), facade::Processors() - 1);
}

}  // namespace
}  // namespace korvan
