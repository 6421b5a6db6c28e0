#pragma once
// Brute-force k = 2 Hamming matching as an OpenCL kernel.
#include <opencv2/core.hpp>

#include "device/compute_device.hpp"

namespace device::opencl {

// For every row of `query` (8-bit descriptors, one per row), the nearest and
// second-nearest rows of `train` by Hamming distance, on the OpenCL device
// bound to the calling thread. Only the lists come back to the host. The
// search visits train rows in order and replaces a candidate only on a
// strictly smaller distance, as the CPU backend's matcher does, so both give
// the same lists, indices included. Both sides must be non-empty.
MatchLists hammingKnn2(const cv::UMat& query, const cv::UMat& train);

}  // namespace device::opencl
