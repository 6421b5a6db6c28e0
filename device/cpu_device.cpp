// CPU backend of the compute layer, on OpenCV's host implementations.
#include <climits>
#include <cstdint>
#include <cstring>

#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "device/compute_device.hpp"
#include "device/orb_support.hpp"

namespace device {
namespace {

class HostMat final : public DeviceMat {
public:
    explicit HostMat(cv::Mat m) : mat(std::move(m)) {}
    int rows() const override { return mat.rows; }
    int cols() const override { return mat.cols; }
    cv::Mat mat;
};

const cv::Mat& host(const DeviceMat& m) { return static_cast<const HostMat&>(m).mat; }

class CpuOrb final : public OrbDetector {
public:
    explicit CpuOrb(const OrbParams& p)
        : params_(p),
          orb_(makeOrb(p)) {}

    OrbFeatures detect(const DeviceMat& grey) override {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        const cv::Mat& image = host(grey);
        // OpenCV's ORB builds its pyramid in a UMat even for host images, which
        // loads and starts whatever OpenCL driver is installed (a CPU driver
        // costs a few tenths of a second and 60 MB per run, for nothing). The
        // switch is per thread, so each detecting thread sets it.
        cv::ocl::setUseOpenCL(false);
        if (orbCanFindKeypoints(image.size(), params_))
            orb_->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        OrbFeatures out;
        out.keypointCount = static_cast<int>(keypoints.size());
        out.keypoints = std::make_shared<HostMat>(keypointLayout(keypoints));
        out.descriptors = std::make_shared<HostMat>(descriptors);
        return out;
    }

private:
    OrbParams params_;
    cv::Ptr<cv::ORB> orb_;
};

// Brute-force k = 2 Hamming matching. OpenCV's matcher spreads each call over
// its thread pool, which serialises when several threads match at once; this
// one runs on the calling thread and is fast enough there. It gives the same
// two nearest distances per query (ties between train descriptors may name
// another index, which no caller reads).
class CpuMatcher final : public HammingMatcher {
public:
    MatchLists knnMatch2(const DeviceMat* query, const DeviceMat* train) override {
        MatchLists lists;
        if (query == nullptr || train == nullptr || query->empty() || train->empty()) return lists;
        const cv::Mat& q = host(*query);
        const cv::Mat& t = host(*train);
        CV_Assert(q.type() == CV_8UC1 && t.type() == CV_8UC1 && q.cols == t.cols);
        lists.resize(static_cast<std::size_t>(q.rows));
        for (int i = 0; i < q.rows; ++i) {
            int best = -1, second = -1;
            int bestDistance = INT_MAX, secondDistance = INT_MAX;
            const std::uint8_t* a = q.ptr<std::uint8_t>(i);
            for (int j = 0; j < t.rows; ++j) {
                const int d = hamming(a, t.ptr<std::uint8_t>(j), q.cols);
                if (d < bestDistance) {
                    second = best;
                    secondDistance = bestDistance;
                    best = j;
                    bestDistance = d;
                } else if (d < secondDistance) {
                    second = j;
                    secondDistance = d;
                }
            }
            std::vector<cv::DMatch>& list = lists[static_cast<std::size_t>(i)];
            list.emplace_back(i, best, 0, static_cast<float>(bestDistance));
            if (second >= 0) list.emplace_back(i, second, 0, static_cast<float>(secondDistance));
        }
        return lists;
    }

private:
    static int hamming(const std::uint8_t* a, const std::uint8_t* b, int bytes) {
#if defined(__x86_64__) || defined(__i386__)
        // The popcount instruction where the processor has it; the portable
        // loop otherwise. Both count the same bits.
        static const bool hasPopcount = __builtin_cpu_supports("popcnt");
        if (hasPopcount) return hammingWithPopcount(a, b, bytes);
#endif
        return hammingPortable(a, b, bytes);
    }

#if defined(__x86_64__) || defined(__i386__)
    __attribute__((target("popcnt"))) static int hammingWithPopcount(const std::uint8_t* a,
                                                                     const std::uint8_t* b,
                                                                     int bytes) {
        return hammingPortable(a, b, bytes);
    }
#endif

    static inline __attribute__((always_inline)) int hammingPortable(const std::uint8_t* a,
                                                                     const std::uint8_t* b,
                                                                     int bytes) {
        int d = 0;
        int k = 0;
        for (; k + 8 <= bytes; k += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            d += __builtin_popcountll(x ^ y);
        }
        for (; k < bytes; ++k) d += __builtin_popcount(static_cast<unsigned>(a[k] ^ b[k]));
        return d;
    }
};

class CpuDevice final : public ComputeDevice {
public:
    std::string name() const override { return "cpu"; }

    DeviceMatPtr upload(const cv::Mat& m) override { return std::make_shared<HostMat>(m); }
    cv::Mat download(const DeviceMat& m) override { return host(m); }

    DeviceMatPtr resize(const DeviceMat& src, double fx, double fy) override {
        cv::Mat out;
        cv::resize(host(src), out, cv::Size(0, 0), fx, fy, cv::INTER_LINEAR);
        return std::make_shared<HostMat>(out);
    }

    DeviceMatPtr convertColor(const DeviceMat& src, int code) override {
        cv::Mat out;
        cv::cvtColor(host(src), out, code);
        return std::make_shared<HostMat>(out);
    }

    std::unique_ptr<OrbDetector> createOrb(const OrbParams& p) override {
        return std::make_unique<CpuOrb>(p);
    }
    std::unique_ptr<HammingMatcher> createMatcher() override {
        return std::make_unique<CpuMatcher>();
    }
};

}  // namespace

std::unique_ptr<ComputeDevice> createCpuDevice() { return std::make_unique<CpuDevice>(); }

}  // namespace device
