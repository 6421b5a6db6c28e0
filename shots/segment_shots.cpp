#include "shots/segment_shots.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "common/subtitles.hpp"
#include "shots/blind_spots.hpp"
#include "shots/cut_selection.hpp"
#include "shots/extended/extend_shots.hpp"
#include "shots/extended/frame_signature.hpp"
#include "shots/extended/reconcile_transitions.hpp"
#include "shots/frame_features.hpp"
#include "shots/frame_loop.hpp"
#include "shots/frame_pipeline.hpp"
#include "shots/recorded_windows.hpp"
#include "shots/reread_windows.hpp"
#include "shots/transition_checks.hpp"
#include "shots/transition_profile.hpp"
#include "shots/verify_transitions.hpp"
#include "shots/window_samples.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"
#include "video/picture_limit.hpp"
#include "video/presentation_times.hpp"

// The stage as named steps (segmentShots at the end runs them in order);
// each reads and fills its part of one Segmenting.
namespace shots {
namespace {

constexpr float kCutThreshold = 0.01f;
constexpr float kGradualScoreThreshold = 0.3f;
constexpr float kEndFrameSimilarityThreshold = 0.02f;
// The boundary analysis needs this many frames; shorter videos are one shot.
constexpr int kMinFramesForAnalysis = 6;
// Containers estimate their frame count; a stream that delivers more than
// this fraction fewer frames is reported as cut short.
constexpr double kCountShortfall = 0.01;

std::vector<ShotRecord> wholeVideoShot(int frameCount) {
    ShotRecord shot;
    shot.first = 1;
    shot.last = frameCount;
    placeKeyframes(shot);
    return {shot};
}

// What a user should know about a damaged stream: frames that did not
// decode, a picture size that changed, and a stream that ended well before
// its container's end.
void addStreamWarnings(ShotRun& run, const std::string& videoPath, const video::FrameSource& source) {
    const video::VideoInfo& info = run.video;
    const double reportedCount = info.frameCount;
    const std::string video = "\"" + videoPath + "\"";
    if (run.undecodableFrames > 0) {
        const std::string where =
            run.undecodableFrames == 1 || run.firstUndecodable == run.lastUndecodable
                ? "frame " + std::to_string(run.firstUndecodable)
                : "between frames " + std::to_string(run.firstUndecodable) + " and " +
                      std::to_string(run.lastUndecodable);
        run.warnings.push_back(video + ": " + std::to_string(run.undecodableFrames) +
                               (run.undecodableFrames == 1 ? " frame" : " frames") +
                               " could not be decoded (" + where +
                               "); each counts as unlike its neighbours");
    }
    const video::StreamNotes notes = source.notes();
    if (notes.sizeChangedAt >= 0)
        run.warnings.push_back(video + ": the picture size changes at frame " +
                               std::to_string(notes.sizeChangedAt + 1) + " (to " +
                               std::to_string(notes.changedWidth) + "x" +
                               std::to_string(notes.changedHeight) +
                               "); later frames are scaled to " +
                               std::to_string(static_cast<int>(info.width)) + "x" +
                               std::to_string(static_cast<int>(info.height)));
    if (notes.picturesLeftOut > 0)
        run.warnings.push_back(video + ": " + std::to_string(notes.picturesLeftOut) +
                               (notes.picturesLeftOut == 1 ? " picture" : " pictures") +
                               " the decoder delivered " +
                               (notes.picturesLeftOut == 1 ? "was" : "were") +
                               " left out: " + (notes.picturesLeftOut == 1 ? "its time lies" : "their times lie") +
                               " at or before frames already shown (damaged data)");
    if (notes.timesUnusable)
        run.warnings.push_back(video +
                               ": its timestamps run backwards or repeat and cannot be used: the frames "
                               "are numbered in the order the decoder delivers them and timed by the "
                               "frame rate");
    if (notes.timesInDecodeOrder)
        run.warnings.push_back(video +
                               ": its timestamps follow the order the frames are decoded in, not the "
                               "order they are shown: every frame is taken in the order the decoder "
                               "shows it, and the frames' times are estimated from the frame rate");
    if (source.knowsEnd()) {
        if (notes.endedEarly) {
            char times[96];
            std::snprintf(times, sizeof times, "%.3f s, its container announces %.3f s",
                          notes.lastFrameEnd, notes.expectedEnd);
            run.warnings.push_back(video + ": the stream ended after " +
                                   std::to_string(run.frameCount) + " frames at " + times +
                                   "; the file may be truncated. The lists cover the frames delivered");
        }
        return;
    }
    // Without timestamps: containers derive the count from the duration and
    // the rate; without a usable rate the count means nothing either.
    if (shotscene::frameRateUsable(run.frameRate) && std::isfinite(reportedCount) &&
        run.frameCount < reportedCount * (1.0 - kCountShortfall) - 1.0)
        run.warnings.push_back(video + ": the stream ended after " + std::to_string(run.frameCount) +
                               " frames, its container announces " +
                               std::to_string(std::llround(reportedCount)) +
                               "; the file may be truncated. The lists cover the frames delivered");
}

// The warning for a video the frame-to-frame comparison cannot see into,
// for the method that ran: the extended evidence compares coarse pictures
// of the frames instead and needs neither keypoints nor colour. Under it the
// warning stands only when it found no boundary either; under the default
// it names what --method extended finds, when it finds any.
void warnBlindSpot(ShotRun& run, const std::string& videoPath, const std::string& blind,
                   Method method) {
    const int found = static_cast<int>(run.shots.size()) - 1;
    std::string warning = "\"" + videoPath + "\": " + blind;
    if (method == Method::Extended) {
        if (found > 0) return;
        warning += "; the extended evidence, which compares coarse pictures of the frames, found none either";
    } else {
        const int more = extended::extendedBoundaries(videoPath, run.frameIndex, run.shots,
                                                      run.cutShots, run.frameCount);
        if (more > found)
            warning += "; --method extended, which compares coarse pictures of the frames instead, finds " +
                       std::to_string(more) + (more == 1 ? " boundary" : " boundaries") + " in it";
    }
    run.warnings.push_back(warning);
}

// What decoding a frame of this video and describing it cost, measured on
// its first frames with a reader of its own, so that the pass's threads can
// be shared out before its reader opens.
FrameCosts measurePassCosts(const std::string& videoPath, device::ComputeDevice& dev,
                            const ShotOptions& options) {
    video::ReaderOptions oneThread;
    oneThread.decoderThreads = 1;
    std::string problem;
    const std::unique_ptr<video::FrameSource> probe = video::openVideo(videoPath, oneThread, problem);
    if (!probe) return {};
    const video::VideoInfo info = probe->info();
    const FrameScale scale = frameScaleFor(info.width, info.height);
    const std::unique_ptr<device::HammingMatcher> matcher = dev.createMatcher();
    // Each timing thread with its own detector, as each worker has; the
    // comparisons have threads of their own (passThreads).
    return measureFrameCosts(*probe, options.threads, [&]() -> CostProbe {
        std::shared_ptr<device::OrbDetector> orb = dev.createOrb(device::OrbParams{});
        return [&, orb](const cv::Mat& frame) {
            FeatureTools tools{dev, *orb, *matcher};
            if (options.perFrameAlike) options.perFrameAlike(frame);
            if (options.method == Method::Extended) extended::signFrame(frame);
            cv::Mat grey;
            describeFrame(tools, frame, scale, &grey);
        };
    });
}

// What the pass makes, made afresh for each reading of the video.
struct PassRecords {
    // Samples of every frame for the transition checks (null: none kept,
    // and the checks read their windows from the video).
    std::unique_ptr<WindowSampleSpill> windowSamples;
    // The end frames the gradual candidates will ask for, described as the
    // pass goes (with the window samples only).
    std::unique_ptr<EndFrameRecorder> endFrames;
    // The extended method's per-frame signatures.
    std::unique_ptr<extended::SignatureStore> signatures;
    std::optional<FrameLoop> loop;
    // Grey footage is looked for until the first frame with colour.
    std::atomic<bool> colourSeen{false};
};

// What the steps of one run of the stage share, in the order they are made.
struct Segmenting {
    Segmenting(const std::string& path, const ShotOptions& o, std::ostream& out)
        : videoPath(path), options(o), console(out) {}

