#include "shots/recorded_evidence.hpp"

#include <algorithm>
#include <map>
#include <exception>
#include <thread>
#include <optional>
#include <set>

#include "shots/verify_transitions.hpp"
#include "shots/video_evidence.hpp"

namespace shots {
namespace {

// End frames a reader fetches at least, so that a reader's start-up cost is
// spread over several seeks.
constexpr std::size_t kEndFramesPerRun = 4;
// Readers open at once: each holds the decoder's own frame buffers.
constexpr std::size_t kMaxReaders = 2;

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
                               const SourceOpener& openSource, int threads, FeatureTools& tools,
                               bool resize, float fx, float fy, float scoreThreshold,
                               float similarityThreshold, ShotDecisions* decisions) {
    // First round on copies of the records, one at a time (a copy of the
    // whole profile would cost as much memory again as the profile): which
    // end frames will the decisions ask for?
    RecordedEvidence asking(windows, tools, nullptr);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        TransitionProfile trial = profile[i];
        verifyGradualCandidate(trial, static_cast<int>(i), cutShots, asking, scoreThreshold,
                               similarityThreshold);
    }

    // Fetch them in increasing order: a reader reads short gaps through and
    // seeks across long ones. Long videos have end frames far apart, each
    // costing a seek, so runs of them go to readers of their own.
    const std::vector<int> positions(asking.wanted().lower_bound(0), asking.wanted().end());
    const std::size_t runs =
        std::max<std::size_t>(1, std::min<std::size_t>({static_cast<std::size_t>(std::max(threads, 1)), kMaxReaders,
                                                 positions.size() / kEndFramesPerRun}));
    std::vector<std::map<int, cv::Mat>> fetched(runs);
    std::vector<std::exception_ptr> failures(runs);
    auto fetchRun = [&](std::size_t run) {
        try {
            std::unique_ptr<video::FrameSource> source = openSource();
            if (!source) return;
            const std::size_t begin = positions.size() * run / runs;
            const std::size_t end = positions.size() * (run + 1) / runs;
            cv::Mat frame;
            for (std::size_t i = begin; i < end; ++i) {
                source->seek(positions[i]);
                if (source->read(frame))
                    fetched[run][positions[i]] = scaleEndFrame(frame, resize, fx, fy);
            }
        } catch (...) {
            failures[run] = std::current_exception();
        }
    };
    std::vector<std::thread> readers;
    for (std::size_t run = 1; run < runs; ++run) readers.emplace_back(fetchRun, run);
    fetchRun(0);
    for (std::thread& t : readers) t.join();
    // A reader's error ends the verification on this thread, after all have
    // stopped.
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);
    std::map<int, cv::Mat> endFrames;
    for (auto& m : fetched) endFrames.merge(m);

    RecordedEvidence answering(windows, tools, &endFrames);
    verifyGradualTransitions(profile, cutShots, answering, scoreThreshold, similarityThreshold,
                             decisions);
}

}  // namespace shots
