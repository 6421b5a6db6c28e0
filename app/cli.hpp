#pragma once
#include <iosfwd>
#include <string>

#include "device/compute_device.hpp"

namespace shotscene {

struct CliOptions {
    std::string videoPath;
    device::DeviceKind device = device::DeviceKind::Auto;
    int threads = 0;  // 0: one per core
    bool timings = false;  // print each stage's wall time to standard error
};

enum class CliAction { Run, Exit };

// Parses the command line. On Exit, `exitStatus` is what the process returns
// (0 after --help or --version, -1 after a usage error) and everything the
// user needs has been printed.
CliAction parseCommandLine(int argc, char** argv, CliOptions& options, int& exitStatus,
                           std::ostream& out, std::ostream& err);

}  // namespace shotscene
