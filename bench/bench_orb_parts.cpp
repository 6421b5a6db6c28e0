// Where ORB's time goes on the shot stage's working frames: the whole
// detector as the CPU device calls it, and beside it each of its parts done
// by the same public OpenCV primitive alone on the same data (the pyramid's
// scaling and borders, FAST on every level, the best-response selection, the
// 7 x 7 blur of every level), in milliseconds of processor time per frame,
// one thread. What the primitives leave of the whole is ORB's own work that
// no public function does alone (Harris responses, orientation, rBRIEF).
//
// usage: bench_orb_parts VIDEO [FRAMES] [ROUNDS] [PART]
// (PART: the number of the one part to run, from 0, e.g. under perf record)
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "device/compute_device.hpp"
#include "device/orb_support.hpp"
#include "shots/frame_features.hpp"
#include "video/frame_source.hpp"

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The working grey frames, made as the shot stage makes them.
std::vector<cv::Mat> workingGreyFrames(const char* path, int wanted) {
    std::vector<cv::Mat> greys;
    auto source = video::openVideo(path);
    if (!source) return greys;
    const shots::FrameScale scale = shots::frameScaleFor(source->info().width, source->info().height);
    video::DecodedFrame f;
    cv::Mat bgr, working, grey;
    while (static_cast<int>(greys.size()) < wanted && source->readDecoded(f)) {
        f.toBgr(bgr);
        if (scale.resize)
            cv::resize(bgr, working, cv::Size(0, 0), scale.fx, scale.fy, cv::INTER_LINEAR);
        else
            working = bgr;
        cv::cvtColor(working, grey, cv::COLOR_RGB2GRAY);
        greys.push_back(grey.clone());
    }
    return greys;
}

// The pyramid levels of one frame as ORB sizes them, each with its border.
struct Pyramid {
    std::vector<cv::Mat> bordered;  // level plus a border on every side
    std::vector<cv::Mat> inner;     // the level itself, inside `bordered`
};

void buildPyramid(const cv::Mat& grey, const device::OrbParams& p, Pyramid& pyr) {
    const int border = std::max(p.edgeThreshold, p.patchSize / 2 + 1);  // ORB's own rule, by value
    pyr.bordered.resize(static_cast<std::size_t>(p.nLevels));
    pyr.inner.resize(static_cast<std::size_t>(p.nLevels));
    for (int level = 0; level < p.nLevels; ++level) {
        const double scale = std::pow(static_cast<double>(p.scaleFactor), level);
        const cv::Size size(cvRound(grey.cols / scale), cvRound(grey.rows / scale));
        cv::Mat& b = pyr.bordered[static_cast<std::size_t>(level)];
        b.create(size.height + 2 * border, size.width + 2 * border, CV_8UC1);
        cv::Mat& in = pyr.inner[static_cast<std::size_t>(level)];
        in = b(cv::Rect(border, border, size.width, size.height));
        if (level == 0)
            grey.copyTo(in);
        else
            cv::resize(pyr.inner[static_cast<std::size_t>(level) - 1], in, size, 0, 0,
                       cv::INTER_LINEAR_EXACT);
        cv::copyMakeBorder(in, b, border, border, border, border,
                           cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
    }
}

struct Part {
    const char* name;
    std::function<void(const cv::Mat&, std::size_t)> run;
};

// Prints each part's best time over the rounds (only the part numbered
// `only` when it is not negative).
void timeParts(const std::vector<Part>& parts, const std::vector<cv::Mat>& greys, int rounds, int only) {
    for (std::size_t n = 0; n < parts.size(); ++n) {
        if (only >= 0 && static_cast<std::size_t>(only) != n) continue;
        const Part& part = parts[n];
        double best = 1e30;
        for (int r = 0; r < rounds; ++r) {
            const double start = threadSeconds();
            for (std::size_t i = 0; i < greys.size(); ++i) part.run(greys[i], i);
            best = std::min(best, threadSeconds() - start);
        }
        std::printf("  %-30s %7.3f\n", part.name, 1000.0 * best / static_cast<double>(greys.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [FRAMES] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int only = argc > 4 ? std::atoi(argv[4]) : -1;
    cv::setNumThreads(1);
    cv::ocl::setUseOpenCL(false);
    const std::vector<cv::Mat> greys = workingGreyFrames(argv[1], wanted);
    if (greys.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const device::OrbParams p;
    std::unique_ptr<device::ComputeDevice> dev = device::createCpuDevice();
    std::unique_ptr<device::OrbDetector> orb = dev->createOrb(p);
    const cv::Ptr<cv::ORB> plain = device::makeOrb(p);
    const cv::Ptr<cv::FastFeatureDetector> fast = cv::FastFeatureDetector::create(20, true);

    // Each frame's pyramid and FAST corners, made once for the parts that read them.
    std::vector<Pyramid> pyramids(greys.size());
    std::vector<std::vector<std::vector<cv::KeyPoint>>> corners(greys.size());
    for (std::size_t i = 0; i < greys.size(); ++i) {
        buildPyramid(greys[i], p, pyramids[i]);
        for (const cv::Mat& level : pyramids[i].inner) {
            corners[i].emplace_back();
            fast->detect(level, corners[i].back());
        }
    }
    // Outputs kept per level, so that no part allocates as it runs.
    Pyramid scratch;
    std::vector<cv::Mat> out(static_cast<std::size_t>(p.nLevels));
    const std::vector<Part> parts = {
        {"ORB, as the device calls it", [&](const cv::Mat& g, std::size_t) { orb->detect(*dev->upload(g)); }},
        {"ORB, detectAndCompute alone",
         [&](const cv::Mat& g, std::size_t) {
             std::vector<cv::KeyPoint> k;
             cv::Mat d;
             plain->detectAndCompute(g, cv::noArray(), k, d);
         }},
        {"ORB, detect only",
         [&](const cv::Mat& g, std::size_t) {
             std::vector<cv::KeyPoint> k;
             plain->detect(g, k);
         }},
        {"pyramid: scaling + borders", [&](const cv::Mat& g, std::size_t) { buildPyramid(g, p, scratch); }},
        {"pyramid: scaling alone",
         [&](const cv::Mat&, std::size_t i) {
             const Pyramid& pyr = pyramids[i];
             for (std::size_t l = 1; l < pyr.inner.size(); ++l)
                 cv::resize(pyr.inner[l - 1], out[l], pyr.inner[l].size(), 0, 0, cv::INTER_LINEAR_EXACT);
         }},
        {"FAST 9/16 on every level",
         [&](const cv::Mat&, std::size_t i) {
             std::vector<cv::KeyPoint> k;
             for (const cv::Mat& level : pyramids[i].inner) fast->detect(level, k);
         }},
        {"retainBest on every level",
         [&](const cv::Mat&, std::size_t i) {
             for (const std::vector<cv::KeyPoint>& c : corners[i]) {
                 std::vector<cv::KeyPoint> k = c;
                 cv::KeyPointsFilter::retainBest(k, 2 * p.nFeatures / p.nLevels);
             }
         }},
        // ORB blurs each level inside its border, reading the border.
        {"Gaussian 7x7 on every level",
         [&](const cv::Mat&, std::size_t i) {
             for (std::size_t l = 0; l < out.size(); ++l)
                 cv::GaussianBlur(pyramids[i].inner[l], out[l], cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
         }},
    };
    std::printf("%s: %dx%d working frames, %zu frames, best of %d rounds, processor ms a frame\n", argv[1],
                greys[0].cols, greys[0].rows, greys.size(), rounds);
    timeParts(parts, greys, rounds, only);
    return 0;
}
