// Where the workers' time goes: reads the first frames of a video and times
// each step of the per-frame work on one thread (conversion to BGR, the shot
// stage's description and its parts, the keyframe histograms, the window
// samples, the extended method's signature, the end-frame scaling), and the
// matching of consecutive frames, which runs in frame order, in milliseconds
// of processor time per frame.
//
// usage: bench_frame_costs VIDEO [FRAMES]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "device/compute_device.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "shots/extended/frame_signature.hpp"
#include "shots/frame_features.hpp"
#include "shots/transition_checks.hpp"
#include "shots/reread_windows.hpp"
#include "video/frame_source.hpp"

namespace {

// Processor time of this thread, in seconds: unlike the wall clock, it does
// not count the time other work on a busy machine takes the core.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double millisecondsPerFrame(const std::vector<video::DecodedFrame>& frames,
                            const std::function<void(const video::DecodedFrame&)>& step) {
    const double start = threadSeconds();
    for (const video::DecodedFrame& f : frames) step(f);
    return 1000.0 * (threadSeconds() - start) / static_cast<double>(frames.size());
}

// The same for a step that reads what `prepare` makes of each frame, which
// is not counted: every frame's own picture, not one picture again and again.
double millisecondsPerFrame(const std::vector<video::DecodedFrame>& frames,
                            const std::function<void(const video::DecodedFrame&)>& prepare,
                            const std::function<void(const video::DecodedFrame&)>& step) {
    double seconds = 0.0;
    for (const video::DecodedFrame& f : frames) {
        prepare(f);
        const double start = threadSeconds();
        step(f);
        seconds += threadSeconds() - start;
    }
    return 1000.0 * seconds / static_cast<double>(frames.size());
}

// The first `wanted` frames of the video, decoded; none when it does not open.
std::vector<video::DecodedFrame> readFrames(const char* path, int wanted, video::VideoInfo& info) {
    std::vector<video::DecodedFrame> frames;
    auto source = video::openVideo(path);
    if (!source) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return frames;
    }
    video::DecodedFrame f;
    while (static_cast<int>(frames.size()) < wanted && source->readDecoded(f)) frames.push_back(f);
    info = source->info();
    return frames;
}

// The matching of consecutive frames runs in frame order, on one thread
// during the whole pass.
double matchingMilliseconds(const std::vector<video::DecodedFrame>& frames, shots::FeatureTools& tools,
                            const shots::FrameScale& scale) {
    std::vector<shots::FrameFeatures> features;
    cv::Mat bgr;
    for (const video::DecodedFrame& d : frames) {
        d.toBgr(bgr);
        features.push_back(shots::describeFrame(tools, bgr, scale));
    }
    std::size_t next = 1;
    return millisecondsPerFrame(frames, [&](const video::DecodedFrame&) {
        if (next < features.size()) shots::compareFrames(tools.matcher, features[next - 1], features[next]);
        ++next;
    });
}

struct Step {
    const char* name;
    std::function<void(const video::DecodedFrame&)> run;
    bool onPrepared = true;  // reads the frame's pictures made by `prepare`
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [FRAMES]\n", argv[0]);
        return 2;
    }
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 200;
    cv::setNumThreads(1);
    video::VideoInfo info;
    const std::vector<video::DecodedFrame> frames = readFrames(argv[1], wanted, info);
    if (frames.empty()) return 1;
    std::unique_ptr<device::ComputeDevice> dev = device::createCpuDevice();
    std::unique_ptr<device::OrbDetector> orb = dev->createOrb(device::OrbParams{});
    std::unique_ptr<device::HammingMatcher> matcher = dev->createMatcher();
    shots::FeatureTools tools{*dev, *orb, *matcher};
    const shots::FrameScale scale = shots::frameScaleFor(info.width);
    cv::Mat bgr, working, hsv, grey, fullHsv, copied;
    const auto prepare = [&](const video::DecodedFrame& d) {
        d.toBgr(bgr);
        if (scale.resize)
            cv::resize(bgr, working, cv::Size(0, 0), scale.fx, scale.fy, cv::INTER_LINEAR);
        else
            working = bgr;
        cv::cvtColor(working, hsv, cv::COLOR_BGR2HSV);
        cv::cvtColor(working, grey, cv::COLOR_RGB2GRAY);
    };

    const std::vector<Step> steps = {
        {"to BGR (worker)", [&](const video::DecodedFrame& d) { d.toBgr(bgr); }, false},
        // What any conversion into a BGR frame must at least do: write it.
        {"  floor: copy of the BGR frame", [&](const video::DecodedFrame&) { bgr.copyTo(copied); }},
        {"describe frame (all)",
         [&](const video::DecodedFrame&) { shots::describeFrame(tools, bgr, scale, &grey); }},
        {"  scale to working size",
         [&](const video::DecodedFrame&) {
             if (scale.resize) cv::resize(bgr, working, cv::Size(0, 0), scale.fx, scale.fy, cv::INTER_LINEAR);
         }},
        {"  50x60 histogram from BGR",
         [&](const video::DecodedFrame&) { shots::hueSaturationHistogramOfBgr(working); }},
        {"    was: HSV + 50x60 hist.",
         [&](const video::DecodedFrame&) {
             cv::cvtColor(working, hsv, cv::COLOR_BGR2HSV);
             shots::hueSaturationHistogram(hsv);
         }},
        {"    floor: HSV conversion",
         [&](const video::DecodedFrame&) { cv::cvtColor(working, hsv, cv::COLOR_BGR2HSV); }},
        {"    floor: 50x60 histogram",
         [&](const video::DecodedFrame&) { shots::hueSaturationHistogram(hsv); }},
        {"  grey", [&](const video::DecodedFrame&) { cv::cvtColor(working, grey, cv::COLOR_RGB2GRAY); }},
        {"  ORB", [&](const video::DecodedFrame&) { orb->detect(*dev->upload(grey)); }},
        {"keyframe HSV histograms", [&](const video::DecodedFrame&) { keyframes::describeKeyframe(bgr); }},
        {"  floor: HSV conversion",
         [&](const video::DecodedFrame&) { cv::cvtColor(bgr, fullHsv, cv::COLOR_BGR2HSV); }},
        {"  floor: a pass over BGR", [&](const video::DecodedFrame&) { cv::sum(bgr); }},
        {"extended signature", [&](const video::DecodedFrame&) { shots::extended::signFrame(bgr); }},
        {"  cv::resize to its grid",
         [&](const video::DecodedFrame&) {
             cv::Mat cells;
             const cv::Size grid(shots::extended::kGrid, shots::extended::kGrid);
             cv::resize(bgr, cells, grid, 0, 0, cv::INTER_AREA);
         }},
        {"end-frame scaling",
         [&](const video::DecodedFrame&) {
             shots::scaleEndFrame(bgr, scale.resize, static_cast<float>(scale.fx),
                                  static_cast<float>(scale.fy));
         }},
    };
    const double matching = matchingMilliseconds(frames, tools, scale);
    std::printf("%s: %dx%d, %zu frames, one thread, processor time\n", argv[1], static_cast<int>(info.width),
                static_cast<int>(info.height), frames.size());
    for (const Step& s : steps) {
        const double ms =
            s.onPrepared ? millisecondsPerFrame(frames, prepare, s.run) : millisecondsPerFrame(frames, s.run);
        std::printf("  %-26s %7.3f ms/frame\n", s.name, ms);
    }
    std::printf("  %-26s %7.3f ms/frame\n", "matching (in frame order)", matching);
    return 0;
}
