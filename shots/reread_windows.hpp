#pragma once
#include <optional>

#include "shots/frame_features.hpp"
#include "shots/grey_frame_cache.hpp"
#include "shots/verify_transitions.hpp"
#include "video/frame_source.hpp"

namespace shots {

// A transition's end frame at the scale the frame loop describes frames at
// (the factors rounded to float), ready for endFrameSimilarity.
cv::Mat scaleEndFrame(const cv::Mat& bgr, bool resize, float fx, float fy);

// |histogram agreement| x mean match ratio of two scaled end frames.
float endFrameSimilarity(FeatureTools& tools, const cv::Mat& a, const cv::Mat& b);

// Answers the transition verification's questions by re-reading the video:
// windows for the two checks, and the two end frames described at the scale
// the frame loop used.
class RereadWindows final : public TransitionEvidence {
public:
    // fx and fy are the loop's factors rounded to float, as the end frames are
    // scaled with those.
    RereadWindows(video::FrameSource& source, int frameCount, FeatureTools& tools, bool resize, float fx,
                  float fy)
        : source_(source),
          windows_(source, frameCount, [this](const cv::Mat& bgr) { return scaleEndFrame(bgr); }),
          tools_(tools),
          resize_(resize),
          fx_(fx),
          fy_(fy) {}

    float monotonicPointFraction(int first, int end) override;
    bool hasInclinedSliceLine(int first, int end) override;
    std::optional<float> endFrameSimilarity(int a, int b) override;

private:
    // An end frame at the scale the frame loop describes frames at.
    cv::Mat scaleEndFrame(const cv::Mat& bgr) const;
    cv::Mat endFrame(int position);

    video::FrameSource& source_;
    GreyFrameCache windows_;
    FeatureTools& tools_;
    bool resize_;
    float fx_;
    float fy_;
};

}  // namespace shots
