/*
 * Turns the command line into CliOptions. parseCommandLine walks the arguments from left to right,
 * looks each option up in kToolOptions, and lets optionValue split off or fetch its value. An
 * output's plain switch then goes into outputOptions, while other settings are stored by their
 * handler from kHandlers. The handlers share a Parse record, whose flags remember what was given.
 * finishParse reads those flags only after the loop, because options may come in any order, and
 * also settles the video path. The first error stops the parse.
 */
#include "app/cli/options.hpp"

#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/safety/exit_status.hpp"
#include "common/choices.hpp"
#include "common/command_line.hpp"
#include "common/option_help.hpp"
#include "common/output_names.hpp"
#include "common/tool_options.hpp"

namespace shotscene {
namespace {

// Upper bound of --image-width, small enough that the handler's cast from long to int loses
// nothing.
constexpr long kMaxImageWidth = 16384;

// With argc 0 there is no usable argv[0], so the usage line falls back to a fixed name.
const char* programName(int argc, char** argv) { return argc > 0 ? argv[0] : "shotscene"; }

// Whether `arg` names a CSV file ("frames.csv", "out/STATS.CSV"), not an
// option and not a video.
bool namesCsvFile(const std::string& arg) {
    constexpr std::string_view kCsv = ".csv";
    // A bare ".csv" has no name before the suffix and is refused. The length test also keeps the
    // subtraction in the loop below from wrapping around.
    if (arg.empty() || arg[0] == '-' || arg.size() <= kCsv.size()) return false;
    // Compares the last four characters without regard to case. The cast to unsigned char is
    // needed because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < kCsv.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(arg[arg.size() - kCsv.size() + i])) != kCsv[i])
            return false;
    return true;
}

// Goes to `out` for --help and for usage errors alike; only the error message itself goes to
// `err`.
void printUsage(std::ostream& out, const char* program) {
    out << " Example of execution:\n" << program << " [VideoFile]\n" << std::endl;
}

void printHelp(std::ostream& out, const char* program) {
    printUsage(out, program);
    out << "Splits a video into shots (cuts and gradual transitions) and groups the\n"
           "shots into scenes. Next to the video, named after it (clip.mp4 -> clip):\n"
           "  clip" << outputName(Output::ShotList).suffix << "    one line per shot: first last key1 key2 key3\n"
           "  clip" << outputName(Output::ShotSubtitles).suffix << "    subtitles showing the shot numbers\n"
           "  clip" << outputName(Output::SceneList).suffix << "   one line per scene: first last and five keyframes\n"
           "  clip" << outputName(Output::SceneSubtitles).suffix << "   subtitles showing the scene numbers\n"
           "Frames are numbered from 1.\n"
           "\n"
           "Options:\n";
    for (const ToolOption& option : kToolOptions)
        writeOptionHelp(out, option.shortName, option.name, option.label, option.help);
    // A parent process on POSIX sees only the low eight bits of an exit status, so -1 is also
    // shown as 255, the number a shell reports.
    out << "\n"
           "Exit status: " << kExitDone << " when every output was written, " << kExitFailed
        << " when a stage failed,\n" << (kExitUsageError & 0xff) << " (" << kExitUsageError
        << ") for a wrong command line.\n";
}

// What the options' handlers share while the command line is read.
struct Parse {
    // The caller's own object: handlers write to it at once, so after a usage error it keeps
    // whatever was applied before.
    CliOptions& options;
    // Set by --image-format and --image-width, which finishParse refuses without --save-images.
    bool imageOptionGiven = false;
    // Set by --split-by and --copy, which finishParse refuses without --split-video.
    bool splitOptionGiven = false;
    bool statsWithoutFile = false;  // --stats given, and the next argument not taken
    // Tells an explicit `--scene-method voting` from the default of the same value, so that
    // --method extended does not override it.
    bool sceneMethodGiven = false;
};

// A named value of an option (--method extended).
template <typename T>
struct NamedValue {
    const char* name;
    T value;
};

// Matches the exact spelling, case included. `value` is left untouched when no row matches, so a
// default stored there survives.
template <typename T, std::size_t N>
bool lookUp(const NamedValue<T> (&table)[N], const std::string& name, T& value) {
    for (const NamedValue<T>& row : table)
        if (name == row.name) {
            value = row.value;
            return true;
        }
    return false;
}

constexpr NamedValue<scenes::SceneMethod> kSceneMethods[] = {{"voting", scenes::SceneMethod::Voting},
                                                             {"sequential", scenes::SceneMethod::Sequential}};
// "jpeg" is an alias stored as "jpg", so imageFormat holds one of three spellings.
constexpr NamedValue<const char*> kImageFormats[] = {{"jpg", "jpg"}, {"jpeg", "jpg"},
                                                     {"png", "png"}, {"webp", "webp"}};
// The bool goes straight into CliOptions::splitScenes.
constexpr NamedValue<bool> kSplitUnits[] = {{"shots", false}, {"scenes", true}};

// True when the whole of `value` is a decimal number within low..high: "640" passes, "640px" fails
// because strtol stops at the 'p'. Leading blanks and a plus sign are accepted, as strtol skips
// them. `n` is written even when the result is false, so callers use it only on success.
bool wholeNumber(const std::string& value, long low, long high, long& n) {
    char* end = nullptr;
    // An empty value leaves `end` null; the test for emptiness must therefore come before `*end`
    // in the return. A number too large for long is clamped by strtol to the largest long, which
    // the range check then refuses.
    n = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
    return !value.empty() && *end == '\0' && n >= low && n <= high;
}

// Values that name something else than a folder: a picture format given as
// --save-images=png, a split given as --split-video=scenes. Returns the hint.
std::string folderValueProblem(const std::string& option, const std::string& value) {
    // The hint gives the stored name, so --save-images=jpeg suggests `--image-format jpg`. The
    // comparison is exact, which is why the "./png" form gets through as a folder.
    for (const NamedValue<const char*>& format : kImageFormats)
        if (value == format.name)
            return option + "=" + value + ": '" + value + "' is a picture format: --image-format " +
                   format.value + " chooses it (for a folder of that name give " + option + "=./" +
                   value + ")";
    // Only for --split-video, since --save-images takes these two words as real values before it
    // calls this function. Dropping the last letter turns "scenes" into "scene" for the message.
    if (option == "--split-video" && (value == "scenes" || value == "shots"))
        return option + "=" + value + ": --split-by " + value + " chooses one file per " +
               value.substr(0, value.size() - 1) + " (for a folder of that name give " + option +
               "=./" + value + ")";
    return "";
}

// The long names, for the nearest one to a mistyped option.
std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const ToolOption& option : kToolOptions)
        if (option.name != "--") names.emplace_back(option.name);
    return names;
}

