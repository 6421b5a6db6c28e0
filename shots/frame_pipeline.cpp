#include "shots/frame_pipeline.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "video/sequential_reader.hpp"

namespace shots {
namespace {

// Frames decoded but not yet handed on, per worker: bounds memory to a few
// frames whatever the video's length.
constexpr int kFramesInFlightPerWorker = 2;

struct Job {
    long long index;
    cv::Mat frame;  // empty: did not decode
};

class Pipeline {
public:
    Pipeline(int workers, const DescriberFactory& factory, const FeatureSink& sink)
        : capacity_(static_cast<std::size_t>(workers) * kFramesInFlightPerWorker), sink_(sink) {
        for (int w = 0; w < workers; ++w)
            workers_.emplace_back([this, describe = factory()]() mutable { work(describe); });
        consumer_ = std::thread([this] { consume(); });
    }

    ~Pipeline() { finish(); }

    // Blocks while too many frames are in flight.
    void push(long long index, const cv::Mat& frame) {
        // The reader reuses its buffer for the next frame: copy it, outside
        // the lock.
        Job job{index, frame.empty() ? cv::Mat() : frame.clone()};
        std::unique_lock lock(mutex_);
        spaceFree_.wait(lock, [&] { return inFlight_ < capacity_ || failed_; });
        if (failed_) return;
        ++inFlight_;
        jobs_.push_back(std::move(job));
        jobReady_.notify_one();
    }

    // Waits for every frame to be handed on; rethrows a worker's error.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& t : workers_) t.join();
        {
            std::lock_guard lock(mutex_);
            workersDone_ = true;
        }
        resultReady_.notify_all();
        consumer_.join();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void fail(std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = e;
        failed_ = true;
        jobs_.clear();
        spaceFree_.notify_all();
        jobReady_.notify_all();
        resultReady_.notify_all();
    }

    void work(FrameDescriber& describe) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                jobReady_.wait(lock, [&] { return !jobs_.empty() || closed_ || failed_; });
                if (failed_ || jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            std::optional<FrameFeatures> features;
            try {
                if (!job.frame.empty()) features = describe(job.index, job.frame);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            std::lock_guard lock(mutex_);
            results_.emplace(job.index, std::move(features));
            resultReady_.notify_all();
        }
    }

    void consume() {
        long long next = 0;
        for (;;) {
            std::optional<FrameFeatures> features;
            {
                std::unique_lock lock(mutex_);
                resultReady_.wait(lock, [&] {
                    return failed_ || results_.count(next) != 0 || (workersDone_ && results_.empty());
                });
                if (failed_ || results_.count(next) == 0) return;
                auto it = results_.find(next);
                features = std::move(it->second);
                results_.erase(it);
            }
            try {
                sink_(next, features ? &*features : nullptr);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            ++next;
            std::lock_guard lock(mutex_);
            --inFlight_;
            spaceFree_.notify_one();
        }
    }

    const std::size_t capacity_;
    const FeatureSink& sink_;
    std::mutex mutex_;
    std::condition_variable jobReady_, resultReady_, spaceFree_;
    std::deque<Job> jobs_;
    std::map<long long, std::optional<FrameFeatures>> results_;
    std::size_t inFlight_ = 0;
    bool closed_ = false;
    bool workersDone_ = false;
    bool failed_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
    std::thread consumer_;
};

}  // namespace

long long describeVideo(video::FrameSource& source, int threads, const DescriberFactory& factory,
                        const FeatureSink& sink) {
    if (threads <= 1) {
        FrameDescriber describe = factory();
        return video::readAllFrames(source, [&](long long index, const cv::Mat& frame) {
            if (frame.empty()) {
                sink(index, nullptr);
                return;
            }
            const FrameFeatures f = describe(index, frame);
            sink(index, &f);
        });
    }
    // The workers are the parallelism: OpenCV's own pool would only contend
    // with them for the cores.
    const int libraryThreads = cv::getNumThreads();
    cv::setNumThreads(1);
    struct RestoreLibraryThreads {
        int n;
        ~RestoreLibraryThreads() { cv::setNumThreads(n); }
    } restore{libraryThreads};
    Pipeline pipeline(threads, factory, sink);
    long long delivered = 0;
    try {
        delivered = video::readAllFrames(
            source, [&](long long index, const cv::Mat& frame) { pipeline.push(index, frame); });
    } catch (...) {
        try { pipeline.finish(); } catch (...) {}
        throw;
    }
    pipeline.finish();
    return delivered;
}

}  // namespace shots
