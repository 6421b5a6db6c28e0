// Choosing a backend. This build has the CPU backend and the OpenCL backend;
// a CUDA backend would register here, and the stages would not change.
#include "device/compute_device.hpp"
#include "device/opencl/opencl_devices.hpp"
#include "device/opencl/opencl_device.hpp"

namespace device {

// Translates device kinds to and from names through one table, kDeviceKinds, and turns a kind into
// a device. Asking for Cuda or OpenCL can yield null, while Auto falls back to the CPU backend.
// Counting and creating each call listDevices themselves, so neither needs the other to run first.
bool parseDeviceKind(const std::string& text, DeviceKind& kind) {
    for (const DeviceKindName& row : kDeviceKinds)
        if (text == row.name) {
            kind = row.kind;
            return true;
        }
    // No row matched exactly, so kind keeps the caller's value.
    return false;
}

const char* deviceKindName(DeviceKind kind) {
    for (const DeviceKindName& row : kDeviceKinds)
        if (row.kind == kind) return row.name;
    return "";
}

std::vector<std::string> deviceKindNames() {
    std::vector<std::string> names;
    for (const DeviceKindName& row : kDeviceKinds) names.emplace_back(row.name);
    return names;
}

int usableDeviceCount(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Cuda: return 0;  // no CUDA backend in this build
    case DeviceKind::OpenCL: return static_cast<int>(opencl::listDevices().size());
    case DeviceKind::Cpu:
    // Auto counts one whatever is installed, because createDevice can fall back to the CPU for it.
    case DeviceKind::Auto: return 1;
    }
    return 0;
}

std::unique_ptr<ComputeDevice> createDevice(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Cuda: return nullptr;
    case DeviceKind::Cpu: return createCpuDevice();
    case DeviceKind::OpenCL: {
        const std::vector<cv::ocl::Device> devices = opencl::listDevices();
        return devices.empty() ? nullptr : opencl::createOpenClDevice(devices.front());
    }
    case DeviceKind::Auto: {
        const std::vector<cv::ocl::Device> devices = opencl::listDevices();
        // Graphics processors are listed first, so testing the front device is enough: if it is an
        // OpenCL CPU, there is none and the CPU backend is used.
        if (!devices.empty() && opencl::isGraphicsProcessor(devices.front())) {
            if (std::unique_ptr<ComputeDevice> gpu = opencl::createOpenClDevice(devices.front()))
                return gpu;
        }
        return createCpuDevice();
    }
    }
    return nullptr;
}

std::string missingDeviceMessage(DeviceKind kind) {
    return kind == DeviceKind::OpenCL ? "No OpenCL device identified" : "No CUDA device identified";
}

}  // namespace device