// An option's handler: `value` is its value, `given` whether it had one.
// Returns "" or the usage error.
using Apply = std::string (*)(Parse& p, const std::string& value, bool given);

struct Handler {
    std::string_view name;
    Apply apply;
};

// Rows are found by name, so their order is free. The lambdas capture nothing, as conversion to
// the plain function pointer Apply requires; all they change is reached through Parse.
const Handler kHandlers[] = {
    {"--output-dir",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         // Empty is refused because an empty outputDir already means the folder of the video.
         if (!given || value.empty()) return "--output-dir (-o) needs a folder";
         p.options.outputDir = value;
         return "";
     }},
    {"--save-images",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         p.options.saveImages = true;
         if (!given) return "";
         if (value.empty()) return "--save-images= needs a folder, shots or scenes";
         // These two words choose what is pictured and leave imagesDir alone. Giving the option
         // twice therefore combines both: --save-images=scenes --save-images=pics writes the
         // scenes' stills into pics.
         if (value == "scenes" || value == "shots") {
             p.options.imagesOfScenes = value == "scenes";
             return "";
         }
         const std::string problem = folderValueProblem("--save-images", value);
         if (!problem.empty()) return problem;
         p.options.imagesDir = value;
         return "";
     }},
    {"--image-format",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         const char* format = nullptr;
         if (!given || !lookUp(kImageFormats, value, format)) return "--image-format needs jpg, png or webp";
         p.options.imageFormat = format;
         p.imageOptionGiven = true;
         return "";
     }},
    {"--image-width",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         long n = 0;
         if (!given || !wholeNumber(value, 1, kMaxImageWidth, n))
             return "--image-width needs a number from 1 to " + std::to_string(kMaxImageWidth);
         p.options.imageWidth = static_cast<int>(n);
         p.imageOptionGiven = true;
         return "";
     }},
    {"--split-video",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         p.options.splitVideo = true;
         if (!given) return "";
         if (value.empty()) return "--split-video= needs a folder";
         const std::string problem = folderValueProblem("--split-video", value);
         if (!problem.empty()) return problem;
         p.options.splitDir = value;
         return "";
     }},
    {"--split-by",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         if (!given || !lookUp(kSplitUnits, value, p.options.splitScenes))
             return "--split-by needs shots or scenes";
         p.splitOptionGiven = true;
         return "";
     }},
    {"--copy",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.options.splitCopy = true;
         p.splitOptionGiven = true;
         return "";
     }},
    {"--stats",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         p.options.stats = true;
         // Used only to extend the message about several videos. In `--stats frames.txt clip.mp4`
         // the first name does not end in .csv, so it counts as a second video and the message
         // explains how to name the file.
         p.statsWithoutFile = !given;
         if (given && value.empty()) return "--stats= needs a file name";
         if (given) p.options.statsPath = value;
         return "";
     }},
    {"--quiet",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.options.quiet = true;
         return "";
     }},
    {"--device",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         const std::string choices = spokenChoices(alphabetical(device::deviceKindNames()));
         if (!given) return "--device needs a value: " + choices;
         if (!device::parseDeviceKind(value, p.options.device))
             return "unknown device '" + value + "' (use " + choices + ")";
         return "";
     }},
    {"--method",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         const std::string choices = spokenChoices(shots::methodNames());
         if (!given) return "--method needs a value: " + choices;
         const std::optional<shots::Method> method = shots::methodNamed(value);
         if (!method) return "unknown method '" + value + "' (use " + choices + ")";
         p.options.method = *method;
         return "";
     }},
    {"--scene-method",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         if (!given) return "--scene-method needs a value: voting or sequential";
         if (!lookUp(kSceneMethods, value, p.options.sceneMethod))
             return "unknown scene method '" + value + "' (use voting or sequential)";
         p.sceneMethodGiven = true;
         return "";
     }},
    {"--threads",
     [](Parse& p, const std::string& value, bool given) -> std::string {
         // Zero is refused here although it is the default; one thread per core is had by leaving
         // the option out.
         long n = 0;
         if (!given || !wholeNumber(value, 1, kMaxThreads, n))
             return "--threads needs a number from 1 to " + std::to_string(kMaxThreads);
         p.options.threads = static_cast<int>(n);
         return "";
     }},
    {"--timings",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.options.timings = true;
         return "";
     }},
};

