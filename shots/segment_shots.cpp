#include "shots/segment_shots.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "common/base_name.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"
#include "common/subtitles.hpp"
#include "shots/blind_spots.hpp"
#include "shots/cut_selection.hpp"
#include "shots/extended/extend_shots.hpp"
#include "shots/extended/frame_signature.hpp"
#include "shots/frame_features.hpp"
#include "shots/frame_loop.hpp"
#include "shots/frame_pipeline.hpp"
#include "shots/shot_list.hpp"
#include "shots/transition_checks.hpp"
#include "shots/transition_profile.hpp"
#include "shots/verify_transitions.hpp"
#include "shots/recorded_evidence.hpp"
#include "shots/video_evidence.hpp"
#include "shots/window_samples.hpp"
#include "video/frame_source.hpp"
#include "video/picture_limit.hpp"
#include "video/presentation_times.hpp"
#include "video/open_problem.hpp"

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
void addStreamWarnings(ShotRun& run, const std::string& videoPath, double reportedCount,
                       const video::FrameSource& source, const video::VideoInfo& info) {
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
    const std::unique_ptr<device::OrbDetector> orb = dev.createOrb(device::OrbParams{});
    const std::unique_ptr<device::HammingMatcher> matcher = dev.createMatcher();
    FeatureTools tools{dev, *orb, *matcher};
    // The comparisons have threads of their own (passThreads).
    return measureFrameCosts(*probe, [&](long long, const cv::Mat& frame) {
        if (options.perFrameAlike) options.perFrameAlike(frame);
        if (options.method == Method::Extended) extended::signFrame(frame);
        cv::Mat grey;
        describeFrame(tools, frame, scale, &grey);
    });
}

}  // namespace

