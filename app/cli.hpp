#pragma once
#include <iosfwd>
#include <string>

#include "device/compute_device.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

struct CliOptions {
    std::string videoPath;
    device::DeviceKind device = device::DeviceKind::Auto;
    int threads = 0;  // 0: one per core
    shots::Method method = shots::Method::Specified;  // --method
    bool timings = false;  // print each stage's wall time to standard error
    bool quiet = false;    // no progress bar, even on a terminal
    std::string outputDir; // where the outputs go; empty: next to the video
    bool json = false;     // also <base>_analysis.json
    bool csv = false;      // also <base>_shots.csv and <base>_scenes.csv
    bool report = false;   // also <base>_report.html
};

enum class CliAction { Run, Exit };

// Parses the command line. On Exit, `exitStatus` is what the process returns
// (0 after --help or --version, -1 after a usage error) and everything the
// user needs has been printed.
CliAction parseCommandLine(int argc, char** argv, CliOptions& options, int& exitStatus,
                           std::ostream& out, std::ostream& err);

}  // namespace shotscene