// Returns null when no row has the name, which everyOptionHandled relies on. parseCommandLine
// calls the result directly, so an option that reaches that call must have a row.
Apply handlerFor(std::string_view name) {
    for (const Handler& h : kHandlers)
        if (h.name == name) return h.apply;
    return nullptr;
}

// The value of the option at argv[i] as its row takes it; `i` moves past a
// value taken from the next argument. False for a value given to an option
// that takes none.
bool optionValue(const ToolOption& option, int argc, char** argv, int& i, std::string& value, bool& given) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    switch (option.takes) {
        // `given` stays false, so a switch reaches its handler with an empty value.
        case Takes::Nothing: return equals == std::string::npos;
        case Takes::Value: {
            bool missing = false;
            takeValue(arg, std::string(option.name),
                      option.shortName.empty() ? nullptr : option.shortName.data(), argc, argv, i, value,
                      missing);
            given = !missing;
            break;
        }
        case Takes::JoinedValue:
        case Takes::CsvFileOrJoined:
            // Splitting at the first '=' lets the value contain more of them. "--stats=" counts as
            // given with an empty value, which the handler refuses. For the separate form,
            // `--stats frames.csv clip.mp4` has argc 4 and i 1, so 3 < 4 and the file is taken;
            // without the video argc is 3 and frames.csv stays positional.
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                given = true;
            } else if (option.takes == Takes::CsvFileOrJoined && i + 2 < argc && namesCsvFile(argv[i + 1])) {
                // The file is optional: the next argument is taken for it
                // only when it names a CSV file and is not the last argument
                // (the video), so that `--stats *.mp4` never takes a video
                // for it.
                value = argv[++i];
                given = true;
            }
            break;
    }
    // A missing value is no failure here: the handler sees `given` false and decides whether that
    // is an error.
    return true;
}

