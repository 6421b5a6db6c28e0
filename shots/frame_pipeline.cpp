#include "shots/frame_pipeline.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "video/sequential_reader.hpp"

namespace shots {
namespace {

// Of a budget of threads, the share of the decoder: decoding a frame costs
// about a sixth of what converting and describing it costs on a worker
// (H.264, 720p and 1080p, measured on one core), so one decoding thread
// keeps up with four or five workers.
constexpr int kThreadsPerDecoderThread = 5;
// Comparing consecutive frames costs about a tenth of describing one: from
// this many workers on, the in-order thread alone would hold the pass back.
constexpr int kWorkersPerCompareThread = 6;

// A worker keeps its BGR buffer between frames up to this size (2560 x 1600
// and smaller).
constexpr std::size_t kKeptBgrBytes = std::size_t{12} << 20;

// Names a thread of the pass as `top` and `ps -L` show it.
void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// A worker gives way to the threads the pass waits for in frame order: the
// reading thread, the decoder's own threads (started by the reading thread,
// so at its priority) and the in-order hand-off. With a worker on every core
// and these beside them, a core is never idle while there is a frame to
// describe, and decoding still goes first. A small step: the workers also
// compete with the machine's other processes at this priority.
void yieldToDecoding() {
    constexpr int kWorkerNiceness = 2;
    constexpr int kLowestPriority = 19;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(now + kWorkerNiceness, kLowestPriority));
}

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
        nameThread("shotscene-work");
        yieldToDecoding();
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
        nameThread("shotscene-order");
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

PassThreads passThreads(int threads) {
    PassThreads plan;
    if (threads <= 1) return plan;
    plan.decoder = std::max(1, threads / kThreadsPerDecoderThread);
    // The reading thread that decodes itself mostly waits for the workers:
    // it is not counted against them.
    const int others = plan.decoder == 1 ? threads : threads - plan.decoder;
    plan.compare = others / (kWorkersPerCompareThread + 1);
    plan.workers = std::max(1, others - plan.compare);
    return plan;
}

PassThreads passThreads(int threads, const FrameCosts& costs) {
    if (threads <= 1 || !(costs.decode > 0.0) || !(costs.rest > 0.0)) return passThreads(threads);
    // What FFmpeg's frame threads give against one thread decoding alone
    // (ffmpeg -threads N, 4320 frames of H.264): 720p 1.08, 1.7, 2.1 and 2.6
    // times as fast at 2, 3, 4 and 6 threads, 1080p 1.42, 2.05, 2.4 and 3.35,
    // for 1.3 to 1.5 times the processor time at any of these counts. So
    // about half a thread's worth each, and more threads cost no more.
    constexpr double kFrameThreadYield = 0.5;
    // The decoder is to be this much faster than every core describing asks.
    constexpr double kDecoderMargin = 1.25;
    PassThreads plan;
    plan.compare = threads / (kWorkersPerCompareThread + 1);
    plan.workers = std::max(1, threads - plan.compare);
    // Threads of decoding alone the pass asks for with every core busy.
    const double asked = kDecoderMargin * threads * costs.decode / (costs.decode + costs.rest);
    if (asked > 1.0) plan.decoder = std::min(threads, static_cast<int>(std::ceil(asked / kFrameThreadYield)));
    return plan;
}

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Threads that convert and probe the frames handed to them, each timing its
// own work; at most as many frames wait as there are threads.
class CostTimers {
public:
    CostTimers(int threads, const CostProbeFactory& probes) {
        for (int t = 0; t < threads; ++t) threads_.emplace_back([this, probe = probes()] { run(probe); });
    }
    ~CostTimers() { finish(); }

