#include "app/cli.hpp"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace shotscene {
namespace {

constexpr int kUsageError = -1;
constexpr long kMaxThreads = 1024;

const char* programName(int argc, char** argv) { return argc > 0 ? argv[0] : "shotscene"; }

void printUsage(std::ostream& out, const char* program) {
    out << " Example of execution:\n" << program << " [VideoFile]\n" << std::endl;
}

void printHelp(std::ostream& out, const char* program) {
    printUsage(out, program);
    out << "Splits a video into shots (cuts and gradual transitions) and groups the\n"
           "shots into scenes. Next to the video, named after it (clip.mp4 -> clip):\n"
           "  clip_shots.txt    one line per shot: first last key1 key2 key3\n"
           "  clip_shots.srt    subtitles showing the shot numbers\n"
           "  clip_scenes.txt   one line per scene: first last and five keyframes\n"
           "  clip_scenes.srt   subtitles showing the scene numbers\n"
           "Frames are numbered from 1.\n"
           "\n"
           "Options:\n"
           "  --device auto|cpu|cuda  where frame descriptors are computed (default auto)\n"
           "  --threads N             threads for the analysis (default: one per core);\n"
           "                          the results are the same for every N\n"
           "  --timings               print each stage's wall time to standard error\n"
           "  -h, --help              show this help\n"
           "  --version               show the version\n"
           "\n"
           "Exit status: 0 when every output was written, 1 when a stage failed,\n"
           "255 (-1) for a wrong command line.\n";
}

}  // namespace

CliAction parseCommandLine(int argc, char** argv, CliOptions& options, int& exitStatus,
                           std::ostream& out, std::ostream& err) {
    const char* program = programName(argc, argv);
    std::vector<std::string> positional;
    bool optionsEnded = false;
    auto usageError = [&](const std::string& message) {
        if (!message.empty()) err << "shotscene: " << message << std::endl;
        printUsage(out, program);
        exitStatus = kUsageError;
        return CliAction::Exit;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            printHelp(out, program);
            exitStatus = 0;
            return CliAction::Exit;
        } else if (arg == "--version") {
            out << "shotscene " << SHOTSCENE_VERSION << std::endl;
            exitStatus = 0;
            return CliAction::Exit;
        } else if (arg == "--device" || arg.rfind("--device=", 0) == 0) {
            std::string value;
            if (arg == "--device") {
                if (i + 1 >= argc) return usageError("--device needs a value: auto, cpu or cuda");
                value = argv[++i];
            } else {
                value = arg.substr(9);
            }
            if (!device::parseDeviceKind(value, options.device))
                return usageError("unknown device '" + value + "' (use auto, cpu or cuda)");
        } else if (arg == "--timings") {
            options.timings = true;
        } else if (arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
            std::string value;
            if (arg == "--threads") {
                if (i + 1 >= argc) return usageError("--threads needs a number");
                value = argv[++i];
            } else {
                value = arg.substr(10);
            }
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 1 || n > kMaxThreads)
                return usageError("--threads needs a number from 1 to " + std::to_string(kMaxThreads));
            options.threads = static_cast<int>(n);
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (positional.size() != 1) return usageError("");
    options.videoPath = positional.front();
    return CliAction::Run;
}

}  // namespace shotscene