// The checks of the options together, once all are read, and the video.
// "" or the usage error.
std::string finishParse(Parse& parse, const std::vector<std::string>& positional) {
    CliOptions& options = parse.options;
    if (parse.splitOptionGiven && !options.splitVideo) return "--split-by and --copy go with --split-video";
    if (parse.imageOptionGiven && !options.saveImages)
        return "--image-format and --image-width go with --save-images";
    // Runs after the loop because --method may come before or after --scene-method.
    if (!parse.sceneMethodGiven && options.method == shots::Method::Extended)
        options.sceneMethod = scenes::SceneMethod::Sequential;
    if (positional.empty()) return "no video given";
    if (positional.size() > 1)
        return "only one video per run (" + std::to_string(positional.size()) + " were given)" +
               (parse.statsWithoutFile ? "; --stats FILE takes a name ending in .csv, --stats=FILE any name"
                                       : "");
    options.videoPath = positional.front();
    return "";
}

}  // namespace

bool isOutputOption(std::string_view name) {
    const ToolOption* option = findToolOption(name);
    if (option == nullptr || option->takes != Takes::Nothing) return false;
    // An option such as --quiet also takes no value but belongs to no output row, so both tables
    // have to agree. Several rows may name the same option.
    return std::any_of(kOutputNames.begin(), kOutputNames.end(),
                       [name](const OutputName& output) { return output.option == name; });
}

bool everyOptionHandled() {
    std::size_t outputOptions = 0;
    for (const ToolOption& option : kToolOptions) {
        // The parse loop deals with these three itself, before it looks for a handler.
        if (option.name == "--help" || option.name == "--version" || option.name == "--") continue;
        const bool output = isOutputOption(option.name);
        outputOptions += output;
        // One way each: an output's option has no handler of its own.
        if (output == (handlerFor(option.name) != nullptr)) return false;
    }
    // The loop proves that each option has exactly one way; the count finds the opposite mistake,
    // a handler whose name is missing from the table or listed twice. The 3 stands for the options
    // skipped above.
    return std::size(kHandlers) + outputOptions + 3 == kToolOptions.size();
}

CliAction parseCommandLine(int argc, char** argv, CliOptions& options, int& exitStatus,
                           std::ostream& out, std::ostream& err) {
    const char* program = programName(argc, argv);
    std::vector<std::string> positional;
    bool optionsEnded = false;
    Parse parse{options};
    // Every failure leaves through here, so message, usage text and status stay together. On Run,
    // `exitStatus` is not written.
    auto usageError = [&](const std::string& message) {
        if (!message.empty()) err << "shotscene: " << message << std::endl;
        printUsage(out, program);
        exitStatus = kExitUsageError;
        return CliAction::Exit;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The emptiness test must precede arg[0]. A lone "-" counts as a video name, and after
        // "--" so does a name that begins with a dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Cuts a long option at '='; without one, find gives npos and substr keeps the whole text.
        // A short option is looked up exactly as typed.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, equals) : arg;
        const ToolOption* option = findToolOption(name);
        if (option == nullptr) {
            const std::string meant = closestName(arg, optionNames());
            return usageError("unknown option '" + arg + "'" +
                              (meant.empty() ? "" : " (did you mean " + meant + "?)") +
                              "; shotscene --help lists the options");
        }
        if (option->name == "--") {
            optionsEnded = true;
            continue;
        }
        // Answered on the spot: a wrong option before --help is still reported, one after it is
        // never read.
        if (option->name == "--help" || option->name == "--version") {
            if (option->name == "--help")
                printHelp(out, program);
            else
                out << "shotscene " << SHOTSCENE_VERSION << std::endl;
            exitStatus = kExitDone;
            return CliAction::Exit;
        }
        std::string value;
        bool given = false;
        // May advance `i` past a value, so that the loop does not read it again as a video.
        if (!optionValue(*option, argc, argv, i, value, given))
            return usageError(name + " takes no value ('" + arg + "')");
        // Takes the table's long name, not the typed text, so a short form leads to the same
        // entry. Repeating the option changes nothing in the set.
        if (isOutputOption(option->name)) {
            options.outputOptions.emplace(option->name);
            continue;
        }
        const std::string problem = handlerFor(option->name)(parse, value, given);
        if (!problem.empty()) return usageError(problem);
    }
    const std::string problem = finishParse(parse, positional);
    if (!problem.empty()) return usageError(problem);
    return CliAction::Run;
}

}  // namespace shotscene
