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

// How the pass spends a budget of threads (the cores the process may use,
// or --threads): the decoder's own threads, the workers that convert and
// describe frames, and the threads that compare consecutive frames. All run
// at once, so together they take no more than the budget, or they take the
// cores from each other. With one decoder thread the reading thread decodes
// itself; without comparison threads the in-order thread compares. A budget
// of 1 is the strictly sequential pass: everything on the calling thread.
struct PassThreads {
    int decoder = 1;
    int workers = 0;
    int compare = 0;
};
PassThreads passThreads(int threads);

// What one frame costs the pass, in processor seconds: decoding it on one
// thread, and all the workers then do with it.
struct FrameCosts {
    double decode = 0.0;
    double rest = 0.0;
};
// With what this video's frames cost known: a worker on every thread of the
// budget (less the comparisons), the workers running at a lower priority
// than the decoding side, which takes a core from them only while it has a
// frame to decode; and as many decoder threads as keep decoding ahead of
// every core describing. The reading thread decodes alone where it keeps
// up: a decoder on several pictures at once spends more processor time on
// each. Costs that are not known give the split above.
PassThreads passThreads(int threads, const FrameCosts& costs);

// Does to a frame what a worker does to it, for timing only; each thread
// that times frames gets its own from the factory.
using CostProbe = std::function<void(const cv::Mat& frame)>;
using CostProbeFactory = std::function<CostProbe()>;

// Decodes the first few frames of `source` on the calling thread, timed on
// its processor clock, and hands some of them to up to `threads` - 1
// threads of its own (none: the calling thread) that convert each to BGR
// and probe it, timed on their own processor clocks, while decoding goes
// on. Zero costs when the stream has too few frames to tell.
FrameCosts measureFrameCosts(video::FrameSource& source, int threads, const CostProbeFactory& probes);

// What the pass holds in memory at most: pictures decoded but not yet
// described, and the BGR frames the workers make of them, counted in bytes
// (a single frame larger than the budget still goes through, alone).
// Features waiting for their turn in frame order are bounded in number.
struct PassLimits {
    std::size_t bytesInFlight = std::size_t{384} << 20;
    // Enough for the decoder to run ahead of a slow frame, which holds up
    // the in-order hand-off of the frames after it.
    int framesPerWorker = 4;
};

// Reads the whole stream (video::readAllFrames rules), describes every frame
// and feeds `sink` in order. With workers >= 1 the caller's thread only
// decodes, and the workers, threads of the pass's own, run below the
// priority of the caller's thread (which is left as it was) and of the
// threads it starts, the decoder's among them; workers <= 0 runs everything
// on the caller's thread.
// Returns the number of frames the stream delivered.
long long describeVideo(video::FrameSource& source, int workers, const DescriberFactory& factory,
                        const FeatureSink& sink, const PassLimits& limits = {});

}  // namespace shots
