#pragma once
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

#include "device/compute_device.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

struct CliOptions {
    std::string videoPath;
    device::DeviceKind device = device::DeviceKind::Cpu;
    int threads = 0;  // 0: one per core
    shots::Method method = shots::Method::Similarity;  // --method
    // --scene-method; when not given, sequential with --method extended
    scenes::SceneMethod sceneMethod = scenes::SceneMethod::Voting;
    bool timings = false;  // print each stage's wall time to standard error
    bool quiet = false;    // no progress bar, even on a terminal
    std::string outputDir; // where the outputs go; empty: next to the video
    // The options given of the outputs whose option takes no value
    // (--json, --csv, --report, --edl, --otio): each turns on the rows of
    // the output table (common/output_names.hpp) that name it.
    std::set<std::string, std::less<>> outputOptions;
    // Stills of the keyframes: of every shot, or with imagesOfScenes of every
    // scene, into imagesDir (empty: where the other outputs go).
    bool saveImages = false;
    bool imagesOfScenes = false;
    std::string imagesDir;
    std::string imageFormat = "jpg";  // jpg, png or webp
    int imageWidth = 0;               // 0: the video's display width
    // One video file per shot (or per scene) into splitDir (empty: where
    // the other outputs go), re-encoded frame-exact or, with splitCopy,
    // stream-copied.
    bool splitVideo = false;
    bool splitScenes = false;
    bool splitCopy = false;
    std::string splitDir;
    bool stats = false;    // also the per-frame statistics
    std::string statsPath; // where they go; empty: <base>_stats.csv
};

enum class CliAction { Run, Exit };

// Parses the command line. On Exit, `exitStatus` is what the process returns
// (0 after --help or --version, -1 after a usage error) and everything the
// user needs has been printed.
// Reads the options of the table in common/tool_options.hpp, each applied by
// its handler; the help is printed from the same table.
CliAction parseCommandLine(int argc, char** argv, CliOptions& options, int& exitStatus,
                           std::ostream& out, std::ostream& err);

// Whether every option of the table has its handler (for the table's test):
// its own, or, for an output's option that takes no value, the one that
// puts it in CliOptions::outputOptions.
bool everyOptionHandled();

// Whether `name` is the option of an output that takes no value (--json):
// given, it is put in CliOptions::outputOptions.
bool isOutputOption(std::string_view name);

}  // namespace shotscene
