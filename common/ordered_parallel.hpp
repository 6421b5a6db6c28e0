#pragma once
// The one way the stages share a loop among threads: items are handed out
// in index order to up to `threads` threads (the calling one among them),
// each writes its own slot of the caller's result, so what comes out does
// not depend on the number of threads. An exception thrown by an item stops
// the handing out; once every thread has stopped, the exception of the
// lowest index that threw reaches the caller. Items are handed out in
// order, so every item before the one that failed ran: that is the failure
// one thread would have met first.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace shotscene {

template <class Item>
void orderedParallelFor(std::size_t count, int threads, const Item& item) {
    std::atomic<std::size_t> next{0};
    // Items after a failure are not started; those before it always are.
    std::atomic<std::size_t> failedAt{count};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t i = next++; i < count && i < failedAt; i = next++) {
            try {
                item(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (i < failedAt) {
                    failedAt = i;
                    failure = std::current_exception();
                }
            }
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
    {
        std::vector<std::jthread> pool;
        pool.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace shotscene
