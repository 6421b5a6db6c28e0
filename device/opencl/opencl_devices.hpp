#pragma once
// Finding OpenCL devices. OpenCV loads the OpenCL runtime the first time it
// is asked; where none is installed, or no platform is registered with it,
// there are simply no devices.
#include <vector>

#include <opencv2/core/ocl.hpp>

namespace device::opencl {

// Every available device of every platform: graphics processors first, then
// accelerators, then the rest (OpenCL on the CPU), each group in platform
// order.
std::vector<cv::ocl::Device> listDevices();

bool isGraphicsProcessor(const cv::ocl::Device& d);

}  // namespace device::opencl
