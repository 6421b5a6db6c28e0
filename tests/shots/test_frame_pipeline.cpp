// The pass's pipeline: features reach the sink in frame order whatever the
// number of workers, frames that fail to decode arrive as null where the
// stream goes on, and the pictures held at once stay within the byte budget.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shots/frame_pipeline.hpp"
#include "video/decoder_threads.hpp"

namespace {

constexpr int kSide = 4;  // the frames are kSide x kSide BGR

// Pictures alive at once, and the most there ever were.
struct Census {
    std::atomic<int> alive{0};
    std::atomic<int> peak{0};
};

class CountedPicture final : public video::DecodedFrame::Picture {
public:
    CountedPicture(Census& census, int value, std::size_t bytes)
        : census_(census), value_(value), bytes_(bytes) {
        const int now = ++census_.alive;
        int seen = census_.peak.load();
        while (now > seen && !census_.peak.compare_exchange_weak(seen, now)) {}
    }
    ~CountedPicture() override { --census_.alive; }
    void toBgr(cv::Mat& bgr) const override {
        bgr.create(kSide, kSide, CV_8UC3);
        bgr.setTo(cv::Scalar::all(value_));
    }
    std::size_t bytes() const override { return bytes_; }

private:
    Census& census_;
    int value_;
    std::size_t bytes_;
};

// Frames by a script: 'x' decodes (its pixels hold its index), '.' fails.
class ScriptedSource final : public video::FrameSource {
public:
    ScriptedSource(std::string script, std::size_t pictureBytes, Census& census)
        : script_(std::move(script)), bytes_(pictureBytes), census_(census) {}
    video::VideoInfo info() const override {
        video::VideoInfo v;
        v.frameCount = static_cast<double>(script_.size());
        v.frameRate = 25.0;
        v.width = v.height = kSide;
        return v;
    }
    bool read(cv::Mat& frame) override {
        video::DecodedFrame decoded;
        if (!readDecoded(decoded)) {
            frame.release();
            return false;
        }
        decoded.toBgr(frame);
        return true;
    }
    bool readDecoded(video::DecodedFrame& frame) override {
        const long long p = position_++;
        if (p >= static_cast<long long>(script_.size()) || script_[p] != 'x') {
            frame.release();
            return false;
        }
        frame = video::DecodedFrame(
            std::make_shared<CountedPicture>(census_, static_cast<int>(p % 256), bytes_));
        return true;
    }
    bool grab() override { return false; }
    bool retrieve(cv::Mat& frame) override {
        frame.release();
        return false;
    }
    void seek(long long position) override { position_ = position; }
    long long position() const override { return position_; }

private:
    std::string script_;
    std::size_t bytes_;
    Census& census_;
    long long position_ = 0;
};

// What the sink saw: per call, the index and the pixel value, -1 for null.
struct Seen {
    std::vector<long long> indices;
    std::vector<int> values;
    long long delivered = 0;
};

Seen runPass(const std::string& script, int workers, const shots::PassLimits& limits,
             Census& census, std::size_t pictureBytes = 1000, long long throwAt = -1) {
    ScriptedSource source(script, pictureBytes, census);
    Seen seen;
    const shots::DescriberFactory factory = [throwAt]() -> shots::FrameDescriber {
        return [throwAt](long long index, const cv::Mat& frame) {
            if (index == throwAt) throw std::runtime_error("describer failed");
            // Slower than reading, so that the queue fills up.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            shots::FrameFeatures f;
            f.histogram = cv::Mat(1, 1, CV_32F, cv::Scalar(frame.at<cv::Vec3b>(0, 0)[0]));
            return f;
        };
    };
    seen.delivered = shots::describeVideo(
        source, workers, factory, [&](long long index, const shots::FrameFeatures* f) {
            seen.indices.push_back(index);
            seen.values.push_back(f ? static_cast<int>(f->histogram.at<float>(0, 0)) : -1);
        },
        limits);
    return seen;
}

TEST(FramePipeline, FeaturesArriveInOrderForAnyWorkerCount) {
    struct Case {
        const char* script;
        long long delivered;
    };
    const Case cases[] = {
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 40},
        {"xx..x...xxxx.x", 14},
        // Failures that run to the end are not frames of the stream.
        {"xxxx.....", 4},
        {"", 0},
        {"...", 0},
    };
    for (const Case& c : cases) {
        const std::string script = c.script;
        for (int workers : {0, 1, 3, 8}) {
            SCOPED_TRACE(script + " with " + std::to_string(workers) + " workers");
            Census census;
            const Seen seen = runPass(script, workers, shots::PassLimits{}, census);
            EXPECT_EQ(seen.delivered, c.delivered);
            ASSERT_EQ(seen.indices.size(), static_cast<std::size_t>(c.delivered));
            for (long long i = 0; i < c.delivered; ++i) {
                EXPECT_EQ(seen.indices[i], i);
                EXPECT_EQ(seen.values[i], script[i] == 'x' ? static_cast<int>(i % 256) : -1);
            }
            EXPECT_EQ(census.alive.load(), 0);
        }
    }
}

