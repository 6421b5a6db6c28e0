#pragma once
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "shots/transition_checks.hpp"
#include "video/frame_source.hpp"

namespace shots {

// Serves the checks' windows from a run of frames read in one go. The windows
// of one candidate overlap and move forward, so reading the run once replaces
// a seek per window (on long-GOP video each seek decodes from the previous
// key frame). A window outside the run reads a new run from the window's
// first frame. The frames served are exactly those a fresh window read would
// deliver. Beside each grey frame the run can keep a second product of the
// decoded frame (the end frames' scaled copy), so that the candidate's end
// frames need no seek either.
class GreyFrameCache final : public GreyFrameReader {
public:
    // Frames a run holds at least: a candidate's windows up to 60 frames.
    static constexpr int kRunLength = 64;
    using Keep = std::function<cv::Mat(const cv::Mat& bgr)>;

    // frameCount: frames the stream delivered; none are read at or past it.
    GreyFrameCache(video::FrameSource& source, int frameCount, Keep keep = nullptr);

    cv::Size videoSize() const override { return videoSize_; }
    void readWindow(int first, int count,
                    const std::function<void(const cv::Mat& grey, int t)>& visit) override;

    // The kept product of the frame at `position` when the current run holds
    // it (empty otherwise, or when the frame did not decode).
    cv::Mat kept(int position) const;

private:
    struct Entry {
        cv::Mat grey;  // empty: not delivered
        cv::Mat kept;
    };
    void load(int first, int count);

    video::FrameSource& source_;
    cv::Size videoSize_;
    int frameCount_;
    Keep keep_;
    int start_ = 0;
    std::vector<Entry> entries_;  // position start_ + i
};

}  // namespace shots
