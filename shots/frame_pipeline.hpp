#pragma once
// The shot stage's single pass over the video: one thread decodes, a pool of
// workers describes frames (order-free work), and the frames' features are
// handed on strictly in frame order. With one thread everything runs on the
// caller's thread, in the same order.
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "shots/frame_features.hpp"
#include "video/frame_source.hpp"

namespace shots {

// Per-thread description of one decoded frame (index counts from 0). Each
// worker gets its own instance from the factory, so detectors need no lock.
using FrameDescriber = std::function<FrameFeatures(long long index, const cv::Mat& frame)>;
using DescriberFactory = std::function<FrameDescriber()>;

// Called in frame order with each frame's features, or null for a frame that
// did not decode.
using FeatureSink = std::function<void(long long index, const FrameFeatures* features)>;

// Reads the whole stream (video::readAllFrames rules), describes every frame
// and feeds `sink` in order. threads <= 1 runs on the caller's thread alone.
// Returns the number of frames the stream delivered.
long long describeVideo(video::FrameSource& source, int threads, const DescriberFactory& factory,
                        const FeatureSink& sink);

}  // namespace shots
