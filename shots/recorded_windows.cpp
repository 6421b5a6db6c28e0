#include "shots/recorded_windows.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "common/ordered_parallel.hpp"
#include "shots/cut_selection.hpp"
#include "shots/verify_transitions.hpp"
#include "shots/reread_windows.hpp"
#include "shots/window_samples.hpp"

namespace shots {
namespace {

// End frames a reader fetches at least, so that a reader's start-up cost is
// spread over several seeks.
constexpr std::size_t kEndFramesPerRun = 4;
// Readers open at once: each holds the decoder's own frame buffers.
constexpr std::size_t kMaxReaders = 2;

// Scaled end frames kept during the pass: this many at most, and no more
// than kRingBytes of them (about 57 MB at 512 x 288).
constexpr int kRingFrames = 128;
constexpr std::size_t kRingBytes = std::size_t{64} << 20;
// The forecast runs every kForecastEvery frames over the last
// kForecastPairs pair records (four rings' worth: the candidates whose end
// frames are still kept lie well inside).
constexpr long long kForecastEvery = 8;
constexpr int kForecastPairs = 4 * kRingFrames;
// The widest window the checks read past a candidate's end frame: the slice
// line search reads 20 frames from a window start before the end.
constexpr int kWindowReach = 20;

using FramePair = std::pair<int, int>;
using Similarities = std::map<FramePair, std::optional<float>>;

// Answers the checks from recorded windows. Without end frames at hand it
// notes which it would need and answers "not delivered".
class RecordedWindows final : public TransitionEvidence {
public:
    RecordedWindows(GreyFrameReader& windows, FeatureTools* tools, const Similarities* known,
                    const std::map<int, cv::Mat>* endFrames)
        : windows_(windows), tools_(tools), known_(known), endFrames_(endFrames) {}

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
            pairs_.insert({a, b});
            return std::nullopt;
        }
        if (known_ != nullptr) {
            const auto k = known_->find({a, b});
            if (k != known_->end()) return k->second;
        }
        const auto fa = endFrames_->find(a);
        const auto fb = endFrames_->find(b);
        if (fa == endFrames_->end() || fb == endFrames_->end() || fa->second.empty() ||
            fb->second.empty())
            return std::nullopt;
        return shots::endFrameSimilarity(*tools_, fa->second, fb->second);
    }
    const std::set<int>& wanted() const { return wanted_; }
    const std::set<FramePair>& pairs() const { return pairs_; }

private:
    GreyFrameReader& windows_;
    FeatureTools* tools_;
    const Similarities* known_;
    const std::map<int, cv::Mat>* endFrames_;
    std::set<int> wanted_;
    std::set<FramePair> pairs_;
};

// Fetches the frames at the positions (increasing) from the video, scaled as
// end frames, split into runs read by readers of their own.
std::map<int, cv::Mat> fetchEndFrames(const std::vector<int>& positions,
                                      const SourceOpener& openSource, int threads,
                                      const GradualRules& rules) {
    const std::size_t runs = std::max<std::size_t>(
        1, std::min<std::size_t>({static_cast<std::size_t>(std::max(threads, 1)), kMaxReaders,
                                  positions.size() / kEndFramesPerRun}));
    std::vector<std::map<int, cv::Mat>> fetched(runs);
    // A reader's error ends the verification on this thread, after all have
    // stopped.
    shotscene::orderedParallelFor(runs, static_cast<int>(runs), [&](std::size_t run) {
        std::unique_ptr<video::FrameSource> source = openSource();
        if (!source) return;
        const std::size_t begin = positions.size() * run / runs;
        const std::size_t end = positions.size() * (run + 1) / runs;
        cv::Mat frame;
        for (std::size_t i = begin; i < end; ++i) {
            source->seek(positions[i]);
            if (source->read(frame))
                fetched[run][positions[i]] = scaleEndFrame(frame, rules.resize, rules.fx, rules.fy);
        }
    });
    std::map<int, cv::Mat> endFrames;
    for (auto& m : fetched) endFrames.merge(m);
    return endFrames;
}

}  // namespace