TEST(FramePipeline, PicturesHeldStayWithinTheByteBudget) {
    const std::string script(200, 'x');
    const std::size_t picture = 1000;
    const std::size_t perFrame = picture + kSide * kSide * 3;  // the picture and its BGR frame
    struct Case {
        std::size_t budget;
        int mostAlive;  // in the pipeline, plus the one the reader holds while it waits
    };
    const Case cases[] = {
        {3 * perFrame, 3 + 1},
        {perFrame, 1 + 1},
        // A frame larger than the whole budget goes through alone.
        {perFrame / 10, 1 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget));
        Census census;
        shots::PassLimits limits;
        limits.bytesInFlight = c.budget;
        limits.framesPerWorker = 100;  // the bytes bind, not the count
        const Seen seen = runPass(script, 6, limits, census, picture);
        EXPECT_EQ(seen.delivered, 200);
        EXPECT_LE(census.peak.load(), c.mostAlive);
    }
}

TEST(FramePipeline, DescriberErrorEndsThePass) {
    for (int workers : {0, 4}) {
        Census census;
        EXPECT_THROW(runPass(std::string(100, 'x'), workers, shots::PassLimits{}, census, 1000, 30),
                     std::runtime_error);
        EXPECT_EQ(census.alive.load(), 0);
    }
}

// The decoder, the workers and the comparisons share the budget; the
// reading thread that decodes itself waits on the workers most of the time.
TEST(FramePipeline, ThreadBudgetIsSharedByDecoderWorkersAndComparisons) {
    const struct {
        int threads;
        int decoder, workers, compare;
    } cases[] = {{0, 1, 0, 0},  {1, 1, 0, 0},  {2, 1, 2, 0},   {4, 1, 4, 0},
                 {8, 1, 7, 1},  {10, 2, 7, 1}, {15, 3, 11, 1}, {32, 6, 23, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        const shots::PassThreads plan = shots::passThreads(c.threads);
        EXPECT_EQ(plan.decoder, c.decoder);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.compare, c.compare);
        if (c.threads > 1) {
            EXPECT_LE(plan.workers + plan.compare + (plan.decoder > 1 ? plan.decoder : 0), c.threads);
        }
    }
}

// With the costs of a frame known, every thread of the budget gets a worker
// (the workers give way to decoding), and the decoder gets threads of its
// own only where the reading thread alone could not keep every core
// describing, then as many as keep it ahead at half a thread's worth each;
// unknown costs keep the split above.
TEST(FramePipeline, DecoderShareFollowsWhatAFrameCosts) {
    const struct {
        int threads;
        double decode, rest;
        int decoder, workers, compare;
    } cases[] = {
        {8, 0.0, 5.0, 1, 7, 1},      // not measured
        {8, 1.0, 0.0, 1, 7, 1},      // not measured
        {1, 3.0, 1.0, 1, 0, 0},      // one thread: all on the caller's
        {2, 1.7, 7.7, 1, 2, 0},      // 720p on two cores: the reading thread keeps up
        {2, 4.3, 12.0, 1, 2, 0},     // 1080p on two
        {4, 1.7, 7.7, 1, 4, 0},      // 720p on four: 0.9 of a thread asked
        {8, 1.7, 7.7, 4, 7, 1},      // 720p on eight: 1.8 threads of decoding asked
        {8, 4.3, 12.0, 6, 7, 1},     // 1080p on eight
        {15, 4.3, 12.0, 10, 13, 2},  // 1080p on fifteen (the reader caps it by picture size)
        {8, 1.0, 1.0, 8, 7, 1},      // decoding as dear as the rest: never more than the budget
        {32, 0.5, 10.0, 4, 28, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.threads << " threads, decode " << c.decode << ", rest " << c.rest);
        const shots::PassThreads plan = shots::passThreads(c.threads, shots::FrameCosts{c.decode, c.rest});
        EXPECT_EQ(plan.decoder, c.decoder);
        EXPECT_EQ(plan.workers, c.workers);
        EXPECT_EQ(plan.compare, c.compare);
        EXPECT_LE(plan.decoder, std::max(1, c.threads));
        if (c.threads > 1) {
            EXPECT_LE(plan.workers + plan.compare, c.threads);
        }
    }
}

// The workers run below the priority of the thread that reads (the
// caller's, whose own priority the pass leaves as it was); with no workers
// everything stays on the caller's thread at its priority.
TEST(FramePipeline, WorkersGiveWayToTheReadingThread) {
    const auto niceness = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int caller = niceness();
    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        Census census;
        std::mutex mutex;
        std::vector<int> seen;
        ScriptedSource source(std::string(30, 'x'), 1000, census);
        const shots::DescriberFactory factory = [&]() -> shots::FrameDescriber {
            return [&](long long, const cv::Mat&) {
                const int mine = niceness();
                std::lock_guard lock(mutex);
                seen.push_back(mine);
                return shots::FrameFeatures{};
            };
        };
        shots::describeVideo(source, workers, factory, [](long long, const shots::FrameFeatures*) {});
        ASSERT_EQ(seen.size(), 30u);
        for (int mine : seen) {
            if (workers == 0 || caller >= 19) {
                EXPECT_EQ(mine, caller);
            } else {
                EXPECT_GT(mine, caller);
            }
        }
        EXPECT_EQ(niceness(), caller);
    }
}

// The most threads a decoder gets follow the picture size alone, never the
// machine.
TEST(DecoderThreads, FewerOnlyForVeryLargePictures) {
    const struct {
        int width, height;
        int threads;
    } cases[] = {{0, 0, video::kDecoderThreads},       {1920, 1080, video::kDecoderThreads},
                 {3840, 2160, video::kDecoderThreads}, {7680, 4320, 2},
                 {30000, 30000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(video::decoderThreadsFor(c.width, c.height), c.threads) << c.width << "x" << c.height;
}

}  // namespace
