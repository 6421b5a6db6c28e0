#pragma once
#include <memory>

#include <opencv2/core/ocl.hpp>

#include "device/compute_device.hpp"

namespace device::opencl {

// The compute layer on one OpenCL device, through OpenCV's transparent API
// (cv::UMat). Null when no context can be made on the device.
std::unique_ptr<ComputeDevice> createOpenClDevice(const cv::ocl::Device& d);

}  // namespace device::opencl
