/*
 * Compares each decoded frame with an earlier one and books the results strictly in frame order.
 * addFrame queues a step per pair, whose comparison runs at once or on the ComparisonPool;
 * bookReady takes finished steps off the front and book appends their records. Order matters
 * because a drop found in one step is re-checked in a later one through pending_ and saved_. With
 * compare threads, finish must follow the last addFrame before the tables are read.
 */
#include "shots/frame_loop.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace shots {

// Threads that run comparisons handed to them, in the order given.
class ComparisonPool {
public:
    explicit ComparisonPool(int threads) {
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this] {
                // Linux allows 15 characters and the terminator, which this name fills exactly; a
                // longer one would be refused.
                pthread_setname_np(pthread_self(), "shotscene-match");
                run();
            });
    }
    // Work still queued is run before the threads end, so destruction can take as long as that
    // work.
    ~ComparisonPool() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    std::future<FrameSimilarity> submit(std::function<FrameSimilarity()> work) {
        std::packaged_task<FrameSimilarity()> task(std::move(work));
        std::future<FrameSimilarity> result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return result;
    }

private:
    void run() {
        for (;;) {
            std::packaged_task<FrameSimilarity()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
                // Woken with an empty queue means closing_ is set; while tasks remain the thread
                // goes on.
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();  // an exception reaches the future
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<FrameSimilarity()>> tasks_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

FrameLoop::FrameLoop(device::HammingMatcher& matcher, int compareThreads) : matcher_(matcher) {
    if (compareThreads > 0) pool_ = std::make_unique<ComparisonPool>(compareThreads);
}

// Defined here because unique_ptr needs the complete ComparisonPool to delete it.
FrameLoop::~FrameLoop() = default;
FrameLoop::FrameLoop(FrameLoop&&) noexcept = default;

void FrameLoop::addFrame(const FrameFeatures* features) {
    const long long index = frames_++;
    if (index == 0) {
        if (features != nullptr) slots_[0] = *features;
        framesDone_ = 1;
        if (frameDone_) frameDone_();
        return;
    }
    const long long i = index - 1;  // the pair (index - 1, index)
    Step step;
    step.decoded = features != nullptr;
    if (features != nullptr) {
        // Frame 3 reads slot 0 and writes slot 1. If frame 2 failed to decode, slot 0 still holds
        // frame 0, and pair 2 compares frames 0 and 3.
        std::optional<FrameFeatures>& previous = slots_[i % 2];
        std::optional<FrameFeatures>& current = slots_[index % 2];
        // Nothing to compare with when every earlier frame of that slot failed
        // to decode: the pair stays all zeros, and no candidate can start.
        step.previous = previous;
        current = *features;
        step.current = current;
        if (step.previous) {
            // The task holds its own features, since the slots are reassigned while it waits. It
            // refers to the matcher, which the pool's threads and book may use at the same time.
            auto compare = [&matcher = matcher_, a = *step.previous, b = *step.current] {
                return compareFrames(matcher, a, b);
            };
            if (pool_) {
                step.record = pool_->submit(compare);
            } else {
                std::promise<FrameSimilarity> done;
                done.set_value(compare());
                step.record = done.get_future();
            }
        }
    }
    steps_.push_back(std::move(step));
    bookReady(pool_ ? kComparisonsAhead : 0);
}

void FrameLoop::bookReady(std::size_t keepAhead) {
    // Beyond keepAhead the oldest step is booked even if that means waiting for it; an unfinished
    // front step holds back finished ones behind it. valid() is tested first because wait_for
    // needs a valid future.
    while (!steps_.empty() &&
           (steps_.size() > keepAhead || !steps_.front().record.valid() ||
            steps_.front().record.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        book(step);
    }
}

void FrameLoop::finish() { bookReady(0); }

// If pair 4 scores 0.003, frame 4 is saved; pair 5 then compares frames 4 and 6, and a result
// above 0.02 puts 5, the re-check's pair, in suppressedCuts_. A pair used for a re-check starts no
// candidate itself, and an undecoded frame leaves the re-check pending.
void FrameLoop::book(Step& step) {
    const int i = static_cast<int>(pairs_.size());
    pairs_.emplace_back();
    if (step.decoded && step.previous) {
        FrameSimilarity& record = pairs_.back();
        // Waits if the comparison is still running, and rethrows an exception it ended with.
        record = step.record.get();
        if (pending_) {
            const float r = combinedSimilarity(matcher_, *saved_, *step.current);
            rechecks_.push_back({i, r});
            if (r > kRecheckThreshold) suppressedCuts_.push_back(i);
            pending_ = false;
            saved_.reset();
        } else if (record.combined < kCandidateThreshold) {
            saved_ = step.previous;
            pending_ = true;
        }
    }
    ++framesDone_;
    if (frameDone_) frameDone_();
}

}  // namespace shots
