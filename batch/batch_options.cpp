/*
 * Turns the command line into a BatchOptions, driven by one table, kBatchOptions, whose rows hold
 * an option's names, help and handler. parseBatchCommandLine() walks the arguments in order:
 * findOption() looks for a row and its handler writes straight into the caller's options, while a
 * dashed argument without a row goes to passOn(), which keeps it for shotscene. Handlers and
 * helpers answer with an empty string or a message, and the first message ends the parse as a
 * usage error. Rules that span several options wait for combinationProblem(), after the last
 * argument, so the order of the options does not matter to them.
 */
#include "batch/batch_options.hpp"

#include <cstdlib>
#include <ostream>

#include "common/command_line.hpp"
#include "common/option_help.hpp"
#include "common/tool_options.hpp"

namespace batch {
namespace {

// Upper bounds for parseNumber(), which casts to int after its check, so a bound must itself fit
// an int.
constexpr long kMaxThreads = 1024;
constexpr long kMaxJobs = 4096;
constexpr long kMaxCount = 1000000;
constexpr long kMaxTaskIndex = 100000000;

// Whether `arg` is one of shotscene's options that takes a value of its own
// ("--method M"), by the tool's option table.
bool takesToolValue(const std::string& arg) {
    // The name is what stands before '='; without one, find() gives npos and substr() the whole
    // argument, so "--method=M" and "--method" both look up "--method".
    if (arg.rfind("--", 0) != 0) return false;
    const shotscene::ToolOption* option = shotscene::findToolOption(arg.substr(0, arg.find('=')));
    return option != nullptr && option->takes == shotscene::Takes::Value;
}

// What the handlers share while the command line is read.
struct Parse {
    // The caller's own struct: values are stored as they are read, so after a usage error it still
    // holds those of the earlier arguments.
    BatchOptions& options;
    std::ostream& out;
    bool toolPart = false;  // after "--", where everything else is shotscene's
    bool done = false;      // --help or --version: printed, nothing to run
};

// An option's handler: its value and whether one was missing (a flag has
// neither). Returns "" or the usage error.
using Apply = std::string (*)(Parse& p, const std::string& value, bool missing);

// Where --help shows an option: the batch's own, the Slurm ones, or not at
// all (the job script's own options, and the help and version).
enum class Shown { Options, Slurm, Hidden };

// The rows of kBatchOptions fill these fields by position, so a field added or moved here has to
// be added or moved in each row.
struct BatchOption {
    std::string_view name;
    std::string_view shortName;  // "" for none
    shotscene::Takes takes;      // Nothing or Value
    bool bothPrograms;           // also the batch's after "--" (shotscene has it too)
    Shown shown;
    std::string_view label;  // how the help shows the value, after the names
    std::string_view help;   // lines of the help text, '\n' between them
    Apply apply;
};

// The whole text must be a number: "12a" leaves `end` on the 'a' and is refused. A number too
// large for a long needs no check of its own, because strtol then returns the largest long, which
// is above `high`. `field` changes only on success.
bool parseNumber(const std::string& text, long low, long high, int& field) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The test for empty text matters where 0 is in range: strtol reads "" as 0 with `end` on the
    // final '\0', so an empty --task-index would otherwise pass as task 0.
    if (text.empty() || *end != '\0' || value < low || value > high) return false;
    field = static_cast<int>(value);
    return true;
}

// "" when `value` is a number from low to high (and kept in `field`), else
// `message`.
std::string number(const std::string& value, bool missing, long low, long high, int& field,
                   const std::string& message) {
    // `missing` is tested first, so a value that was not given is never parsed and `field` keeps
    // its default.
    return !missing && parseNumber(value, low, high, field) ? "" : message;
}

// "" when `value` is given and not empty (and kept in `field`), else `message`.
std::string text(const std::string& value, bool missing, std::string& field, const char* message) {
    // An empty value is refused because an empty field stands for "not given", as
    // combinationProblem() takes it for outputDir and taskPlan.
    if (missing || value.empty()) return message;
    field = value;
    return "";
}

// As text(), for an option given again and again.
std::string item(const std::string& value, bool missing, std::vector<std::string>& list,
                 const char* message) {
    // Appends where text() overwrites: repeated options add up in command-line order, while for a
    // text() option the last one wins.
    if (missing || value.empty()) return message;
    list.push_back(value);
    return "";
}

// Fills one of two fields: "90" sets timeout to 90 and "3x" sets timeoutFactor to 3. Since neither
// touches the other, "--timeout 90 --timeout 3x" leaves both set.
std::string timeout(Parse& p, const std::string& value, bool missing) {
    char* end = nullptr;
    // When the value is missing, `end` stays null; the tests below look at `missing` before they
    // dereference it.
    const double seconds = missing ? 0 : std::strtod(value.c_str(), &end);
    // Scaled means a number followed by exactly one 'x' and nothing more. For "x" alone strtod
    // reads nothing and leaves `end` at the start, so it is not taken as a factor.
    const bool scaled = !missing && end != value.c_str() && *end == 'x' && end[1] == '\0';
    // Written as !(seconds > 0) rather than seconds <= 0 so that "nan", which strtod accepts, is
    // refused too: any comparison with it is false.
    if (missing || value.empty() || (*end != '\0' && !scaled) || !(seconds > 0))
        return "--timeout needs a number of seconds above 0, or N times the duration as Nx";
    (scaled ? p.options.timeoutFactor : p.options.timeout) = seconds;
    return "";
}

// Declared ahead because the --help row calls it, while its definition reads the table through
// printRows().
void printHelp(std::ostream& out);

// One row per option, searched from the top by findOption() and printed in this order by
// printRows(). The handlers capture nothing, which lets them convert to the plain function pointer
// Apply; what they need comes in through Parse.
const BatchOption kBatchOptions[] = {
    {"--jobs", "-j", shotscene::Takes::Value, false, Shown::Options, "N",
     "videos analysed at once (default: from the cores)",
     [](Parse& p, const std::string& value, bool missing) {
         // The range starts at 1, which keeps 0, the field's default, free to mean that the number
         // is worked out from the cores.
         return number(value, missing, 1, kMaxJobs, p.options.jobs,
                       "--jobs (-j) needs a number from 1 to " + std::to_string(kMaxJobs));
     }},
    {"--threads", "", shotscene::Takes::Value, true, Shown::Options, "N",
     "shotscene --threads for each video (default: from\nthe cores and the jobs)",
     [](Parse& p, const std::string& value, bool missing) {
         // Marked for both programs, so "--threads 4" sets this field before and after "--" alike
         // and does not end up in toolOptions.
         return number(value, missing, 1, kMaxThreads, p.options.threads,
                       "--threads needs a number from 1 to " + std::to_string(kMaxThreads));
     }},
    {"--timeout", "", shotscene::Takes::Value, false, Shown::Options, "SECONDS",
     "stop a video that takes longer (default: no limit);\n"
     "--timeout Nx\tor N times the video's duration (both: the larger)",
     timeout},
    {"--force", "", shotscene::Takes::Nothing, false, Shown::Options, "",
     "redo videos that are complete (and quarantined ones)",
     [](Parse& p, const std::string&, bool) -> std::string {
         // Handlers that return a literal need the explicit std::string return type: deduced, it
         // would be const char*, and the lambda would not convert to Apply.
         p.options.force = true;
         return "";
     }},
    {"--dry-run", "-n", shotscene::Takes::Nothing, false, Shown::Options, "",
     "say what would be run or skipped and why; run and\nwrite nothing",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.options.dryRun = true;
         return "";
     }},
    {"--keep-going", "", shotscene::Takes::Nothing, false, Shown::Options, "",
     "run the videos that collide with no other; the\ncolliding ones are reported in the summary",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.options.keepGoing = true;
         return "";
     }},
    {"--max-tries", "", shotscene::Takes::Value, false, Shown::Options, "N",
     "a video started N times whose run ended the process\n"
     "running it each time (killed, out of memory, a\n"
     "task's time limit) is quarantined (default 3)",
     [](Parse& p, const std::string& value, bool missing) {
         return number(value, missing, 1, kMaxCount, p.options.maxTries, "--max-tries needs a number from 1");
     }},
    {"--list", "-l", shotscene::Takes::Value, false, Shown::Options, "FILE",
     "read videos from FILE, one a line ('-': standard input)",
     [](Parse& p, const std::string& value, bool missing) {
         // "--list -" and a bare "-" among the inputs put the same entry into this list.
         return item(value, missing, p.options.lists, "--list (-l) needs a file ('-': standard input)");
     }},
    {"--glob", "", shotscene::Takes::Value, false, Shown::Options, "PATTERN",
     "in folders, take files whose name matches PATTERN\n(repeatable; default: the usual video extensions)",
     [](Parse& p, const std::string& value, bool missing) {
         return item(value, missing, p.options.globs, "--glob needs a pattern, e.g. '*.mp4'");
     }},
    {"--output-dir", "-o", shotscene::Takes::Value, true, Shown::Options, "DIR",
     "shotscene -o for every video",
     [](Parse& p, const std::string& value, bool missing) {
         // Also the batch's after "--", so "-- -o out" fills outputDir and satisfies --mirror as
         // well.
         return text(value, missing, p.options.outputDir, "--output-dir (-o) needs a folder");
     }},
    {"--mirror", "", shotscene::Takes::Nothing, false, Shown::Options, "",
     "with -o, keep each video's folder below DIR",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.options.mirror = true;
         return "";
     }},
    {"--batch-dir", "", shotscene::Takes::Value, false, Shown::Options, "DIR",
     "where batch.csv, batch.json and the Slurm files go\n(default: the -o folder, else the current one)",
     [](Parse& p, const std::string& value, bool missing) {
         return text(value, missing, p.options.batchDir, "--batch-dir needs a folder");
     }},
    {"--index", "", shotscene::Takes::Value, false, Shown::Options, "FILE",
     "also write an SQLite index of the batch (videos,\nstatuses, options, outputs), rebuilt whole",
     [](Parse& p, const std::string& value, bool missing) {
         return text(value, missing, p.options.indexPath, "--index needs a file, e.g. archive.sqlite");
     }},
    {"--quiet", "", shotscene::Takes::Nothing, true, Shown::Options, "",
     "print only failures and the last line",
     [](Parse& p, const std::string&, bool) -> std::string {
         // After "--" it is shotscene's, whose runs are always quiet.
         p.options.quiet = p.options.quiet || !p.toolPart;
         // The || keeps a --quiet given before "--" when another one follows after it; the later
         // one alone leaves the field false.
         return "";
     }},
    {"--shotscene", "", shotscene::Takes::Value, false, Shown::Options, "PATH",
     "the program run for each video (default: the\nshotscene beside this program)",
     [](Parse& p, const std::string& value, bool missing) {
         return text(value, missing, p.options.shotscene, "--shotscene needs a program");
     }},
    {"--slurm", "", shotscene::Takes::Nothing, false, Shown::Slurm, "",
     "write a job-array script into DIR/slurm and submit it",
     [](Parse& p, const std::string&, bool) -> std::string {
         // Only sets the flag; together with submit, which is true by default, it asks for the
         // script to be written and handed in.
         p.options.slurm = true;
         return "";
     }},
    {"--no-submit", "", shotscene::Takes::Nothing, false, Shown::Slurm, "",
     "with --slurm, write the script only",
     [](Parse& p, const std::string&, bool) -> std::string {
         // Clears a flag that starts out true and does not turn slurm on by itself.
         p.options.submit = false;
         return "";
     }},
    {"--chunk", "", shotscene::Takes::Value, false, Shown::Slurm, "K",
     "videos per array task (default 1, or more when the\nvideos would not fit the cluster's MaxArraySize)",
     [](Parse& p, const std::string& value, bool missing) {
         // 0 cannot be given: it is the default, which leaves the number of videos per task to be
         // chosen later.
         return number(value, missing, 1, kMaxCount, p.options.chunk,
                       "--chunk needs a number of videos from 1");
     }},
    {"--tasks-at-once", "", shotscene::Takes::Value, false, Shown::Slurm, "M",
     "tasks running at once (the array's %M)",
     [](Parse& p, const std::string& value, bool missing) {
         return number(value, missing, 1, kMaxCount, p.options.tasksAtOnce,
                       "--tasks-at-once needs a number from 1");
     }},
    {"--cpus-per-task", "", shotscene::Takes::Value, false, Shown::Slurm, "C",
     "cores per task (default: the per-video threads)",
     [](Parse& p, const std::string& value, bool missing) {
         // Shares its upper bound with --threads, the number it defaults to.
         return number(value, missing, 1, kMaxThreads, p.options.cpusPerTask,
                       "--cpus-per-task needs a number from 1 to " + std::to_string(kMaxThreads));
     }},
    {"--mem", "", shotscene::Takes::Value, false, Shown::Slurm, "SIZE",
     "memory per task (sbatch --mem, e.g. 4G)",
     [](Parse& p, const std::string& value, bool missing) {
         return text(value, missing, p.options.memory, "--mem needs a size, e.g. 4G");
     }},
    {"--sbatch", "", shotscene::Takes::Value, false, Shown::Slurm, "ARG",
     "pass ARG to sbatch (repeatable; --sbatch=--time=4:00:00)",
     [](Parse& p, const std::string& value, bool missing) -> std::string {
         // An empty argument is passed on as it is.
         if (missing) return "--sbatch needs an argument for sbatch";
         // Unlike item(), this keeps an empty argument, so only a value that is missing altogether
         // is an error.
         p.options.sbatchArgs.push_back(value);
         return "";
     }},
    {"--setup", "", shotscene::Takes::Value, false, Shown::Slurm, "LINE",
     "a shell line run on the node before each task, e.g.\n'module load ffmpeg' (repeatable, in order)",
     [](Parse& p, const std::string& value, bool missing) {
         return item(value, missing, p.options.setupLines, "--setup needs a shell line");
     }},
    {"--collect", "", shotscene::Takes::Nothing, false, Shown::Slurm, "",
     "build batch.csv and batch.json (and --index) from the\ntasks' records",
     [](Parse& p, const std::string&, bool) -> std::string {
         // Lifts the need for inputs: combinationProblem() then refuses videos instead of asking
         // for them.
         p.options.collect = true;
         return "";
     }},
    {"--task", "", shotscene::Takes::Value, false, Shown::Hidden, "PLAN",
     "run one array task of the plan file (the job script's own)",
     [](Parse& p, const std::string& value, bool missing) {
         // A plan that is set has the same effect on inputs as --collect, as the videos come from
         // the plan.
         return text(value, missing, p.options.taskPlan, "--task needs the plan file");
     }},
    {"--task-index", "", shotscene::Takes::Value, false, Shown::Hidden, "I",
     "the array task to run (default: SLURM_ARRAY_TASK_ID)",
     [](Parse& p, const std::string& value, bool missing) {
         // Starts at 0, a valid index, which is why the field's "not given" value is -1 and not 0.
         return number(value, missing, 0, kMaxTaskIndex, p.options.taskIndex,
                       "--task-index needs a number from 0");
     }},
    {"--timings", "", shotscene::Takes::Nothing, true, Shown::Hidden, "",
     "shotscene --timings (passed on, not recorded)",
     [](Parse& p, const std::string&, bool) -> std::string {
         // Kept in a field of its own instead of toolOptions, because those are stored in each
         // video's record and this option is not to be.
         p.options.timings = true;
         return "";
     }},
    {"--help", "-h", shotscene::Takes::Nothing, false, Shown::Hidden, "", "show this help",
     [](Parse& p, const std::string&, bool) -> std::string {
         printHelp(p.out);
         // Ends the parse right after this option: later arguments are not read and no inputs are
         // asked for, so --help works alone.
         p.done = true;
         return "";
     }},
    {"--version", "", shotscene::Takes::Nothing, false, Shown::Hidden, "", "show the version",
     [](Parse& p, const std::string&, bool) -> std::string {
         p.out << "shotscene-batch " << SHOTSCENE_VERSION << std::endl;
         p.done = true;
         return "";
     }},
};

