#pragma once
// The compute layer: the image and feature operations that the shot stage runs
// per frame, behind one small interface so that a device backend (a GPU) can
// stand beside the CPU backend without the stages changing. The CPU backend
// is always present and counts as one device.
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace device {

// A matrix held by a compute device (an image, a keypoint or descriptor set).
// Device matrices are immutable once made, so sharing one is as good as a
// deep copy of it.
class DeviceMat {
public:
    virtual ~DeviceMat() = default;
    virtual int rows() const = 0;
    virtual int cols() const = 0;
    bool empty() const { return rows() == 0 || cols() == 0; }
};
using DeviceMatPtr = std::shared_ptr<const DeviceMat>;

// ORB output: the keypoint set (its size is the keypoint count) and the
// descriptor set, one row per keypoint. Either may be null when the frame has
// no keypoint.
struct OrbFeatures {
    int keypointCount = 0;
    DeviceMatPtr keypoints;
    DeviceMatPtr descriptors;
};

// The detector's construction arguments.
struct OrbParams {
    int nFeatures = 400;
    float scaleFactor = 1.2f;
    int nLevels = 8;
    int edgeThreshold = 31;
    int firstLevel = 0;
    int wtaK = 2;
    int scoreType = 0;  // 0 = Harris score
    int patchSize = 31;
};

// Whether ORB with these parameters can find any keypoint in an image of this
// size. Keypoints keep edgeThreshold pixels away from every border of the
// full-size level, and the smaller levels only shrink the image, so an image
// no larger than twice the border in either direction has none. Backends
// answer such images without running ORB: OpenCV's ORB cannot even build its
// pyramid for an image one pixel wide or high.
bool orbCanFindKeypoints(cv::Size size, const OrbParams& params);

class OrbDetector {
public:
    virtual ~OrbDetector() = default;
    // Keypoints and descriptors of an 8-bit one-channel image, no mask.
    virtual OrbFeatures detect(const DeviceMat& grey) = 0;
};

// k-nearest-neighbour lists, one per query descriptor, nearest first, each
// with up to two entries (fewer when the train side has fewer descriptors).
using MatchLists = std::vector<std::vector<cv::DMatch>>;

class HammingMatcher {
public:
    virtual ~HammingMatcher() = default;
    // Brute-force Hamming matching with k = 2. An empty or missing side gives
    // no lists.
    virtual MatchLists knnMatch2(const DeviceMat* query, const DeviceMat* train) = 0;
};

class ComputeDevice {
public:
    virtual ~ComputeDevice() = default;
    virtual std::string name() const = 0;
    // Whether several threads may use the device at once (each with its own
    // detector); a device that says no is used from one thread only.
    virtual bool concurrentUse() const { return true; }
    // Whether its matrices are host images (download costs nothing).
    virtual bool onHost() const { return false; }

    virtual DeviceMatPtr upload(const cv::Mat& host) = 0;
    virtual cv::Mat download(const DeviceMat& mat) = 0;
    // Scales by fx, fy with bilinear interpolation (destination size (0, 0)).
    virtual DeviceMatPtr resize(const DeviceMat& src, double fx, double fy) = 0;
    // Colour conversion with an OpenCV conversion code (cv::COLOR_*).
    virtual DeviceMatPtr convertColor(const DeviceMat& src, int code) = 0;

    // Detectors and matchers are made once and reused; one per thread.
    virtual std::unique_ptr<OrbDetector> createOrb(const OrbParams& params) = 0;
    virtual std::unique_ptr<HammingMatcher> createMatcher() = 0;
};

enum class DeviceKind { Auto, Cpu, Cuda, OpenCL };

// The devices by name, in one table: the option, its messages, the run's
// messages and the Python module read it. In the order the help lists
// them, the default first.
struct DeviceKindName {
    DeviceKind kind;
    const char* name;  // as --device takes it
};
inline constexpr DeviceKindName kDeviceKinds[] = {
    {DeviceKind::Cpu, "cpu"},
    {DeviceKind::Auto, "auto"},
    {DeviceKind::OpenCL, "opencl"},
    {DeviceKind::Cuda, "cuda"},
};

// Parses a name of kDeviceKinds; false for anything else.
bool parseDeviceKind(const std::string& text, DeviceKind& kind);
// The name of a kind ("" for one the table lacks).
const char* deviceKindName(DeviceKind kind);
// Every name, in the table's order.
std::vector<std::string> deviceKindNames();

// Number of usable devices of a kind. The CPU counts as one; CUDA counts 0 in a
// build without a CUDA backend; OpenCL counts the devices of every OpenCL
// platform installed (0 when no OpenCL runtime is). Auto counts what
// createDevice(Auto) would use.
int usableDeviceCount(DeviceKind kind);

// The device of the given kind, or null when there is none. OpenCL takes a
// graphics processor when there is one, else any other OpenCL device (such
// as an OpenCL implementation running on the CPU). Auto takes an OpenCL
// graphics processor when there is one and the CPU backend otherwise: an
// OpenCL device on the CPU is slower than the CPU backend, so it is used only
// when asked for.
std::unique_ptr<ComputeDevice> createDevice(DeviceKind kind);

// The console line for a kind that has no usable device.
std::string missingDeviceMessage(DeviceKind kind);

// Host matrix to device matrix and back for the CPU backend, exposed so that
// tests can build descriptor sets directly.
std::unique_ptr<ComputeDevice> createCpuDevice();

}  // namespace device
