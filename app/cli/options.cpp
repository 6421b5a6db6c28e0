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
// The help's first column; a longer left part puts its text on the next line.
constexpr std::size_t kHelpColumn = 26;

const char* programName(int argc, char** argv) { return argc > 0 ? argv[0] : "shotscene"; }

void printUsage(std::ostream& out, const char* program) {
    out << " Example of execution:\n" << program << " [VideoFile]\n" << std::endl;
}

// What the parse has seen beside the options themselves.
struct ParseNotes {
    bool imageOptionGiven = false;
    bool splitOptionGiven = false;
};

// How an option takes its value.
enum class Takes {
    Nothing,     // --json
    Value,       // --threads N, --threads=N
    AttachedOnly,// --save-images or --save-images=DIR
    NextIfFile,  // --stats, --stats FILE (not an option, not the last argument), --stats=FILE
};

// Sets what one option says; returns "" or what was wrong.
using ApplyOption = std::string (*)(CliOptions&, ParseNotes&, const std::string& value, bool hasValue);

struct OptionEntry {
    const char* name;
    const char* shortName;  // or null
    Takes takes;
    const char* left;       // the help's first column
    const char* help;       // lines of the help text
    ApplyOption apply;      // null: --help and --version, handled first
};

bool parseNumber(const std::string& text, long low, long high, long& n) {
    char* end = nullptr;
    n = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n >= low && n <= high;
}

// Values that name something else than a folder: a picture format given as
// --save-images=png, a split given as --split-video=scenes. Returns the hint.
std::string folderValueProblem(const std::string& option, const std::string& value) {
    for (const char* format : {"jpg", "jpeg", "png", "webp"})
        if (value == format)
            return option + "=" + value + ": '" + value + "' is a picture format: --image-format " +
                   (value == "jpeg" ? "jpg" : value) + " chooses it (for a folder of that name give " +
                   option + "=./" + value + ")";
    if (option == "--split-video" && (value == "scenes" || value == "shots"))
        return option + "=" + value + ": --split-by " + value + " chooses one file per " +
               value.substr(0, value.size() - 1) + " (for a folder of that name give " + option +
               "=./" + value + ")";
    return "";
}