// Takes the stream because it serves two cases: the start of the help on standard output's stream
// and the text after a usage error on the error stream.
void printUsage(std::ostream& out) {
    out << "usage: shotscene-batch [OPTIONS] VIDEO|FOLDER|- ... [-- SHOTSCENE OPTIONS]\n"
           "       shotscene-batch --collect [--batch-dir DIR]\n";
}

void printRows(std::ostream& out, Shown shown) {
    // Rows marked Hidden appear in neither section, since printHelp() asks only for Options and
    // Slurm.
    for (const BatchOption& option : kBatchOptions)
        if (option.shown == shown)
            shotscene::writeOptionHelp(out, option.shortName, option.name, option.label, option.help);
}

void printHelp(std::ostream& out) {
    printUsage(out);
    out << "Analyses many videos with shotscene, each in its own process, several at\n"
           "once. Folders are searched recursively for video files; '-' and --list\n"
           "read one video a line. A video whose outputs are complete from an earlier\n"
           "run with the same options is skipped. Writes batch.csv and batch.json.\n"
           "\n"
           "Options:\n";
    printRows(out, Shown::Options);
    // Written by hand, not from the table: it names options that are passed on, and --timings,
    // whose row is hidden. A change to those has to be made here too.
    out << "  --json, --csv, --report, --method M, --device D, --image-format F,\n"
           "  --image-width N, --split-by S, --timings, and any other --name or\n"
           "  --name=value are passed to shotscene, as is all after '--' (--stats\n"
           "  takes its file only as --stats=FILE).\n"
           "\n"
           "Slurm:\n";
    printRows(out, Shown::Slurm);
    out << "\n"
           "Exit status: 0 when every video succeeded, 1 when any failed or was not run,\n"
           "2 for a wrong command line or inputs refused before any work.\n";
}