EndFrameRecorder::EndFrameRecorder(device::ComputeDevice& device, WindowSampleSpill& windows,
                                   GradualRules rules, cv::Size videoSize, bool ownThread)
    : device_(device), windows_(windows), rules_(rules) {
    const cv::Size working = workingSize(videoSize.width, videoSize.height);
    const std::size_t frameBytes =
        std::max<std::size_t>(1, static_cast<std::size_t>(working.area()) * 3);
    ringFrames_ = static_cast<int>(std::min<std::size_t>(kRingFrames, kRingBytes / frameBytes));
    if (ownThread) {
        describer_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "shotscene-ends");
            describeLoop();
        });
    } else {
        inlineOrb_ = device_.createOrb(device::OrbParams{});
        inlineMatcher_ = device_.createMatcher();
    }
}

EndFrameRecorder::~EndFrameRecorder() {
    try {
        finish();
    } catch (...) {
    }
}

void EndFrameRecorder::offer(long long index, const cv::Mat& bgr) {
    if (ringFrames_ <= 0) return;
    {
        std::lock_guard lock(mutex_);
        if (index < oldestKept_) return;
    }
    cv::Mat scaled = scaleEndFrame(bgr, rules_.resize, rules_.fx, rules_.fy);
    std::lock_guard lock(mutex_);
    if (index >= oldestKept_) ring_[index] = std::move(scaled);
}

void EndFrameRecorder::advance(long long frames, const std::vector<FrameSimilarity>& pairs,
                               const std::vector<int>& suppressedCuts) {
    if (ringFrames_ <= 0) return;
    {
        std::lock_guard lock(mutex_);
        oldestKept_ = std::max(oldestKept_, frames - ringFrames_);
        ring_.erase(ring_.begin(), ring_.lower_bound(oldestKept_));
    }
    if (frames % kForecastEvery == 0) forecast(frames, pairs, suppressedCuts);
}

void EndFrameRecorder::forecast(long long frames, const std::vector<FrameSimilarity>& pairs,
                                const std::vector<int>& suppressedCuts) {
    const int pairCount = static_cast<int>(pairs.size());
    const int lo = std::max(0, pairCount - kForecastPairs);
    // Too few pairs for a profile with candidates in it.
    constexpr int kMinPairs = 2 * kWindowReach;
    if (pairCount - lo < kMinPairs) return;
    const std::vector<FrameSimilarity> recent(pairs.begin() + lo, pairs.end());
    const std::vector<TransitionProfile> profile = buildTransitionProfile(recent);
    std::vector<int> suppressed;
    for (int e : suppressedCuts)
        if (e >= lo) suppressed.push_back(e - lo);
    std::vector<ShotRecord> cuts =
        detectCuts(recent, static_cast<int>(recent.size()) + 1, rules_.cutThreshold,
                   rules_.cutFrameRate, suppressed);
    for (ShotRecord& cut : cuts) {
        cut.first += lo;
        cut.last += lo;
    }

    // The windows see the frames handed on so far.
    windows_.setFrameCount(static_cast<int>(frames));
    RecordedWindows asking(windows_, nullptr, nullptr, nullptr);
    for (int k = 0; k < static_cast<int>(profile.size()); ++k) {
        if (profile[k].gradualScore < rules_.scoreThreshold) continue;
        TransitionProfile record = profile[k];
        record.gradualStart += static_cast<float>(lo);
        record.gradualEnd += static_cast<float>(lo);
        // Its windows are not all recorded yet: a later forecast asks.
        if (static_cast<long long>(record.gradualEnd) + kWindowReach > frames) continue;
        if (!asked_.emplace(k + lo, record.gradualStart, record.gradualEnd).second) continue;
        verifyGradualCandidate(record, k + lo, cuts, asking, rules_.scoreThreshold,
                               rules_.similarityThreshold);
    }

    std::unique_lock lock(mutex_);
    ++counts_.forecasts;
    for (const FramePair& p : asking.pairs()) {
        if (queued_.count(p) != 0) continue;
        const auto fa = ring_.find(p.first);
        const auto fb = ring_.find(p.second);
        if (fa == ring_.end() || fb == ring_.end()) continue;
        queued_.insert(p);
        work_.push_back({p, {fa->second, fb->second}});
    }
    if (work_.empty()) return;
    if (describer_.joinable()) {
        workReady_.notify_one();
        return;
    }
    lock.unlock();
    FeatureTools tools{device_, *inlineOrb_, *inlineMatcher_};
    describeWaiting(tools);
}

