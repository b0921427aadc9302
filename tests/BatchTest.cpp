// The threads a batch computes on: never more than it is given, the calling thread alone for 1,
// and the processors it may run on for 0. A watching thread counts the process's threads while the
// batch runs. The pool those threads are: kept from one batch to the next, shared by callers at
// once and by batches called from its own threads, and made afresh in a child of fork.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "facade/Pool.hpp"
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

TEST(Batch, UTF8TextsGetWhatEachGetsAlone) {
    // A group of UTF-8 texts only goes to the digest as bytes: ASCII of one block and longer,
    // Chinese, and texts that are not UTF-8 (a stray byte, a cut character, an overlong form, a
    // surrogate) each get its own status and value, in its place.
    const std::vector<std::string> kinds = {"",           "abc",        std::string(55, 'q'), std::string(56, 'q'),
                                            "\xE5\x95\x8A x", "\xFF",       "abc\xC3",            "\xC0\x80",
                                            "a\xED\xA0\x80",  std::string(600, 'z') + "\xFF"};
    std::vector<std::string> owned;
    for (std::size_t i = 0; i < 700; ++i) owned.push_back(kinds[i * 7 % kinds.size()] + std::to_string(i % 3 == 0 ? i : 0));
    std::vector<korvan_text> texts;
    for (const auto& s : owned) texts.push_back({s.data(), s.size(), KORVAN_FORM_UTF8});
    std::vector<std::array<char, 33>> passes(texts.size());
    std::vector<korvan_status> statuses(texts.size());
    EXPECT_EQ(facade::GetPassBatch(facade::Find(936), texts.data(), texts.size(), 1,
                                   reinterpret_cast<char(*)[33]>(passes.data()), statuses.data()),
              facade::Status::Utf8);
    // And through the arrays of pointers and sizes (korvan_getpass_many), which give the same.
    std::vector<const char*> pointers;
    std::vector<std::size_t> sizes;
    for (const auto& s : owned) {
        pointers.push_back(s.data());
        sizes.push_back(s.size());
    }
    std::vector<std::array<char, 33>> many(texts.size());
    EXPECT_EQ(facade::GetPassMany(facade::Find(936), pointers.data(), sizes.data(), pointers.size(),
                                  reinterpret_cast<char(*)[33]>(many.data())),
              facade::Status::Utf8);
    for (std::size_t i = 0; i < owned.size(); ++i) {
        char pass[33] = "unchanged";
        const auto status = facade::GetPass(facade::Find(936), std::string_view(owned[i]), pass);
        EXPECT_EQ(statuses[i], static_cast<korvan_status>(status)) << i;
        EXPECT_EQ(std::string(passes[i].data()), status == facade::Status::Ok ? std::string(pass) : std::string()) << i;
        EXPECT_EQ(std::string(many[i].data()), std::string(passes[i].data())) << i;
    }
}

// A batch's texts (distinct, so that a pass in the wrong place is seen) and their passes computed
// on the calling thread alone.
struct Texts {
    explicit Texts(std::size_t n, char tag = 'a') {
        for (std::size_t i = 0; i < n; ++i) owned.push_back(std::string(1, tag) + std::to_string(i * 7919));
        for (const auto& s : owned) texts.push_back({s.data(), s.size(), KORVAN_FORM_UTF8});
        expected.resize(n);
        EXPECT_EQ(facade::GetPassBatch(facade::Find(936), texts.data(), n, 1,
                                       reinterpret_cast<char(*)[33]>(expected.data()), nullptr),
                  facade::Status::Ok);
    }
    // Whether GetPass of the texts on `threads` gives the same passes.
    bool Agree(unsigned threads) const {
        std::vector<std::array<char, 33>> passes(texts.size());
        return facade::GetPassBatch(facade::Find(936), texts.data(), texts.size(), threads,
                                    reinterpret_cast<char(*)[33]>(passes.data()), nullptr) == facade::Status::Ok &&
               passes == expected;
    }
    std::vector<std::string> owned;
    std::vector<korvan_text> texts;
    std::vector<std::array<char, 33>> expected;
};

// Runs `f` on a thread of its own and ends the test program if it has not returned in a minute:
// a batch that waits for a thread that never comes must fail, not hang the run.
template <class F>
void Bounded(F f) {
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
        ADD_FAILURE() << "no answer in a minute: deadlocked";
        std::_Exit(1);
    }
    done.get();
}