    void add(video::DecodedFrame frame) {
        std::unique_lock lock(mutex_);
        spaceFree_.wait(lock, [&] { return waiting_.size() < threads_.size(); });
        waiting_.push_back(std::move(frame));
        frameReady_.notify_one();
    }
    // Processor seconds of every frame probed, and how many; rethrows a
    // probe's error.
    std::pair<double, long long> finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        frameReady_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return {seconds_, probed_};
    }

private:
    void run(const CostProbe& probe) {
        nameThread("shotscene-cost");
        cv::Mat bgr;
        for (;;) {
            video::DecodedFrame frame;
            {
                std::unique_lock lock(mutex_);
                frameReady_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                frame = std::move(waiting_.front());
                waiting_.pop_front();
                spaceFree_.notify_one();
            }
            const double start = threadSeconds();
            try {
                frame.toBgr(bgr);
                frame.release();
                probe(bgr);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                continue;
            }
            const double spent = threadSeconds() - start;
            std::lock_guard lock(mutex_);
            seconds_ += spent;
            ++probed_;
        }
    }

    std::mutex mutex_;
    std::condition_variable frameReady_, spaceFree_;
    std::deque<video::DecodedFrame> waiting_;
    bool closed_ = false;
    double seconds_ = 0.0;
    long long probed_ = 0;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace

FrameCosts measureFrameCosts(video::FrameSource& source, int threads, const CostProbeFactory& probes) {
    // Enough frames to pass the first picture (it alone is intra-coded and
    // carries the decoder's start) and average over the kinds that follow;
    // every one decoded, every fourth described. Videos often open plainer
    // than they go on (a fade in, titles on black), which makes a frame's
    // description cheaper: the first 16 frames of the bench's 720p video cost
    // 2.3 ms against 4.2 over its first 100, and the split they gave left the
    // workers short.
    constexpr long long kFramesDecoded = 64;
    constexpr long long kDescribeEvery = 4;
    // Threads that time descriptions beside the decoding: 16 frames over 4
    // take less than the decoding of the 64. Each holds a picture waiting,
    // one it converts and the BGR frame (6 bytes a pixel of 4:2:0), within
    // the pass's own budget of pictures in flight (7680x4320: one).
    constexpr int kMostTimers = 4;
    constexpr double kBytesPerPixelTimed = 6.0;
    const video::VideoInfo info = source.info();
    const double timedBytes = kBytesPerPixelTimed * std::max(1.0, info.width * info.height);
    const double affordable = std::floor(static_cast<double>(PassLimits{}.bytesInFlight) / timedBytes);
    const int timers =
        std::clamp(threads - 1, 0, static_cast<int>(std::clamp(affordable, 1.0, double{kMostTimers})));
    double decodeSeconds = 0.0;
    long long decoded = 0;
    double restSeconds = 0.0;
    long long described = 0;
    std::optional<CostTimers> pool;
    if (timers > 0) pool.emplace(timers, probes);
    const CostProbe inlineProbe = timers > 0 ? CostProbe{} : probes();
    video::DecodedFrame frame;
    cv::Mat bgr;
    for (long long index = 0; index <= kFramesDecoded; ++index) {
        const double start = threadSeconds();
        if (!source.readDecoded(frame)) break;
        const double end = threadSeconds();
        if (frame.empty() || index == 0) continue;
        decodeSeconds += end - start;
        ++decoded;
        if (index % kDescribeEvery != 0) continue;
        if (pool) {
            pool->add(std::move(frame));
            frame = video::DecodedFrame();
            continue;
        }
        frame.toBgr(bgr);
        inlineProbe(bgr);
        restSeconds += threadSeconds() - end;
        ++described;
    }
    if (pool) std::tie(restSeconds, described) = pool->finish();
    if (described < 2) return {};
    return {decodeSeconds / static_cast<double>(decoded), restSeconds / static_cast<double>(described)};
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
    // OpenCV's own thread pool is left as the caller set it: threads of the
    // run (the end-frame thread among them) may be inside its parallel loops
    // at any moment, and a pool changed under them crashes. The tool's entry
    // point gives the library no threads of its own (see app/main.cpp).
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
