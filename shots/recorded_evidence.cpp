#include "shots/recorded_evidence.hpp"

#include <map>
#include <optional>
#include <set>

#include "shots/verify_transitions.hpp"
#include "shots/video_evidence.hpp"

namespace shots {
namespace {

// Answers the checks from recorded windows. Without end frames at hand it
// notes which it would need and answers "not delivered".
class RecordedEvidence final : public TransitionEvidence {
public:
    RecordedEvidence(GreyFrameReader& windows, FeatureTools& tools,
                     const std::map<int, cv::Mat>* endFrames)
        : windows_(windows), tools_(tools), endFrames_(endFrames) {}

    float monotonicPointFraction(int first, int end) override {
        return shots::monotonicPointFraction(windows_, first, end);
    }
    bool hasInclinedSliceLine(int first, int end) override {
        return shots::hasInclinedSliceLine(windows_, first, end);
    }
    std::optional<float> endFrameSimilarity(int a, int b) override {
        if (endFrames_ == nullptr) {
            wanted_.insert(a);
            wanted_.insert(b);
            return std::nullopt;
        }
        const auto fa = endFrames_->find(a);
        const auto fb = endFrames_->find(b);
        if (fa == endFrames_->end() || fb == endFrames_->end() || fa->second.empty() ||
            fb->second.empty())
            return std::nullopt;
        return shots::endFrameSimilarity(tools_, fa->second, fb->second);
    }
    const std::set<int>& wanted() const { return wanted_; }

private:
    GreyFrameReader& windows_;
    FeatureTools& tools_;
    const std::map<int, cv::Mat>* endFrames_;
    std::set<int> wanted_;
};

}  // namespace

void verifyWithRecordedWindows(std::vector<TransitionProfile>& profile,
                               const std::vector<ShotRecord>& cutShots, GreyFrameReader& windows,
                               video::FrameSource& source, FeatureTools& tools, bool resize,
                               float fx, float fy, float scoreThreshold,
                               float similarityThreshold) {
    // First round on a copy: which end frames will the decisions ask for?
    RecordedEvidence asking(windows, tools, nullptr);
    std::vector<TransitionProfile> trial = profile;
    verifyGradualTransitions(trial, cutShots, asking, scoreThreshold, similarityThreshold);

    // Fetch them in increasing order: the source reads short gaps through
    // and seeks across long ones.
    std::map<int, cv::Mat> endFrames;
    cv::Mat frame;
    for (int position : asking.wanted()) {
        if (position < 0) continue;
        source.seek(position);
        if (source.read(frame)) endFrames[position] = scaleEndFrame(frame, resize, fx, fy);
    }

    RecordedEvidence answering(windows, tools, &endFrames);
    verifyGradualTransitions(profile, cutShots, answering, scoreThreshold, similarityThreshold);
}

}  // namespace shots
