// The one loop the stages share among threads: results by index whatever the
// number of threads, and a throw on any thread reaches the caller, the same
// one that a single thread meets first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ordered_parallel.hpp"

namespace {

constexpr int kThreadCounts[] = {0, 1, 2, 3, 7, 64};

TEST(OrderedParallel, EveryItemOnceInItsOwnSlotAtAnyThreadCount) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{200}}) {
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(std::to_string(count) + " items on " + std::to_string(threads) + " threads");
            std::vector<int> runs(count, 0);
            std::vector<std::size_t> squares(count, 0);
            shotscene::orderedParallelFor(count, threads, [&](std::size_t i) {
                ++runs[i];
                squares[i] = i * i;
            });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i], 1) << "item " << i;
                EXPECT_EQ(squares[i], i * i) << "item " << i;
            }
        }
    }
}

TEST(OrderedParallel, SharesTheItemsAmongThreadsWithTheCallerAmongThem) {
    // Each item waits until as many items as threads have started, so no
    // thread can run them all alone.
    constexpr int kThreads = 4;
    std::atomic<int> started{0};
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    shotscene::orderedParallelFor(kThreads, kThreads, [&](std::size_t) {
        ++started;
        while (started < kThreads) std::this_thread::yield();
        std::lock_guard lock(idsMutex);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads));
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);
}

struct FailureCase {
    const char* name;
    std::vector<std::size_t> failing;  // items that throw
    std::size_t reported;              // the one whose exception reaches the caller
};

// The failing items run on helper threads as well as on the caller's (a
// throw there once ended the process); the lowest one is reported, and every
// item before it ran.
TEST(OrderedParallel, ThrowsReachTheCallerLowestItemFirst) {
    constexpr std::size_t kItems = 40;
    const FailureCase cases[] = {
        {"first item", {0}, 0},    {"last item", {kItems - 1}, kItems - 1},
        {"middle item", {17}, 17}, {"several items", {31, 9, 12}, 9},
        {"every item", {}, 0},
    };
    for (const FailureCase& c : cases) {
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            const std::set<std::size_t> failing(c.failing.begin(), c.failing.end());
            std::vector<std::atomic<bool>> ran(kItems);
            try {
                shotscene::orderedParallelFor(kItems, threads, [&](std::size_t i) {
                    ran[i] = true;
                    if (failing.empty() || failing.count(i) > 0) throw std::runtime_error(std::to_string(i));
                });
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), std::to_string(c.reported));
            }
            for (std::size_t i = 0; i <= c.reported; ++i) EXPECT_TRUE(ran[i]) << "item " << i;
        }
    }
}

}  // namespace