// The row `arg` names, its value (if it takes one) read into `value`; null
// for none. After "--" only the options of both programs are the batch's.
const BatchOption* findOption(const std::string& arg, bool toolPart, int argc, char** argv, int& i,
                              std::string& value, bool& missing) {
    for (const BatchOption& option : kBatchOptions) {
        // After "--" a row for the batch alone is passed over: in "-- --jobs 2" both words go to
        // shotscene, while "-- --threads 2" still sets the batch's threads.
        if (toolPart && !option.bothPrograms) continue;
        // data() can serve as a C string here because the table's names are string literals, which
        // end in '\0'; a string_view in general need not.
        const char* shortName = option.shortName.empty() ? nullptr : option.shortName.data();
        const bool named = arg == option.name || (shortName != nullptr && arg == option.shortName);
        // A flag must match exactly, so "--force=1" matches no row and goes on to passOn(). For an
        // option with a value takeValue() decides, and it gets `i` by reference because the value
        // may be the next argument.
        if (option.takes == shotscene::Takes::Nothing
                ? named
                : shotscene::takeValue(arg, std::string(option.name), shortName, argc, argv, i, value,
                                       missing))
            return &option;
    }
    return nullptr;
}

// An argument that is no option of the batch's: shotscene's, passed on.
// Returns "" or the usage error.
std::string passOn(const std::string& arg, bool toolPart, int argc, char** argv, int& i,
                   BatchOptions& options) {
    // After "--" nothing is interpreted: a name and its value stay two separate entries, in the
    // order given.
    if (toolPart) {
        options.toolOptions.push_back(arg);
    } else if (takesToolValue(arg)) {
        // One of shotscene's options with a value (--method, --device,
        // --image-format, ...), passed on as "--method=M" however written.
        const std::string name = arg.substr(0, arg.find('='));
        std::string value;
        bool missing = false;
        // Taking the value here keeps it from being read as a video: in "--method M clip.mp4" only
        // clip.mp4 is left for the inputs. The null stands for no short name.
        shotscene::takeValue(arg, name, nullptr, argc, argv, i, value, missing);
        if (missing) return name + " needs a value";
        options.toolOptions.push_back(name + "=" + value);
    } else if (arg.rfind("--", 0) == 0) {
        // Another option of shotscene (an export, say): passed on as it stands.
        options.toolOptions.push_back(arg);
    } else {
        // Reached by a single-dash argument such as "-x" before "--": without a long name there is
        // no telling whether a value follows, so it is not passed on.
        return "unknown option '" + arg + "' (shotscene's own options go after '--')";
    }
    return "";
}

