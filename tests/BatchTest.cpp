// The threads a batch computes on: never more than it is given, the calling thread alone for 1,
// and the processors it may run on for 0. A watching thread counts the process's threads while the
// batch runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <korvan/Facade.hpp>

namespace korvan {
namespace {

// The ids of the process's threads now.
std::set<std::string> ThreadsNow() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The most threads the process had, beyond those it had before, while GetPass of many texts ran
// with `threads`. Threads are told apart by id, so that one an earlier batch has joined but the
// system still lists is not counted; the batch runs until the watcher has looked many times.
std::size_t ExtraThreads(unsigned threads) {
    static const std::vector<std::string> owned(200000, std::string(64, 'x'));
    std::vector<korvan_text> texts;
    for (const auto& s : owned) texts.push_back({s.data(), s.size(), KORVAN_FORM_UTF8});
    std::vector<char[33]> passes(texts.size());
    std::atomic<bool> done{false};
    std::atomic<std::size_t> most{0}, looks{0};
    const std::set<std::string> before = ThreadsNow();
    std::thread watcher([&] {
        while (!done) {
            std::size_t extra = 0;
            for (const auto& id : ThreadsNow()) extra += before.count(id) == 0;
            most = std::max(most.load(), extra);
            ++looks;
        }
    });
    for (int round = 0; round < 5 || (looks < 50 && round < 500); ++round)
        EXPECT_EQ(facade::GetPassBatch(facade::Find(936), texts.data(), texts.size(), threads, passes.data(), nullptr),
                  facade::Status::Ok);
    done = true;
    watcher.join();
    return most > 0 ? most - 1 : 0;  // less the watcher, which is new too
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
