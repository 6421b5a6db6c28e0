#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "keyframes/keyframe_histograms.hpp"
#include "video/frame_source.hpp"

namespace keyframes {

// The HSV histograms of one decoded BGR frame at its full size.
KeyframeHsv describeKeyframe(const cv::Mat& bgr);
// The same through the library's own conversion, on any processor (the
// fallback where describeKeyframe has no vector instructions to use).
KeyframeHsv describeKeyframeWithLibraryConversion(const cv::Mat& bgr);

// Histograms of the frames at the given 0-based positions, in the order
// given, fetched in one forward pass over the video (frames between wanted
// ones are skipped without conversion). A position at or past the end, or a
// frame that does not decode, gives an all-zero entry.
// Called with every frame fetched and its position (e.g. for thumbnails).
using FrameVisitor = std::function<void(long long position, const cv::Mat& frame)>;
// `alsoVisit`: further positions whose frames `onFrame` sees when the pass
// goes through them on its way forward (no frame is fetched for them alone).
std::vector<KeyframeHsv> describeFramesAt(video::FrameSource& source,
                                          const std::vector<long long>& positions,
                                          const FrameVisitor& onFrame = nullptr,
                                          const std::set<long long>& alsoVisit = {});

// Where the histograms of frames come from: given 0-based positions, one
// entry per position (all zeros for a frame not delivered).
using HistogramLookup =
    std::function<std::vector<KeyframeHsv>(const std::vector<long long>& positions)>;

// Looks up the histograms of the frames at these keyframe numbers (key1,
// key2, key3 of every shot, in order), each taken as the shot list reads
// back: as a float, truncated toward zero to a 0-based position. Ends with
// three all-zero entries.
KeyframeHistograms describeKeyframesOf(const std::vector<int>& keyframeNumbers,
                                       const HistogramLookup& lookup);

// Reads the keyframe numbers of a shot list (the third, fourth and fifth of
// every five numbers; reading stops at the first that is not a number) and
// looks up their histograms. Ends with three all-zero entries.
KeyframeHistograms describeKeyframesFrom(const std::string& shotListPath,
                                         const HistogramLookup& lookup);

// Reads the shot list of the video (base name + "_shots.txt") as a stream of
// numbers, takes the third, fourth and fifth of every five as keyframe
// numbers, and describes those frames. Ends with three all-zero entries.
// The video is opened by the caller; `source` may be null (all entries zero).
KeyframeHistograms describeKeyframes(const std::string& videoPath, video::FrameSource* source);

}  // namespace keyframes