// What the options given ask for together: "" or the usage error.
std::string combinationProblem(const BatchOptions& options) {
    // Looks at the finished options, so "--mirror -o out" and "-o out --mirror" are equally good.
    if (options.mirror && options.outputDir.empty()) return "--mirror needs an output folder (-o DIR)";
    // With --collect or --task the videos come from an earlier plan, so naming some is an error;
    // otherwise at least one input or list is required. Only what was named counts here: whether a
    // folder holds videos is not looked at.
    const bool needsInputs = !options.collect && options.taskPlan.empty();
    if (needsInputs && options.inputs.empty() && options.lists.empty()) return "no videos given";
    if (!needsInputs && !(options.inputs.empty() && options.lists.empty()))
        return std::string(options.collect ? "--collect" : "--task") +
               " takes no videos: they are those of the plan";
    return "";
}

}  // namespace

bool everyBatchOptionDescribed() {
    // The last test compares "takes a value" with "has no label": they are equal exactly when the
    // row is wrong, either a value without a label or a flag with one.
    for (const BatchOption& option : kBatchOptions)
        if (option.name.rfind("--", 0) != 0 || option.help.empty() || option.apply == nullptr ||
            (option.takes == shotscene::Takes::Value) == option.label.empty())
            return false;
    return true;
}

