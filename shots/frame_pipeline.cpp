#include "shots/frame_pipeline.hpp"

#include <algorithm>
#include <cmath>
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

// Of a budget of threads, the share left to the decoder: decoding a frame
// costs about a third to half of what converting and describing it costs on
// the workers (H.264, 720p and 1080p), and the reading thread itself waits
// on the decoder most of the time.
constexpr int kThreadsPerDecoderThread = 3;

// A worker keeps its BGR buffer between frames up to this size (2560 x 1600
// and smaller).
constexpr std::size_t kKeptBgrBytes = std::size_t{12} << 20;

struct Job {
    long long index;
    video::DecodedFrame frame;  // empty: did not decode
    std::size_t bytes;          // what the job holds at most, counted against the budget
};

class Pipeline {
public:
    Pipeline(int workers, const DescriberFactory& factory, const FeatureSink& sink,
             const PassLimits& limits)
        : maxFrames_(static_cast<std::size_t>(workers) *
                     static_cast<std::size_t>(std::max(1, limits.framesPerWorker))),
          maxBytes_(limits.bytesInFlight), sink_(sink) {
        for (int w = 0; w < workers; ++w)
            workers_.emplace_back([this, describe = factory()]() mutable { work(describe); });
        consumer_ = std::thread([this] { consume(); });
    }

    ~Pipeline() { finish(); }

    // Blocks while too many frames or bytes are in flight; a frame larger
    // than the whole budget waits until nothing else is held. False once the
    // pass has failed.
    bool push(long long index, video::DecodedFrame frame, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        spaceFree_.wait(lock, [&] {
            return failed_ ||
                   (frames_ < maxFrames_ && (bytes_ == 0 || bytes_ + bytes <= maxBytes_));
        });
        if (failed_) return false;
        ++frames_;
        bytes_ += bytes;
        jobs_.push_back(Job{index, std::move(frame), bytes});
        jobReady_.notify_one();
        return true;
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
        cv::Mat bgr;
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
                if (!job.frame.empty()) {
                    // A describer that kept the last frame keeps it intact.
                    if (bgr.u != nullptr && bgr.u->refcount > 1) bgr.release();
                    job.frame.toBgr(bgr);
                    job.frame.release();
                    if (!bgr.empty()) features = describe(job.index, bgr);
                    // The BGR buffer is kept for the next frame, which saves
                    // an allocation and its page faults per frame, unless it
                    // is so large that idle workers would hold too much.
                    if (bgr.total() * bgr.elemSize() > kKeptBgrBytes) bgr.release();
                }
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            std::lock_guard lock(mutex_);
            bytes_ -= job.bytes;
            results_.emplace(job.index, std::move(features));
            resultReady_.notify_all();
            spaceFree_.notify_one();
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
            --frames_;
            spaceFree_.notify_one();
        }
    }

    const std::size_t maxFrames_;
    const std::size_t maxBytes_;
    const FeatureSink& sink_;
    std::mutex mutex_;
    std::condition_variable jobReady_, resultReady_, spaceFree_;
    std::deque<Job> jobs_;
    std::map<long long, std::optional<FrameFeatures>> results_;
    std::size_t frames_ = 0;  // read, not yet handed on
    std::size_t bytes_ = 0;   // of jobs read, not yet described
    bool closed_ = false;
    bool workersDone_ = false;
    bool failed_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
    std::thread consumer_;
};

// readAllFrames over decoded pictures: the same end-of-stream rule, the
// pictures handed on unconverted.
long long readAllDecoded(video::FrameSource& source, Pipeline& pipeline) {
    const video::VideoInfo info = source.info();
    // The BGR frame a worker makes of each picture, counted from the moment
    // the picture is read.
    const double bgrBytes = info.width * info.height * 3.0;
    const std::size_t converted =
        bgrBytes > 0.0 && bgrBytes < 1e15 ? static_cast<std::size_t>(bgrBytes) : 0;
    return video::readStream<video::DecodedFrame>(
        source, [&source](video::DecodedFrame& frame) { return source.readDecoded(frame); },
        [&](long long index, video::DecodedFrame& frame) {
            const std::size_t bytes = frame.empty() ? 0 : frame.bytes() + converted;
            const bool more = pipeline.push(index, std::move(frame), bytes);
            frame = video::DecodedFrame();
            return more;
        });
}

}  // namespace

LibraryThreadsPinned::LibraryThreadsPinned() : previous_(cv::getNumThreads()) {
    cv::setNumThreads(1);
}

LibraryThreadsPinned::~LibraryThreadsPinned() { cv::setNumThreads(previous_); }

int passWorkers(int threads) {
    if (threads <= 1) return 0;
    const int decoderShare = (threads + kThreadsPerDecoderThread - 1) / kThreadsPerDecoderThread;
    return std::max(1, threads - decoderShare);
}

long long describeVideo(video::FrameSource& source, int workers, const DescriberFactory& factory,
                        const FeatureSink& sink, const PassLimits& limits) {
    if (workers <= 0) {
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
    Pipeline pipeline(workers, factory, sink, limits);
    long long delivered = 0;
    try {
        delivered = readAllDecoded(source, pipeline);
    } catch (...) {
        try { pipeline.finish(); } catch (...) {}
        throw;
    }
    pipeline.finish();
    return delivered;
}

}  // namespace shots