TEST(Pool, KeepsItsThreadsForTheNextBatch) {
    const Texts t(100000);
    ASSERT_TRUE(t.Agree(4));
    const std::set<std::string> before = ThreadsNow();
    EXPECT_GE(facade::PoolThreads(), 3u);
    for (int round = 0; round < 20; ++round) ASSERT_TRUE(t.Agree(4));
    EXPECT_EQ(ThreadsNow(), before) << "a batch started threads of its own";
}

TEST(Pool, ManyCallersAtOnce) {
    const Texts a(60000, 'a'), b(60000, 'b');
    Bounded([&] {
        std::vector<std::thread> callers;
        std::atomic<int> wrong{0};
        for (unsigned k = 0; k < 16; ++k)
            callers.emplace_back([&, k] {
                for (int round = 0; round < 5; ++round) wrong += !(k % 2 ? a : b).Agree(k % 3 == 0 ? 0 : 2 + k);
            });
        for (auto& c : callers) c.join();
        EXPECT_EQ(wrong, 0);
    });
}

// The library's threads (named "korvan-pool") that were on a processor for a tenth of a millisecond or
// more while `call` ran: a thread woken that finds nothing to do takes microseconds.
template <class F>
std::size_t ThreadsAtWork(F call) {
    const auto times = [] {
        std::map<std::string, long long> ran;
        for (const auto& id : ThreadsNow()) {
            std::ifstream comm("/proc/self/task/" + id + "/comm"), stat("/proc/self/task/" + id + "/schedstat");
            std::string name;
            long long ns = 0;
            if (std::getline(comm, name) && name == "korvan-pool" && stat >> ns) ran[id] = ns;
        }
        return ran;
    };
    const auto before = times();
    call();
    std::size_t working = 0;
    for (const auto& [id, ns] : times()) working += ns - (before.count(id) ? before.at(id) : 0) >= 100000;
    return working;
}

// A call takes no more of the pool's threads than it is given, however many the pool has.
TEST(Pool, ACallTakesNoMoreOfItsThreadsThanItIsGiven) {
    const Texts t(200000);
    ASSERT_TRUE(t.Agree(0));
    if (facade::PoolThreads() < 3) GTEST_SKIP() << "fewer than 4 processors";
    for (const unsigned threads : {1u, 2u, 3u}) {
        const std::size_t working = ThreadsAtWork([&] { EXPECT_TRUE(t.Agree(threads)); });
        EXPECT_EQ(working, threads - 1) << threads << " threads";
    }
}

// Every part of a piece of work on the pool's threads calls a batch that wants them all too.
TEST(Pool, BatchesFromThePoolsOwnThreads) {
    static const Texts t(20000);
    static std::atomic<int> wrong{0};
    Bounded([] {
        facade::Work work(
            64, 8,
            [](facade::Work& w, void*) noexcept {
                for (std::size_t part; (part = w.Next()) < w.Tasks();) wrong += !t.Agree(8);
            },
            nullptr);
        work.Start();
        work.Finish();
    });
    EXPECT_EQ(wrong, 0);
}

// AddressSanitizer's allocator (clang 14's) is not made safe for fork as the C library's is: a
// child whose parent had a thread in the middle of an allocation waits on its lock for ever.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocatorForkSafe = false;
#elif defined(__has_feature)
constexpr bool kAllocatorForkSafe = !__has_feature(address_sanitizer);
#else
constexpr bool kAllocatorForkSafe = true;
#endif

// A child of fork has none of its parent's threads, and its parent's lock may be held by one of
// them (here: a thread of the parent in the middle of batches, where the allocator allows it):
// the child still computes, on threads of its own.
TEST(Pool, ForkedChildHasAPoolOfItsOwn) {
    static const Texts t(100000);
    ASSERT_TRUE(t.Agree(4));
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (kAllocatorForkSafe && !stop) t.Agree(4);
    });
    for (int child = 0; child < 20; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(30);  // a child stuck on a lock is killed, and seen as such
            const bool agree = t.Agree(4);
            // The threads it computed on are its own: the pool counts the threads there are.
            const std::size_t threads = ThreadsNow().size();
            ::_exit(!agree ? 1 : facade::PoolThreads() < 3 ? 2 : threads != 1 + facade::PoolThreads() ? 3 : 0);
        }
        ASSERT_GT(pid, 0) << std::strerror(errno);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child " << child << ": " << (WIFSIGNALED(status) ? "killed by signal " : "exit status ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
    stop = true;
    busy.join();
}

}  // namespace
}  // namespace korvan