const OptionEntry kOptions[] = {
    {"--output-dir", "-o", Takes::Value, "-o, --output-dir DIR",
     "write the outputs into DIR (made when missing)\ninstead of next to the video",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         if (!has || v.empty()) return "--output-dir (-o) needs a folder";
         o.outputDir = v;
         return "";
     }},
    {"--method", nullptr, Takes::Value, "--method similarity|extended",
     "how shot boundaries are found. similarity (the\n"
     "default, its files the same as ever): cuts where\n"
     "consecutive frames stop matching, fades and\n"
     "dissolves in the valleys of the smoothed\n"
     "similarity. extended: the more accurate, for a few\n"
     "per cent more time; it adds cuts in quick\n"
     "succession, wipes, slides, long and plain-field\n"
     "fades, and drops false cuts on camera flashes",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         if (!has) return "--method needs a value: similarity or extended";
         if (v == "similarity")
             o.method = shots::Method::Similarity;
         else if (v == "extended")
             o.method = shots::Method::Extended;
         else
             return "unknown method '" + v + "' (use similarity or extended)";
         return "";
     }},
    {"--json", nullptr, Takes::Nothing, "--json", "also write clip_analysis.json: video, shots, scenes",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.json = true; return ""; }},
    {"--csv", nullptr, Takes::Nothing, "--csv", "also write clip_shots.csv and clip_scenes.csv",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.csv = true; return ""; }},
    {"--report", nullptr, Takes::Nothing, "--report",
     "also write clip_report.html: the shots by scene,\n"
     "each playable from the video, and every decision",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.report = true; return ""; }},
    {"--edl", nullptr, Takes::Nothing, "--edl",
     "also write clip.edl: the shots as a CMX 3600 edit\ndecision list (cuts and dissolves)",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.edl = true; return ""; }},
    {"--otio", nullptr, Takes::Nothing, "--otio",
     "also write clip.otio: the shots as an OpenTimelineIO\ntimeline, scenes as markers",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.otio = true; return ""; }},
    {"--save-images", nullptr, Takes::AttachedOnly, "--save-images[=DIR]",
     "also save each shot's three keyframes as pictures\n"
     "(clip-shot-0007-2-000431.jpg: shot, keyframe, frame)\n"
     "into DIR (made when missing), by default where the\n"
     "other outputs go; --save-images=scenes saves each\n"
     "scene's keyframes (give the option twice for\n"
     "scenes into a folder)",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         o.saveImages = true;
         if (!has) return "";
         if (v.empty()) return "--save-images= needs a folder, shots or scenes";
         if (v == "scenes" || v == "shots") {
             o.imagesOfScenes = v == "scenes";
             return "";
         }
         const std::string problem = folderValueProblem("--save-images", v);
         if (!problem.empty()) return problem;
         o.imagesDir = v;
         return "";
     }},
    {"--image-format", nullptr, Takes::Value, "--image-format jpg|png|webp",
     "picture format of --save-images (default jpg)",
     [](CliOptions& o, ParseNotes& notes, const std::string& v, bool has) -> std::string {
         const std::string format = v == "jpeg" ? "jpg" : v;
         if (!has || (format != "jpg" && format != "png" && format != "webp"))
             return "--image-format needs jpg, png or webp";
         o.imageFormat = format;
         notes.imageOptionGiven = true;
         return "";
     }},
    {"--image-width", nullptr, Takes::Value, "--image-width N",
     "scale the pictures to N pixels wide (default: the\nvideo's display width)",
     [](CliOptions& o, ParseNotes& notes, const std::string& v, bool has) -> std::string {
         long n = 0;
         if (!has || !parseNumber(v, 1, kMaxImageWidth, n))
             return "--image-width needs a number from 1 to " + std::to_string(kMaxImageWidth);
         o.imageWidth = static_cast<int>(n);
         notes.imageOptionGiven = true;
         return "";
     }},
    {"--split-video", nullptr, Takes::AttachedOnly, "--split-video[=DIR]",
     "also cut the video into one file per shot with the\n"
     "ffmpeg program (clip-shot-0007.mp4), re-encoded so\n"
     "that each holds exactly the shot's frames, into DIR\n"
     "(made when missing) or where the other outputs go",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         o.splitVideo = true;
         if (!has) return "";
         if (v.empty()) return "--split-video= needs a folder";
         const std::string problem = folderValueProblem("--split-video", v);
         if (!problem.empty()) return problem;
         o.splitDir = v;
         return "";
     }},
    {"--split-by", nullptr, Takes::Value, "--split-by shots|scenes", "one file per shot (default) or per scene",
     [](CliOptions& o, ParseNotes& notes, const std::string& v, bool has) -> std::string {
         if (!has || (v != "shots" && v != "scenes")) return "--split-by needs shots or scenes";
         o.splitScenes = v == "scenes";
         notes.splitOptionGiven = true;
         return "";
     }},
    {"--copy", nullptr, Takes::Nothing, "--copy",
     "stream copy instead: fast, but a file can only start\nat a key frame, at or before the shot's first frame",
     [](CliOptions& o, ParseNotes& notes, const std::string&, bool) -> std::string {
         o.splitCopy = true;
         notes.splitOptionGiven = true;
         return "";
     }},
    {"--stats", nullptr, Takes::NextIfFile, "--stats [FILE]",
     "also write one row per frame to FILE (default\n"
     "clip_stats.csv): similarity, moving average, and\n"
     "what was decided there and why; FILE is taken\n"
     "when it does not start with '-' and is not the\n"
     "last argument (or give --stats=FILE)",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         o.stats = true;
         if (has && v.empty()) return "--stats= needs a file name";
         if (has) o.statsPath = v;
         return "";
     }},
    {"--quiet", nullptr, Takes::Nothing, "--quiet",
     "no progress line and no summary line (both are\nonly shown on a terminal)",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.quiet = true; return ""; }},
    {"--device", nullptr, Takes::Value, "--device cpu|auto|opencl|cuda",
     "where frame descriptors are computed (default cpu,\n"
     "the same lists on every machine; auto: an OpenCL\n"
     "graphics processor if there is one, else the CPU)",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         if (!has) return "--device needs a value: auto, cpu, cuda or opencl";
         if (!device::parseDeviceKind(v, o.device)) return "unknown device '" + v + "' (use auto, cpu, cuda or opencl)";
         return "";
     }},
    {"--threads", nullptr, Takes::Value, "--threads N",
     "threads for the decoder and the workers together\n"
     "(default: the cores this process may use); 1 runs\n"
     "everything in sequence; the results are the same\n"
     "for every N",
     [](CliOptions& o, ParseNotes&, const std::string& v, bool has) -> std::string {
         long n = 0;
         if (!has || !parseNumber(v, 1, kMaxThreads, n))
             return "--threads needs a number from 1 to " + std::to_string(kMaxThreads);
         o.threads = static_cast<int>(n);
         return "";
     }},
    {"--timings", nullptr, Takes::Nothing, "--timings",
     "print each stage's wall time, the processor time\nand the peak memory to standard error",
     [](CliOptions& o, ParseNotes&, const std::string&, bool) -> std::string { o.timings = true; return ""; }},
    {"--help", "-h", Takes::Nothing, "-h, --help", "show this help", nullptr},
    {"--version", nullptr, Takes::Nothing, "--version", "show the version", nullptr},
};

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
           "Options:\n";
    for (const OptionEntry& option : kOptions) {
        std::string left = std::string("  ") + option.left;
        const std::string indent(kHelpColumn, ' ');
        if (left.size() + 1 > kHelpColumn)
            left += "\n" + indent;
        else
            left.resize(kHelpColumn, ' ');
        std::string help = option.help;
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, indent);
        out << left << help << "\n";
    }
    out << "\n"
           "Exit status: 0 when every output was written, 1 when a stage failed,\n"
           "255 (-1) for a wrong command line.\n";
}

