// Choosing a backend. This build has the CPU backend only; a CUDA backend
// would register here, and the stages would not change.
#include "device/compute_device.hpp"

namespace device {

bool parseDeviceKind(const std::string& text, DeviceKind& kind) {
    if (text == "auto") kind = DeviceKind::Auto;
    else if (text == "cpu") kind = DeviceKind::Cpu;
    else if (text == "cuda") kind = DeviceKind::Cuda;
    else return false;
    return true;
}

int usableDeviceCount(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Cuda: return 0;  // no CUDA backend in this build
    case DeviceKind::Cpu:
    case DeviceKind::Auto: return 1;
    }
    return 0;
}

std::unique_ptr<ComputeDevice> createDevice(DeviceKind kind) {
    if (usableDeviceCount(kind) < 1) return nullptr;
    return createCpuDevice();
}

}  // namespace device
