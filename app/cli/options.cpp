#include "app/cli/options.hpp"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/safety/exit_status.hpp"
#include "common/command_line.hpp"

namespace shotscene {
namespace {

constexpr long kMaxThreads = 1024;
constexpr long kMaxImageWidth = 16384;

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
           "  --edl                   also write clip.edl: the shots as a CMX 3600 edit\n"
           "                          decision list (cuts and dissolves)\n"
           "  --otio                  also write clip.otio: the shots as an OpenTimelineIO\n"
           "                          timeline, scenes as markers\n"
           "  --save-images[=DIR]     also save each shot's three keyframes as pictures\n"
           "                          (clip-shot-0007-2-000431.jpg: shot, keyframe, frame)\n"
           "                          into DIR, by default where the other outputs go;\n"
           "                          --save-images=scenes saves each scene's keyframes\n"
           "                          (give the option twice for scenes into a folder)\n"
           "  --image-format jpg|png|webp\n"
           "                          picture format of --save-images (default jpg)\n"
           "  --image-width N         scale the pictures to N pixels wide (default: the\n"
           "                          video's display width)\n"
           "  --split-video[=DIR]     also cut the video into one file per shot with the\n"
           "                          ffmpeg program (clip-shot-0007.mp4), re-encoded so\n"
           "                          that each holds exactly the shot's frames, into DIR\n"
           "                          or where the other outputs go\n"
           "  --split-by shots|scenes one file per shot (default) or per scene\n"
           "  --copy                  stream copy instead: fast, but a file can only start\n"
           "                          at a key frame, at or before the shot's first frame\n"
           "  --stats [FILE]          also write one row per frame to FILE (default\n"
           "                          clip_stats.csv): similarity, moving average, and\n"
           "                          what was decided there and why; FILE is taken\n"
           "                          when it does not start with '-' and is not the\n"
           "                          last argument (or give --stats=FILE)\n"
           "  --quiet                 no progress bar (it is only shown on a terminal)\n"
           "  --device cpu|auto|opencl|cuda\n"
           "                          where frame descriptors are computed (default cpu,\n"
           "                          the same lists on every machine; auto: an OpenCL\n"
           "                          graphics processor if there is one, else the CPU)\n"
           "  --method similarity|extended\n"
           "                          how shot boundaries are found (default similarity:\n"
           "                          cuts and verified gradual transitions from frame\n"
           "                          similarity; extended adds evidence for cuts in\n"
           "                          quick succession,\n"
           "                          wipes, slides, long and plain-field fades, and\n"
           "                          rejects camera flashes)\n"
           "  --threads N             threads for the decoder and the workers together\n"
           "                          (default: the cores this process may use); 1 runs\n"
           "                          everything in sequence; the results are the same\n"
           "                          for every N\n"
           "  --timings               print each stage's wall time, the processor time\n"
           "                          and the peak memory to standard error\n"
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
    bool imageOptionGiven = false;
    bool splitOptionGiven = false;
    auto usageError = [&](const std::string& message) {
        if (!message.empty()) err << "shotscene: " << message << std::endl;
        printUsage(out, program);
        exitStatus = kExitUsageError;
        return CliAction::Exit;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        bool missing = false;
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            printHelp(out, program);
            exitStatus = kExitDone;
            return CliAction::Exit;
        } else if (arg == "--version") {
            out << "shotscene " << SHOTSCENE_VERSION << std::endl;
            exitStatus = kExitDone;
            return CliAction::Exit;
        } else if (takeValue(arg, "--device", nullptr, argc, argv, i, value, missing)) {
            if (missing) return usageError("--device needs a value: auto, cpu, cuda or opencl");
            if (!device::parseDeviceKind(value, options.device))
                return usageError("unknown device '" + value + "' (use auto, cpu, cuda or opencl)");
        } else if (takeValue(arg, "--method", nullptr, argc, argv, i, value, missing)) {
            if (missing) return usageError("--method needs a value: similarity or extended");
            if (value == "similarity")
                options.method = shots::Method::Similarity;
            else if (value == "extended")
                options.method = shots::Method::Extended;
            else
                return usageError("unknown method '" + value + "' (use similarity or extended)");
        } else if (takeValue(arg, "--threads", nullptr, argc, argv, i, value, missing)) {
            char* end = nullptr;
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
        } else if (arg == "--save-images") {
            options.saveImages = true;
        } else if (arg.rfind("--save-images=", 0) == 0) {
            options.saveImages = true;
            value = arg.substr(std::string("--save-images=").size());
            if (value.empty()) return usageError("--save-images= needs a folder, shots or scenes");
            if (value == "scenes" || value == "shots")
                options.imagesOfScenes = value == "scenes";
            else
                options.imagesDir = value;
        } else if (takeValue(arg, "--image-format", nullptr, argc, argv, i, value, missing)) {
            if (value == "jpeg") value = "jpg";
            if (missing || (value != "jpg" && value != "png" && value != "webp"))
                return usageError("--image-format needs jpg, png or webp");
            options.imageFormat = value;
            imageOptionGiven = true;
        } else if (takeValue(arg, "--image-width", nullptr, argc, argv, i, value, missing)) {
            char* end = nullptr;
            const long n = missing ? 0 : std::strtol(value.c_str(), &end, 10);
            if (missing || value.empty() || *end != '\0' || n < 1 || n > kMaxImageWidth)
                return usageError("--image-width needs a number from 1 to " +
                                  std::to_string(kMaxImageWidth));
            options.imageWidth = static_cast<int>(n);
            imageOptionGiven = true;
        } else if (arg == "--split-video") {
            options.splitVideo = true;
        } else if (arg.rfind("--split-video=", 0) == 0) {
            options.splitVideo = true;
            options.splitDir = arg.substr(std::string("--split-video=").size());
            if (options.splitDir.empty()) return usageError("--split-video= needs a folder");
        } else if (takeValue(arg, "--split-by", nullptr, argc, argv, i, value, missing)) {
            if (missing || (value != "shots" && value != "scenes"))
                return usageError("--split-by needs shots or scenes");
            options.splitScenes = value == "scenes";
            splitOptionGiven = true;
        } else if (arg == "--copy") {
            options.splitCopy = true;
            splitOptionGiven = true;
        } else if (arg == "--edl") {
            options.edl = true;
        } else if (arg == "--otio") {
            options.otio = true;
        } else if (arg == "--stats") {
            // The file is optional: the next argument is taken for it unless
            // it is an option or the last argument (the video).
            options.stats = true;
            if (i + 2 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0')
                options.statsPath = argv[++i];
        } else if (arg.rfind("--stats=", 0) == 0) {
            options.stats = true;
            options.statsPath = arg.substr(8);
            if (options.statsPath.empty()) return usageError("--stats= needs a file name");
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (splitOptionGiven && !options.splitVideo)
        return usageError("--split-by and --copy go with --split-video");
    if (imageOptionGiven && !options.saveImages)
        return usageError("--image-format and --image-width go with --save-images");
    if (positional.empty()) return usageError("no video given");
    if (positional.size() > 1)
        return usageError("only one video per run (" + std::to_string(positional.size()) +
                          " were given)");
    options.videoPath = positional.front();
    return CliAction::Run;
}

}  // namespace shotscene