    const std::string& videoPath;
    const ShotOptions& options;
    std::ostream& console;
    ShotRun run;
    std::unique_ptr<device::ComputeDevice> dev;
    // The budget of the checks after the pass: one on a device that cannot
    // be shared between threads.
    int threads = 1;
    PassThreads plan;
    video::ReaderOptions readerOptions;
    std::unique_ptr<video::FrameSource> source;
    FrameScale scale;
    std::unique_ptr<device::OrbDetector> orb;
    std::unique_ptr<device::HammingMatcher> matcher;
    std::optional<FeatureTools> tools;
    GradualRules rules;
    PassRecords pass;
    std::chrono::steady_clock::time_point passEnd;
    std::string blind;  // what the comparison cannot see into, if anything
};

// A step returns false when the stage ends there.
using Step = bool (*)(Segmenting& s);

bool chooseDevice(Segmenting& s) {
    const device::DeviceKind kind = s.options.device;
    if (device::usableDeviceCount(kind) < 1 || !(s.dev = device::createDevice(kind))) {
        s.console << device::missingDeviceMessage(kind) << std::endl;
        s.run.status = kNoDevice;
        return false;
    }
    return true;
}

bool cannotOpen(Segmenting& s, const std::string& problem) {
    s.run.status = kVideoNotOpened;
    s.run.error = "\"" + s.videoPath + "\" " + (problem.empty() ? video::kNotAVideo : problem);
    return false;
}

// One budget of threads for the decoder, the workers and the comparisons,
// shared by what a frame costs; then the pass's reader.
bool openVideo(Segmenting& s) {
    const ShotOptions& options = s.options;
    ShotDiagnostics& diagnostics = s.run.diagnostics;
    // Only a readable regular file is handed to the reader: FFmpeg would wait
    // forever on a pipe nobody writes to.
    std::string problem = video::fileProblem(s.videoPath);
    // A device that cannot be shared between threads describes on one; the
    // decoder keeps its share.
    const bool shared = s.dev->concurrentUse();
    s.threads = shared ? options.threads : 1;
    if (problem.empty() && options.threads > 1 && options.decoderThreads <= 0 && shared)
        diagnostics.frameCosts = measurePassCosts(s.videoPath, *s.dev, options);
    s.plan = passThreads(options.threads, diagnostics.frameCosts);
    if (options.threads > 1 && options.decoderThreads > 0) s.plan.decoder = options.decoderThreads;
    if (!shared) s.plan.workers = s.plan.compare = 0;
    diagnostics.passThreads = s.plan;
    s.readerOptions.decoderThreads = s.plan.decoder;
    if (problem.empty()) s.source = video::openVideo(s.videoPath, s.readerOptions, problem);
    if (!s.source) {
        s.console << "Can not load video file" << std::endl;
        return cannotOpen(s, problem);
    }
    s.run.video = s.source->info();
    s.run.frameRate = static_cast<float>(s.run.video.frameRate);
    s.run.method = options.method;
    s.console << "Shot segmentation analysis..." << std::endl;
    if (options.onOpened) options.onOpened(s.run.video);
    return true;
}

// The describing tools and how gradual candidates are decided.
bool prepareRules(Segmenting& s) {
    const video::VideoInfo& info = s.run.video;
    s.scale = frameScaleFor(info.width, info.height);
    s.orb = s.dev->createOrb(device::OrbParams{});
    s.matcher = s.dev->createMatcher();
    s.tools.emplace(FeatureTools{*s.dev, *s.orb, *s.matcher});
    GradualRules& rules = s.rules;
    rules.cutThreshold = kCutThreshold;
    // Without a usable rate there is no half second to keep quiet for.
    rules.cutFrameRate = shotscene::frameRateUsable(s.run.frameRate) ? s.run.frameRate : 0.0f;
    rules.scoreThreshold = kGradualScoreThreshold;
    rules.similarityThreshold = kEndFrameSimilarityThreshold;
    rules.resize = s.scale.resize;
    rules.fx = static_cast<float>(s.scale.fx);
    rules.fy = static_cast<float>(s.scale.fy);
    return true;
}

// The workers' describers: each owns its detector (the device itself holds
// no state) and does the pass's per-frame work beside the description.
DescriberFactory describerFactory(Segmenting& s) {
    return [&s]() -> FrameDescriber {
        auto workerOrb = std::shared_ptr<device::OrbDetector>(s.dev->createOrb(device::OrbParams{}));
        return [&s, workerOrb](long long index, const cv::Mat& frame) {
            PassRecords& pass = s.pass;
            FeatureTools workerTools{*s.dev, *workerOrb, *s.matcher};
            if (s.options.perFrame) s.options.perFrame(index, frame);
            if (!pass.colourSeen.load(std::memory_order_relaxed) && hasColour(frame)) pass.colourSeen = true;
            if (pass.endFrames) pass.endFrames->offer(index, frame);
            if (pass.signatures) pass.signatures->put(index, extended::signFrame(frame));
            // The first frame is described at its full size, on the host.
            if (index == 0) {
                if (pass.windowSamples) pass.windowSamples->store(index, frame);
                return describeFrameOnHost(workerTools, frame);
            }
            // The loop's grey frame is the checks' working grey frame.
            cv::Mat grey;
            FrameFeatures f =
                describeFrame(workerTools, frame, s.scale, pass.windowSamples ? &grey : nullptr);
            if (pass.windowSamples) pass.windowSamples->storeGrey(index, grey);
            return f;
        };
    };
}

// The records of one reading, made afresh.
void startRecords(Segmenting& s) {
    PassRecords& pass = s.pass;
    const cv::Size videoSize(pictureWidth(s.run), pictureHeight(s.run));
    // The samples the transition checks read are taken from every frame
    // during the pass, so the checks decode nothing later (without a
    // temporary file for them, the checks read their windows from the
    // video: the same decisions).
    pass.endFrames.reset();
    pass.windowSamples = std::make_unique<WindowSampleSpill>(videoSize);
    if (!pass.windowSamples->usable()) pass.windowSamples.reset();
    // With the window samples, the end frames the candidates will ask for
    // are learnt and described during the pass as well; on a thread of
    // their own when there are workers.
    if (pass.windowSamples)
        pass.endFrames = std::make_unique<EndFrameRecorder>(*s.dev, *pass.windowSamples, s.rules, videoSize,
                                                            /*ownThread=*/s.plan.workers > 0);
    pass.signatures.reset();
    if (s.options.method == Method::Extended) pass.signatures = std::make_unique<extended::SignatureStore>();
    // Consecutive frames are compared on threads of their own too, so
    // that matching in frame order does not hold the pass back.
    pass.loop.emplace(*s.matcher, s.plan.compare);
    pass.loop->onFrameDone([&pass] {
        if (pass.endFrames)
            pass.endFrames->advance(pass.loop->framesSeen(), pass.loop->pairs(), pass.loop->suppressedCuts());
    });
    pass.colourSeen = false;
    s.run.undecodableFrames = s.run.firstUndecodable = s.run.lastUndecodable = 0;
}

// One reading of the whole video; the frames it delivered.
long long readOnce(Segmenting& s, const DescriberFactory& factory) {
    startRecords(s);
    ShotRun& run = s.run;
    PassRecords& pass = s.pass;
    const long long delivered = describeVideo(*s.source, s.plan.workers, factory,
                                              [&](long long index, const FrameFeatures* features) {
                                                  if (features == nullptr) {
                                                      if (run.undecodableFrames++ == 0)
                                                          run.firstUndecodable = index + 1;
                                                      run.lastUndecodable = index + 1;
                                                  }
                                                  pass.loop->addFrame(features);
                                              });
    pass.loop->finish();
    if (pass.endFrames) {
        pass.endFrames->finish();
        run.diagnostics.endFramePairsInPass = pass.endFrames->counts().pairsDescribed;
    }
    return delivered;
}

// The pass: every frame decoded once and compared with the one before.
bool readVideo(Segmenting& s) {
    ShotRun& run = s.run;
    const DescriberFactory factory = describerFactory(s);
    const auto passStart = std::chrono::steady_clock::now();
    long long delivered = readOnce(s, factory);
    // A decoder on several pictures at once conceals damage in its own way
    // for each number of threads: a damaged stream is read again by one
    // that gives a single thread's frames, as every thread count then has
    // them. Intact streams decode alike either way.
    if (run.undecodableFrames > 0 && s.plan.decoder > 1) {
        s.readerOptions.slicesOnly = true;
        std::string problem;
        s.source = video::openVideo(s.videoPath, s.readerOptions, problem);
        if (!s.source) return cannotOpen(s, problem);
        ++run.diagnostics.passesAgain;
        if (s.options.onOpened) s.options.onOpened(run.video);
        delivered = readOnce(s, factory);
    }
    s.passEnd = std::chrono::steady_clock::now();
    run.diagnostics.passSeconds = std::chrono::duration<double>(s.passEnd - passStart).count();
    if (delivered == 0) {
        run.status = kNoFrames;
        // A stream whose size is still unknown may hold pictures beyond the
        // reader's limit.
        run.error =
            "\"" + s.videoPath + "\" " +
            (run.video.width > 0 && run.video.height > 0 ? std::string("opened but delivered no frame")
                                                         : video::unknownSizeProblem());
        return false;
    }
    run.frameCount = static_cast<int>(delivered);
    return true;
}

// When each frame is shown, and where the reader found it; from here on
// the stage has its shots.
bool timeFrames(Segmenting& s) {
    ShotRun& run = s.run;
    run.status = kShotsFound;
    addStreamWarnings(run, s.videoPath, *s.source);
    run.frameIndex = s.source->frameIndex();
    run.refetch.frameIndex = run.frameIndex;
    run.refetch.decoderThreads = s.plan.decoder;
    double lastDuration = 0.0;
    const std::vector<double> times =
        run.frameIndex ? video::presentationTimes(*run.frameIndex, run.frameCount,
                                                  s.source->notes().lastFrameEnd, lastDuration)
                       : std::vector<double>{};
    run.timing = shotscene::chooseFrameTiming(run.frameRate, times, lastDuration);
    run.pairs = std::move(s.pass.loop->pairs());
    run.pairs.resize(static_cast<std::size_t>(run.frameCount - 1));
    return true;
}

// Verifies the gradual candidates of the profile against the cuts: with
// the samples the pass recorded, or by reading the video again.
void verifyCandidates(Segmenting& s, ShotDecisions* decisions) {
    ShotRun& run = s.run;
    PassRecords& pass = s.pass;
    if (pass.windowSamples && pass.windowSamples->usable()) {
        // The checks open readers of their own; the pass's reader would
        // hold its decoder's buffers and the container's index of every
        // frame meanwhile.
        s.source.reset();
        pass.windowSamples->setFrameCount(run.frameCount);
        const std::string& videoPath = s.videoPath;
        run.diagnostics.endFramesFetched = verifyWithRecordedWindows(
            run.profile, run.cutShots, *pass.windowSamples,
            [&videoPath, &run] { return video::openVideo(videoPath, run.refetch); }, s.threads, *s.tools,
            s.rules, pass.endFrames.get(), decisions);
    } else {
        RereadWindows windows(*s.source, run.frameCount, *s.tools, s.rules.resize, s.rules.fx, s.rules.fy);
        verifyGradualTransitions(run.profile, run.cutShots, windows, kGradualScoreThreshold,
                                 kEndFrameSimilarityThreshold, decisions);
    }
}

// Cuts, the verified gradual transitions, and the two merged.
bool findBoundaries(Segmenting& s) {
    ShotRun& run = s.run;
    if (run.frameCount < kMinFramesForAnalysis) {
        run.shots = wholeVideoShot(run.frameCount);
        run.cutShots = run.shots;
        return false;
    }
    ShotDecisions* decisions = s.options.decisions;
    FrameLoop& loop = *s.pass.loop;
    if (decisions != nullptr) {
        *decisions = ShotDecisions{};
        decisions->recheckThreshold = FrameLoop::kRecheckThreshold;
        decisions->rechecks = loop.rechecks();
        const MeasuredRange measured = measuredAverageRange(static_cast<int>(run.pairs.size()));
        decisions->averageFirst = measured.first;
        decisions->averageLast = measured.last;
    }
    run.cutShots = detectCuts(run.pairs, run.frameCount, kCutThreshold, s.rules.cutFrameRate,
                              loop.suppressedCuts(), decisions);
    run.profile = buildTransitionProfile(run.pairs);
    s.blind = blindSpot(run.pairs, workingSize(pictureWidth(run), pictureHeight(run)), !s.pass.colourSeen);
    if (s.options.onVerifying) s.options.onVerifying();
    verifyCandidates(s, decisions);
    run.diagnostics.verifySeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - s.passEnd).count();
    run.shots = mergeShotBoundaries(run.cutShots, run.profile, run.frameCount, kGradualScoreThreshold,
                                    &run.transitions, decisions);
    return true;
}

// The extended method: the frame signatures' evidence over the lists.
bool extendBoundaries(Segmenting& s) {
    if (!s.pass.signatures) return true;
    ShotRun& run = s.run;
    extended::EvidenceRecord record;
    extended::ExtendedShots ext =
        extended::extendShots(run.shots, run.cutShots, s.pass.signatures->take(run.frameCount),
                              run.frameCount, s.options.extendedOff, &record, s.threads, run.pairs);
    run.shots = std::move(ext.shots);
    run.cutShots = std::move(ext.cutShots);
    run.transitions = extended::reconcileTransitions(run.transitions, run.shots, record.transitions);
    if (s.options.decisions != nullptr) s.options.decisions->evidence = std::move(record.decisions);
    return true;
}

bool warnOfBlindSpot(Segmenting& s) {
    if (!s.blind.empty()) warnBlindSpot(s.run, s.videoPath, s.blind, s.options.method);
    return true;
}

}  // namespace

ShotRun segmentShots(const std::string& videoPath, const ShotOptions& options, std::ostream& console) {
    Segmenting s{videoPath, options, console};
    const Step steps[] = {chooseDevice, openVideo,      prepareRules,     readVideo,
                          timeFrames,   findBoundaries, extendBoundaries, warnOfBlindSpot};
    for (const Step step : steps)
        if (!step(s)) break;
    return std::move(s.run);
}

}  // namespace shots
