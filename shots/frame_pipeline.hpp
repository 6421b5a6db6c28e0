#pragma once
// The shot stage's single pass over the video: one thread only decodes, a
// pool of workers converts and describes frames (order-free work), and the
// frames' features are handed on strictly in frame order. With one thread
// everything runs on the caller's thread, in the same order.
#include <cstddef>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "shots/frame_features.hpp"
#include "video/frame_source.hpp"

namespace shots {

// Per-thread description of one decoded BGR frame (index counts from 0). Each
// worker gets its own instance from the factory, so detectors need no lock.
using FrameDescriber = std::function<FrameFeatures(long long index, const cv::Mat& frame)>;
using DescriberFactory = std::function<FrameDescriber()>;

// Called in frame order with each frame's features, or null for a frame that
// did not decode.
using FeatureSink = std::function<void(long long index, const FrameFeatures* features)>;

// The workers of a budget of threads, the rest left to the decoder's own
// threads: both run at once, so together they should not take more than the
// cores the process may use, or they take the cores from each other. (The
// decoder's thread count itself is fixed, so that damaged streams decode
// alike at every budget; see video/decoder_threads.hpp.) A budget of 1 is
// the strictly sequential pass: no workers.
int passWorkers(int threads);

// What the pass holds in memory at most: pictures decoded but not yet
// described, and the BGR frames the workers make of them, counted in bytes
// (a single frame larger than the budget still goes through, alone).
// Features waiting for their turn in frame order are bounded in number.
struct PassLimits {
    std::size_t bytesInFlight = std::size_t{384} << 20;
    int framesPerWorker = 2;
};

// Keeps OpenCV's own thread pool at one thread while it lives: with workers,
// they are the parallelism, and the pool would only contend with them for
// the cores. OpenCV rebuilds its pool whenever its size is set, which crashes
// a thread inside one of its parallel loops at that moment (cvtColor, say):
// make it before the first thread that works on frames starts, and end it
// only once the last has been joined.
class LibraryThreadsPinned {
public:
    LibraryThreadsPinned();
    ~LibraryThreadsPinned();
    LibraryThreadsPinned(const LibraryThreadsPinned&) = delete;
    LibraryThreadsPinned& operator=(const LibraryThreadsPinned&) = delete;

private:
    int previous_;
};

// Reads the whole stream (video::readAllFrames rules), describes every frame
// and feeds `sink` in order. With workers >= 1 the caller's thread only
// decodes (hold a LibraryThreadsPinned meanwhile); workers <= 0 runs
// everything on the caller's thread.
// Returns the number of frames the stream delivered.
long long describeVideo(video::FrameSource& source, int workers, const DescriberFactory& factory,
                        const FeatureSink& sink, const PassLimits& limits = {});

}  // namespace shots