void EndFrameRecorder::describeWaiting(FeatureTools& tools) {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return;
            job = std::move(work_.front());
            work_.pop_front();
        }
        describe(tools, job);
    }
}

void EndFrameRecorder::describe(FeatureTools& tools, const Job& job) {
    const float s = endFrameSimilarity(tools, job.second.first, job.second.second);
    std::lock_guard lock(mutex_);
    similarities_[job.first] = s;
    ++counts_.pairsDescribed;
}

void EndFrameRecorder::describeLoop() {
    try {
        // The describing thread's own detector; the device holds no state.
        const std::unique_ptr<device::OrbDetector> orb = device_.createOrb(device::OrbParams{});
        const std::unique_ptr<device::HammingMatcher> matcher = device_.createMatcher();
        FeatureTools tools{device_, *orb, *matcher};
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] { return closing_ || !work_.empty(); });
                if (work_.empty()) return;
                job = std::move(work_.front());
                work_.pop_front();
            }
            describe(tools, job);
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
}

void EndFrameRecorder::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    workReady_.notify_all();
    if (describer_.joinable()) describer_.join();
    if (error_) std::rethrow_exception(error_);
}

std::optional<std::optional<float>> EndFrameRecorder::similarity(int a, int b) const {
    std::lock_guard lock(mutex_);
    const auto it = similarities_.find({a, b});
    if (it == similarities_.end()) return std::nullopt;
    return it->second;
}

cv::Mat EndFrameRecorder::kept(int position) const {
    std::lock_guard lock(mutex_);
    const auto it = ring_.find(position);
    return it == ring_.end() ? cv::Mat() : it->second;
}

EndFrameRecorder::Counts EndFrameRecorder::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

int verifyWithRecordedWindows(std::vector<TransitionProfile>& profile,
                               const std::vector<ShotRecord>& cutShots, GreyFrameReader& windows,
                               const SourceOpener& openSource, int threads, FeatureTools& tools,
                              const GradualRules& rules, const EndFrameRecorder* recorded,
                              ShotDecisions* decisions) {
    // First round on copies of the records, one at a time (a copy of the
    // whole profile would cost as much memory again as the profile): which
    // end frames will the decisions ask for?
    RecordedWindows asking(windows, &tools, nullptr, nullptr);
    for (std::size_t i = 0; i < profile.size(); ++i) {
        TransitionProfile trial = profile[i];
        verifyGradualCandidate(trial, static_cast<int>(i), cutShots, asking, rules.scoreThreshold,
                               rules.similarityThreshold);
    }

    // What the pass worked out or still holds; the rest is fetched.
    Similarities known;
    std::map<int, cv::Mat> endFrames;
    std::set<int> missing;
    for (const FramePair& p : asking.pairs()) {
        if (recorded != nullptr) {
            if (const auto s = recorded->similarity(p.first, p.second)) {
                known[p] = *s;
                continue;
            }
        }
        for (const int position : {p.first, p.second}) {
            if (position < 0 || endFrames.count(position) != 0) continue;
            cv::Mat frame = recorded != nullptr ? recorded->kept(position) : cv::Mat();
            if (!frame.empty())
                endFrames[position] = std::move(frame);
            else
                missing.insert(position);
        }
    }
    // Fetch them in increasing order: a reader reads short gaps through and
    // seeks across long ones. Long videos have end frames far apart, each
    // costing a seek, so runs of them go to readers of their own.
    const std::vector<int> positions(missing.begin(), missing.end());
    if (!positions.empty()) endFrames.merge(fetchEndFrames(positions, openSource, threads, rules));

    RecordedWindows answering(windows, &tools, &known, &endFrames);
    verifyGradualTransitions(profile, cutShots, answering, rules.scoreThreshold,
                             rules.similarityThreshold, decisions);
    return static_cast<int>(positions.size());
}

}  // namespace shots
