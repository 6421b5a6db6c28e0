/*
 * Turns argv into a CliOptions and tells the caller whether to run or to exit with a given status.
 * parseCommandLine walks the arguments once, left to right: arguments that are not options are
 * collected, options with a value go through takeValue, which may move the loop index past the
 * value, and flags set their field directly. The first bad option, --help or --version ends the
 * walk at once, so later arguments are not looked at. Fields are written as they are read, so
 * after an exit the options may be partly filled.
 */
#include "app/cli.hpp"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace shotscene {
namespace {

// As a process exit status only the low eight bits survive on POSIX, so the shell sees -1 as 255,
// the number the help gives.
constexpr int kUsageError = -1;
constexpr long kMaxThreads = 1024;

// argv[0] names the program only when argc is above 0; a process can be started with an empty
// argument list, and the usage text still needs a name.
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
           "  -o, --output-dir DIR    write the outputs into DIR (which must exist)\n"
           "                          instead of next to the video\n"
           "  --json                  also write clip_analysis.json: video, shots, scenes\n"
           "  --csv                   also write clip_shots.csv and clip_scenes.csv\n"
           "  --report                also write clip_report.html: keyframe thumbnails\n"
           "                          of every scene and the similarity plot\n"
           "  --quiet                 no progress bar (it is only shown on a terminal)\n"
           "  --device auto|cpu|cuda|opencl\n"
           "                          where frame descriptors are computed (default auto:\n"
           "                          an OpenCL graphics processor if there is one, else\n"
           "                          the CPU)\n"
           "  --method specified|extended\n"
           "                          how shot boundaries are found (default specified;\n"
           "                          extended adds evidence for cuts in quick succession,\n"
           "                          wipes, slides, long and plain-field fades, and\n"
           "                          rejects camera flashes)\n"
           "  --threads N             worker threads (default: half the cores, the decoder\n"
           "                          takes the rest); 1 runs everything in sequence;\n"
           "                          the results are the same for every N\n"
           "  --timings               print each stage's wall time to standard error\n"
           "  -h, --help              show this help\n"
           "  --version               show the version\n"
           "\n"
           "Exit status: 0 when every output was written, 1 when a stage failed,\n"
           "255 (-1) for a wrong command line.\n";
}

// An option that takes a value: "--name VALUE", "--name=VALUE" or, when it
// has one, "-x VALUE". Returns false when `arg` is not this option; sets
// `missing` when the value is absent.
bool takeValue(const std::string& arg, const std::string& name, const char* shortName, int argc,
               char** argv, int& i, std::string& value, bool& missing) {
    // The next argument is taken whatever it looks like, so --device --quiet makes --quiet the
    // device name. Advancing the caller's i keeps the value from being read again as an argument
    // of its own.
    if (arg == name || (shortName != nullptr && arg == shortName)) {
        // With the option last on the line, i + 1 equals argc and there is nothing to take. The
        // result is still true, because the option was recognized, so the caller must test missing
        // before it uses value.
        missing = i + 1 >= argc;
        if (!missing) value = argv[++i];
        return true;
    }
    // For --threads=4 the prefix is 10 characters long, so the value is 4. A bare --threads= gives
    // an empty value that does not count as missing. The short name has no joined form: -o=out
    // matches neither test.
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        missing = false;
        return true;
    }
    return false;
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
        std::string value;
        bool missing = false;
        // A lone - and an empty argument count as positional, and after -- so does each later
        // argument, which lets a video name begin with a dash: -- -clip.mp4.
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
        } else if (takeValue(arg, "--device", nullptr, argc, argv, i, value, missing)) {
            if (missing) return usageError("--device needs a value: auto, cpu, cuda or opencl");
            if (!device::parseDeviceKind(value, options.device))
                return usageError("unknown device '" + value + "' (use auto, cpu, cuda or opencl)");
        } else if (takeValue(arg, "--method", nullptr, argc, argv, i, value, missing)) {
            if (missing) return usageError("--method needs a value: specified or extended");
            if (value == "specified")
                options.method = shots::Method::Specified;
            else if (value == "extended")
                options.method = shots::Method::Extended;
            else
                return usageError("unknown method '" + value + "' (use specified or extended)");
        } else if (takeValue(arg, "--threads", nullptr, argc, argv, i, value, missing)) {
            char* end = nullptr;
            // strtol leaves end at the first character it cannot use: 8x gives n = 8 with end at x
            // and is refused. When missing is set, end stays null, so the test below must check
            // missing before it reads *end. A number too big for long comes back as LONG_MAX,
            // which is above the limit.
            const long n = missing ? 0 : std::strtol(value.c_str(), &end, 10);
            if (missing || value.empty() || *end != '\0' || n < 1 || n > kMaxThreads)
                return usageError("--threads needs a number from 1 to " + std::to_string(kMaxThreads));
            options.threads = static_cast<int>(n);
        } else if (takeValue(arg, "--output-dir", "-o", argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--output-dir (-o) needs a folder");
            options.outputDir = value;
        } else if (arg == "--timings") {
            options.timings = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--report") {
            options.report = true;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    // No video and several videos end the same way: the empty message prints nothing to err, and
    // just the usage appears.
    if (positional.size() != 1) return usageError("");
    options.videoPath = positional.front();
    return CliAction::Run;
}

}  // namespace shotscene
