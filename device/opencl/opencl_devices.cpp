/*
 * Walks every OpenCL platform, keeps the devices that can build kernels from source, and ranks
 * them so that a caller taking the front element gets a graphics processor whenever one is listed.
 */
#include "device/opencl/opencl_devices.hpp"

#include <algorithm>

namespace device::opencl {
namespace {

// Sorting rank: lower comes first.
int preference(const cv::ocl::Device& d) {
    if (isGraphicsProcessor(d)) return 0;
    if ((d.type() & cv::ocl::Device::TYPE_ACCELERATOR) != 0) return 1;
    return 2;
}

}  // namespace

bool isGraphicsProcessor(const cv::ocl::Device& d) {
    return (d.type() & cv::ocl::Device::TYPE_GPU) != 0;
}

std::vector<cv::ocl::Device> listDevices() {
    std::vector<cv::ocl::Device> devices;
    if (!cv::ocl::haveOpenCL()) return devices;
    std::vector<cv::ocl::PlatformInfo> platforms;
    cv::ocl::getPlatfomsInfo(platforms);  // sic: OpenCV's spelling
    for (const cv::ocl::PlatformInfo& platform : platforms) {
        for (int i = 0; i < platform.deviceNumber(); ++i) {
            cv::ocl::Device d;
            platform.getDevice(d, i);
            // The matching kernel is compiled from source at run time, so a device without a
            // compiler could not run it.
            if (!d.empty() && d.available() && d.compilerAvailable()) devices.push_back(d);
        }
    }
    // Stability keeps platform order within a rank: ranks 2, 0, 2, 0 come out as the second,
    // fourth, first, third device.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const cv::ocl::Device& a, const cv::ocl::Device& b) {
                         return preference(a) < preference(b);
                     });
    return devices;
}

}  // namespace device::opencl