ParseResult parseBatchCommandLine(int argc, char** argv, BatchOptions& options, int& exitStatus,
                                  std::ostream& out, std::ostream& err) {
    // Every usage error leaves through here, so message, usage and status stay together; the text
    // goes to `err`, while help and version go to `out`.
    auto usageError = [&](const std::string& message) {
        err << "shotscene-batch: " << message << std::endl;
        printUsage(err);
        exitStatus = kRefused;
        return ParseResult::Exit;
    };
    Parse p{options, out};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Before "--", whatever lacks a leading '-' is an input, even an empty argument. After it
        // this test is skipped, so a plain word goes to shotscene.
        if (!p.toolPart && (arg.empty() || arg[0] != '-')) {
            options.inputs.push_back(arg);
            continue;
        }
        // Handled before the table, as neither is an option name. Only the first "--" switches
        // over; a second one is passed on to shotscene.
        if (!p.toolPart && (arg == "-" || arg == "--")) {
            if (arg == "-") options.lists.push_back(arg);
            p.toolPart = arg == "--";
            continue;
        }
        std::string value;
        bool missing = false;
        const BatchOption* option = findOption(arg, p.toolPart, argc, argv, i, value, missing);
        // `missing` goes to the handler instead of being refused here, because the handler has the
        // message that fits its option.
        const std::string problem = option != nullptr ? option->apply(p, value, missing)
                                                      : passOn(arg, p.toolPart, argc, argv, i, options);
        if (!problem.empty()) return usageError(problem);
        if (p.done) {
            exitStatus = 0;
            return ParseResult::Exit;
        }
    }
    // Not reached after --help or --version. `exitStatus` is left untouched when the result is
    // Run.
    if (const std::string problem = combinationProblem(options); !problem.empty()) return usageError(problem);
    return ParseResult::Run;
}

}  // namespace batch
