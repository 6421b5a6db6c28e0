// OpenCL backend of the compute layer. Images and descriptor sets live in
// cv::UMat buffers of the device's context; resize and colour conversion run
// as OpenCV's OpenCL kernels, matching as this backend's own kernel. Only the
// HSV image (for the histogram) and the match lists come back to the host.
//
// OpenCV's ORB takes a UMat but builds its image pyramid, finds FAST corners
// and blurs on the host; it runs the Harris responses, the orientations and
// the descriptors as OpenCL kernels and leaves the descriptors on the device.
#include "device/opencl/opencl_device.hpp"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "device/opencl/hamming_knn.hpp"
#include "device/orb_support.hpp"

namespace device::opencl {
namespace {

class DeviceUMat final : public DeviceMat {
public:
    explicit DeviceUMat(cv::UMat m) : mat(std::move(m)) {}
    int rows() const override { return mat.rows; }
    int cols() const override { return mat.cols; }
    cv::UMat mat;
};

const cv::UMat& onDevice(const DeviceMat& m) { return static_cast<const DeviceUMat&>(m).mat; }

// OpenCV issues OpenCL work on the queue of the execution context bound to
// the calling thread, and decides per thread whether UMat operations run as
// OpenCL kernels at all. Each call below binds the device's context to the
// calling thread (a queue of its own on first use) and finishes the queue
// before it returns, so every call is complete when it returns.
class ThreadBinding {
public:
    explicit ThreadBinding(const cv::ocl::OpenCLExecutionContext& execution) {
        cv::ocl::OpenCLExecutionContext& current =
            cv::ocl::OpenCLExecutionContext::getCurrentRef();
        if (current.empty() || current.getContext().ptr() != execution.getContext().ptr())
            execution.cloneWithNewQueue().bind();
        cv::ocl::setUseOpenCL(true);
    }
    ~ThreadBinding() {
        try {
            cv::ocl::finish();
        } catch (...) {
            // A failed finish leaves nothing to undo; the next call on the
            // queue reports the device's error.
        }
    }
    ThreadBinding(const ThreadBinding&) = delete;
    ThreadBinding& operator=(const ThreadBinding&) = delete;
};

class OpenClOrb final : public OrbDetector {
public:
    OpenClOrb(const cv::ocl::OpenCLExecutionContext& execution, const OrbParams& p)
        : execution_(execution),
          params_(p),
          orb_(makeOrb(p)) {}

    OrbFeatures detect(const DeviceMat& grey) override {
        ThreadBinding bound(execution_);
        std::vector<cv::KeyPoint> keypoints;
        cv::UMat descriptors;
        const cv::UMat& image = onDevice(grey);
        if (orbCanFindKeypoints(image.size(), params_))
            orb_->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        OrbFeatures out;
        out.keypointCount = static_cast<int>(keypoints.size());
        cv::UMat keypointSet;
        keypointLayout(keypoints).copyTo(keypointSet);
        out.keypoints = std::make_shared<DeviceUMat>(keypointSet);
        out.descriptors = std::make_shared<DeviceUMat>(descriptors);
        return out;
    }

private:
    const cv::ocl::OpenCLExecutionContext execution_;  // a shared handle
    OrbParams params_;
    cv::Ptr<cv::ORB> orb_;
};

class OpenClMatcher final : public HammingMatcher {
public:
    explicit OpenClMatcher(const cv::ocl::OpenCLExecutionContext& execution)
        : execution_(execution) {}

    MatchLists knnMatch2(const DeviceMat* query, const DeviceMat* train) override {
        if (query == nullptr || train == nullptr || query->empty() || train->empty()) return {};
        ThreadBinding bound(execution_);
        return hammingKnn2(onDevice(*query), onDevice(*train));
    }

private:
    const cv::ocl::OpenCLExecutionContext execution_;  // a shared handle
};

class OpenClDevice final : public ComputeDevice {
public:
    explicit OpenClDevice(cv::ocl::OpenCLExecutionContext execution)
        : execution_(std::move(execution)) {}

    std::string name() const override { return "opencl"; }

    // Measured with OpenCV 4.6 (TBB) on PoCL: while several threads run
    // OpenCV's parallel loops, a thread's OpenCL switch sometimes reads off
    // even right after it was set, so that UMat results land in host memory
    // and OpenCV's kernels quietly give way to its CPU code. One thread keeps
    // every step on the device.
    bool concurrentUse() const override { return false; }

    DeviceMatPtr upload(const cv::Mat& host) override {
        ThreadBinding bound(execution_);
        cv::UMat m;
        host.copyTo(m);
        return std::make_shared<DeviceUMat>(m);
    }

    cv::Mat download(const DeviceMat& m) override {
        ThreadBinding bound(execution_);
        cv::Mat host;
        onDevice(m).copyTo(host);
        return host;
    }

    DeviceMatPtr resize(const DeviceMat& src, double fx, double fy) override {
        ThreadBinding bound(execution_);
        cv::UMat out;
        cv::resize(onDevice(src), out, cv::Size(0, 0), fx, fy, cv::INTER_LINEAR);
        return std::make_shared<DeviceUMat>(out);
    }

    DeviceMatPtr convertColor(const DeviceMat& src, int code) override {
        ThreadBinding bound(execution_);
        cv::UMat out;
        cv::cvtColor(onDevice(src), out, code);
        return std::make_shared<DeviceUMat>(out);
    }

    std::unique_ptr<OrbDetector> createOrb(const OrbParams& p) override {
        return std::make_unique<OpenClOrb>(execution_, p);
    }
    std::unique_ptr<HammingMatcher> createMatcher() override {
        return std::make_unique<OpenClMatcher>(execution_);
    }

private:
    cv::ocl::OpenCLExecutionContext execution_;
};

}  // namespace

std::unique_ptr<ComputeDevice> createOpenClDevice(const cv::ocl::Device& d) {
    try {
        cv::ocl::Context context = cv::ocl::Context::fromDevice(d);
        if (context.empty() || context.ndevices() == 0) return nullptr;
        // The context's own device object: OpenCV checks the device against
        // the context by identity.
        return std::make_unique<OpenClDevice>(
            cv::ocl::OpenCLExecutionContext::create(context, context.device(0)));
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

}  // namespace device::opencl