std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const OptionEntry& option : kOptions) names.push_back(option.name);
    return names;
}

}  // namespace

CliAction parseCommandLine(int argc, char** argv, CliOptions& options, int& exitStatus,
                           std::ostream& out, std::ostream& err) {
    const char* program = programName(argc, argv);
    std::vector<std::string> positional;
    bool optionsEnded = false;
    ParseNotes notes;
    auto usageError = [&](const std::string& message) {
        if (!message.empty()) err << "shotscene: " << message << std::endl;
        printUsage(out, program);
        exitStatus = kExitUsageError;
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
            continue;
        }
        const OptionEntry* found = nullptr;
        std::string value;
        bool hasValue = false;
        for (const OptionEntry& option : kOptions) {
            const std::string name = option.name;
            if (arg == name || (option.shortName != nullptr && arg == option.shortName)) {
                found = &option;
            } else if (option.takes != Takes::Nothing && arg.rfind(name + "=", 0) == 0) {
                found = &option;
                value = arg.substr(name.size() + 1);
                hasValue = true;
            }
            if (found != nullptr) break;
        }
        if (found == nullptr) {
            const std::string bare = arg.substr(0, arg.find('='));
            for (const OptionEntry& option : kOptions)
                if (bare != arg && bare == option.name)
                    return usageError(bare + " takes no value ('" + arg + "')");
            const std::string meant = closestName(arg, optionNames());
            return usageError("unknown option '" + arg + "'" +
                              (meant.empty() ? "" : " (did you mean " + meant + "?)") +
                              "; shotscene --help lists the options");
        }
        if (found->apply == nullptr) {
            if (std::string(found->name) == "--help")
                printHelp(out, program);
            else
                out << "shotscene " << SHOTSCENE_VERSION << std::endl;
            exitStatus = kExitDone;
            return CliAction::Exit;
        }
        if (!hasValue && found->takes == Takes::Value && i + 1 < argc) {
            value = argv[++i];
            hasValue = true;
        } else if (!hasValue && found->takes == Takes::NextIfFile && i + 2 < argc &&
                   argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') {
            // The file is optional: the next argument is taken for it unless
            // it is an option or the last argument (the video).
            value = argv[++i];
            hasValue = true;
        }
        const std::string problem = found->apply(options, notes, value, hasValue);
        if (!problem.empty()) return usageError(problem);
    }
    if (notes.splitOptionGiven && !options.splitVideo)
        return usageError("--split-by and --copy go with --split-video");
    if (notes.imageOptionGiven && !options.saveImages)
        return usageError("--image-format and --image-width go with --save-images");
    if (positional.empty()) return usageError("no video given");
    if (positional.size() > 1)
        return usageError("only one video per run (" + std::to_string(positional.size()) +
                          " were given)");
    options.videoPath = positional.front();
    return CliAction::Run;
}

}  // namespace shotscene