ShotRun segmentShots(const std::string& videoPath, const ShotOptions& options,
                     std::ostream& console) {
    ShotRun run;
    std::unique_ptr<device::ComputeDevice> dev;
    if (device::usableDeviceCount(options.device) < 1 ||
        !(dev = device::createDevice(options.device))) {
        console << device::missingDeviceMessage(options.device) << std::endl;
        run.status = kNoDevice;
        return run;
    }
    // Only a readable regular file is handed to the reader: FFmpeg would wait
    // forever on a pipe nobody writes to.
    const std::string fileProblem = video::fileProblem(videoPath);
    // One budget of threads for the decoder, the workers and the comparisons.
    // A device that cannot be shared between threads describes on one; the
    // decoder keeps its share.
    const int threads = dev->concurrentUse() ? options.threads : 1;
    if (fileProblem.empty() && options.threads > 1 && options.decoderThreads <= 0 && dev->concurrentUse())
        run.frameCosts = measurePassCosts(videoPath, *dev, options);
    PassThreads plan = passThreads(options.threads, run.frameCosts);
    if (options.threads > 1 && options.decoderThreads > 0) plan.decoder = options.decoderThreads;
    if (!dev->concurrentUse()) plan.workers = plan.compare = 0;
    const int workers = plan.workers;
    run.passThreads = plan;
    video::ReaderOptions readerOptions;
    readerOptions.decoderThreads = plan.decoder;
    std::unique_ptr<video::FrameSource> source;
    std::string openProblem = fileProblem;
    if (fileProblem.empty()) source = video::openVideo(videoPath, readerOptions, openProblem);
    if (!source) {
        console << "Can not load video file" << std::endl;
        run.status = kVideoNotOpened;
        run.error = "\"" + videoPath + "\" " + (openProblem.empty() ? video::kNotAVideo : openProblem);
        return run;
    }
    const video::VideoInfo info = source->info();
    run.frameRate = static_cast<float>(info.frameRate);
    run.frameRateNum = info.frameRateNum;
    run.frameRateDen = info.frameRateDen;
    run.sampleAspectNum = info.sampleAspectNum;
    run.sampleAspectDen = info.sampleAspectDen;
    run.nominalRateNum = info.nominalRateNum;
    run.nominalRateDen = info.nominalRateDen;
    run.streamIndex = info.streamIndex;
    run.displayTurn = info.displayTurn;
    run.method = options.method;
    run.width = static_cast<int>(info.width);
    run.height = static_cast<int>(info.height);

    // Both outputs are created before the analysis, so that a folder that
    // cannot be written fails at once rather than after the whole video.
    const std::string base = options.outputBase.empty() ? shotscene::videoBaseName(videoPath)
                                                        : options.outputBase;
    shotscene::OutputFile shotList(shotscene::outputPath(base, shotscene::Output::ShotList), /*binary=*/true);
    if (!shotList.isOpen()) {
        run.status = kCannotWrite;
        run.error = shotList.error();
        return run;
    }
    const bool subtitles = shotscene::frameRateUsable(run.frameRate);
    std::optional<shotscene::OutputFile> shotSubtitles;
    if (subtitles) {
        shotSubtitles.emplace(shotscene::outputPath(base, shotscene::Output::ShotSubtitles), /*binary=*/false);
        if (!shotSubtitles->isOpen()) {
            run.status = kCannotWrite;
            run.error = shotSubtitles->error();
            return run;
        }
    } else {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.10g", info.frameRate);
        run.warnings.push_back("\"" + videoPath + "\" reports no usable frame rate (" + rate +
                               " frames per second); \"" +
                               shotscene::outputPath(base, shotscene::Output::ShotSubtitles) +
                               "\" is not written");
    }

    console << "Shot segmentation analysis..." << std::endl;
    if (options.onOpened) options.onOpened(info);

    const FrameScale scale = frameScaleFor(info.width, info.height);
    std::unique_ptr<device::OrbDetector> orb = dev->createOrb(device::OrbParams{});
    std::unique_ptr<device::HammingMatcher> matcher = dev->createMatcher();
    FeatureTools tools{*dev, *orb, *matcher};

    GradualRules rules;
    rules.cutThreshold = kCutThreshold;
    // Without a usable rate there is no half second to keep quiet for.
    rules.cutFrameRate = shotscene::frameRateUsable(run.frameRate) ? run.frameRate : 0.0f;
    rules.scoreThreshold = kGradualScoreThreshold;
    rules.similarityThreshold = kEndFrameSimilarityThreshold;
    rules.resize = scale.resize;
    rules.fx = static_cast<float>(scale.fx);
    rules.fy = static_cast<float>(scale.fy);
    const cv::Size videoSize(static_cast<int>(info.width), static_cast<int>(info.height));

    // What the pass makes, made afresh for each reading of the video.
    std::unique_ptr<WindowSampleSpill> windowSamples;
    std::unique_ptr<EndFrameRecorder> endFrames;
    std::unique_ptr<extended::SignatureStore> signatures;
    std::optional<FrameLoop> loop;
    std::atomic<bool> colourSeen{false};
    const DescriberFactory factory = [&]() -> FrameDescriber {
        // Each worker owns its detector; the device itself holds no state.
        auto workerOrb = std::shared_ptr<device::OrbDetector>(dev->createOrb(device::OrbParams{}));
        return [&, workerOrb](long long index, const cv::Mat& frame) {
            FeatureTools workerTools{*dev, *workerOrb, *matcher};
            if (options.perFrame) options.perFrame(index, frame);
            // Grey footage is looked for until the first frame with colour.
            if (!colourSeen.load(std::memory_order_relaxed) && hasColour(frame)) colourSeen = true;
            if (endFrames) endFrames->offer(index, frame);
            if (signatures) signatures->put(index, extended::signFrame(frame));
            // The first frame is described at its full size, on the host.
            if (index == 0) {
                if (windowSamples) windowSamples->store(index, frame);
                return describeFrameOnHost(workerTools, frame);
            }
            // The loop's grey frame is the checks' working grey frame.
            cv::Mat grey;
            FrameFeatures f = describeFrame(workerTools, frame, scale, windowSamples ? &grey : nullptr);
            if (windowSamples) windowSamples->storeGrey(index, grey);
            return f;
        };
    };
    const auto passStart = std::chrono::steady_clock::now();
    long long delivered = 0;
    for (;;) {
        // The samples the transition checks read are taken from every frame
        // during the pass, so the checks decode nothing later (without a
        // temporary file for them, the checks read their windows from the
        // video: the same decisions).
        endFrames.reset();
        windowSamples = std::make_unique<WindowSampleSpill>(videoSize);
        if (!windowSamples->usable()) windowSamples.reset();
        // With the window samples, the end frames the candidates will ask for
        // are learnt and described during the pass as well; on a thread of
        // their own when there are workers.
        if (windowSamples)
            endFrames = std::make_unique<EndFrameRecorder>(*dev, *windowSamples, rules, videoSize,
                                                           /*ownThread=*/workers > 0);
        // The extended method's per-frame evidence, taken from every decoded frame.
        signatures.reset();
        if (options.method == Method::Extended) signatures = std::make_unique<extended::SignatureStore>();
        // Consecutive frames are compared on threads of their own too, so
        // that matching in frame order does not hold the pass back.
        loop.emplace(*matcher, plan.compare);
        loop->onFrameDone([&] {
            if (endFrames) endFrames->advance(loop->framesSeen(), loop->pairs(), loop->suppressedCuts());
        });
        colourSeen = false;
        run.undecodableFrames = run.firstUndecodable = run.lastUndecodable = 0;
        delivered = describeVideo(
            *source, workers, factory, [&](long long index, const FrameFeatures* features) {
                if (features == nullptr) {
                    if (run.undecodableFrames++ == 0) run.firstUndecodable = index + 1;
                    run.lastUndecodable = index + 1;
                }
                loop->addFrame(features);
            });
        loop->finish();
        if (endFrames) {
            endFrames->finish();
            run.endFramePairsInPass = endFrames->counts().pairsDescribed;
        }
        // A decoder on several pictures at once conceals damage in its own
        // way for each number of threads: a damaged stream is read again by
        // one that gives a single thread's frames, as every thread count then
        // has them. Intact streams decode alike either way.
        if (run.undecodableFrames == 0 || readerOptions.slicesOnly || plan.decoder <= 1) break;
        readerOptions.slicesOnly = true;
        source = video::openVideo(videoPath, readerOptions, openProblem);
        if (!source) {
            run.status = kVideoNotOpened;
            run.error = "\"" + videoPath + "\" " + (openProblem.empty() ? video::kNotAVideo : openProblem);
            return run;
        }
        ++run.passesAgain;
        if (options.onOpened) options.onOpened(info);
    }
    const auto passEnd = std::chrono::steady_clock::now();
    run.passSeconds = std::chrono::duration<double>(passEnd - passStart).count();
    if (delivered == 0) {
        run.status = kNoFrames;
        // A stream whose size is still unknown may hold pictures beyond the
        // reader's limit.
        run.error = "\"" + videoPath + "\" " +
                    (info.width > 0 && info.height > 0 ? std::string("opened but delivered no frame")
                                                       : video::unknownSizeProblem());
        return run;
    }
    run.frameCount = static_cast<int>(delivered);
    addStreamWarnings(run, videoPath, info.frameCount, *source, info);
    run.frameIndex = source->frameIndex();
    run.refetch.frameIndex = run.frameIndex;
    run.refetch.decoderThreads = plan.decoder;
    double lastDuration = 0.0;
    const std::vector<double> times =
        run.frameIndex ? video::presentationTimes(*run.frameIndex, delivered,
                                                  source->notes().lastFrameEnd, lastDuration)
                       : std::vector<double>{};
    run.timing = shotscene::chooseFrameTiming(run.frameRate, times, lastDuration);
    run.pairs = std::move(loop->pairs());
    run.pairs.resize(static_cast<std::size_t>(delivered - 1));

    if (run.frameCount < kMinFramesForAnalysis) {
        run.shots = wholeVideoShot(run.frameCount);
        run.cutShots = run.shots;
    } else {
        ShotDecisions* decisions = options.decisions;
        if (decisions != nullptr) {
            *decisions = ShotDecisions{};
            decisions->recheckThreshold = FrameLoop::kRecheckThreshold;
            decisions->rechecks = loop->rechecks();
            const MeasuredRange measured = measuredAverageRange(static_cast<int>(run.pairs.size()));
            decisions->averageFirst = measured.first;
            decisions->averageLast = measured.last;
        }
        run.cutShots = detectCuts(run.pairs, run.frameCount, kCutThreshold, rules.cutFrameRate,
                                  loop->suppressedCuts(), decisions);
        run.profile = buildTransitionProfile(run.pairs);
        const std::string blind = blindSpot(run.pairs, workingSize(run.width, run.height), !colourSeen);
        if (options.onVerifying) options.onVerifying();
        if (windowSamples && windowSamples->usable()) {
            // The checks open readers of their own; the pass's reader would
            // hold its decoder's buffers and the container's index of every
            // frame meanwhile.
            source.reset();
            windowSamples->setFrameCount(run.frameCount);
            run.endFramesFetched = verifyWithRecordedWindows(
                run.profile, run.cutShots, *windowSamples,
                [&videoPath, &run] { return video::openVideo(videoPath, run.refetch); },
                threads, tools, rules, endFrames.get(), decisions);
        } else {
            VideoEvidence evidence(*source, run.frameCount, tools, rules.resize, rules.fx, rules.fy);
            verifyGradualTransitions(run.profile, run.cutShots, evidence, kGradualScoreThreshold,
                                     kEndFrameSimilarityThreshold, decisions);
        }
        run.verifySeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - passEnd).count();
        run.shots = mergeShotBoundaries(run.cutShots, run.profile, run.frameCount,
                                        kGradualScoreThreshold, &run.transitions, decisions);
        if (signatures) {
            extended::EvidenceRecord record;
            extended::ExtendedShots ext =
                extended::extendShots(run.shots, run.cutShots, signatures->take(run.frameCount),
                                      run.frameCount, options.extendedOff, &record, threads);
            run.shots = std::move(ext.shots);
            run.cutShots = std::move(ext.cutShots);
            // Only the verified transitions that are still boundaries keep
            // their spans; the evidence's own gradual boundaries join them,
            // and where the evidence placed a boundary again its span is the
            // one every output shows (one span per boundary).
            std::erase_if(run.transitions, [&](const GradualTransition& t) {
                const bool stillBoundary = std::any_of(run.shots.begin(), run.shots.end(),
                                                       [&](const ShotRecord& s) { return s.last == t.boundary; });
                const bool placedAgain =
                    std::any_of(record.transitions.begin(), record.transitions.end(),
                                [&](const GradualTransition& e) { return e.boundary == t.boundary; });
                return !stillBoundary || placedAgain;
            });
            run.transitions.insert(run.transitions.end(), record.transitions.begin(),
                                   record.transitions.end());
            std::stable_sort(run.transitions.begin(), run.transitions.end(),
                             [](const GradualTransition& a, const GradualTransition& b) {
                                 return a.boundary < b.boundary;
                             });
            if (decisions != nullptr) decisions->evidence = std::move(record.decisions);
        }
        if (!blind.empty()) warnBlindSpot(run, videoPath, blind, options.method);
    }

    writeShotList(shotList.get(), run.shots);
    if (!shotList.commit()) {
        run.status = kCannotWrite;
        run.error = shotList.error();
        return run;
    }
    if (shotSubtitles) {
        writeShotSubtitles(shotSubtitles->get(), run.shots, run.timing);
        if (!shotSubtitles->commit()) {
            run.status = kCannotWrite;
            run.error = shotSubtitles->error();
            return run;
        }
    }
    run.status = kShotsWritten;
    return run;
}

}  // namespace shots
