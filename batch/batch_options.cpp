/*
 * Turns the argument list into a BatchOptions in one walk from left to right. Each argument is
 * tried against a chain of cases whose order matters: inputs first, then the few options read on
 * either side of "--", then everything else after "--" passed on, then the batch's own options,
 * and last what is left for shotscene. The first bad value prints a message with the usage and
 * ends the parse. Rules that compare options with one another wait until the whole line has been
 * read.
 */
#include "batch/batch_options.hpp"

#include <cstdlib>
#include <ostream>

#include "batch/outputs.hpp"
#include "common/command_line.hpp"
#include "common/tool_options.hpp"

namespace batch {
namespace {

// Whether `arg` is one of shotscene's options that takes a value of its own
// ("--method M"), by the tool's option table.
bool takesToolValue(const std::string& arg) {
    // rfind at position 0 can match only at the start, so this is a prefix test.
    if (arg.rfind("--", 0) != 0) return false;
    // The table is asked for the bare name: "--method=M" is looked up as "--method". Without a '='
    // find gives npos and substr keeps the whole argument.
    const shotscene::ToolOption* option = shotscene::findToolOption(arg.substr(0, arg.find('=')));
    return option != nullptr && option->takes == shotscene::Takes::Value;
}

using shotscene::takeValue;

// These limits also keep the casts from long to int in the parser exact.
constexpr long kMaxThreads = 1024;
constexpr long kMaxJobs = 4096;

void printUsage(std::ostream& out) {
    out << "usage: shotscene-batch [OPTIONS] VIDEO|FOLDER|- ... [-- SHOTSCENE OPTIONS]\n"
           "       shotscene-batch --collect [--batch-dir DIR]\n";
}

// The text repeats facts that live in code elsewhere, such as the 3 tries in BatchOptions and the
// exit statuses, so a change there needs one here too.
void printHelp(std::ostream& out) {
    printUsage(out);
    out << "Analyses many videos with shotscene, each in its own process, several at\n"
           "once. Folders are searched recursively for video files; '-' and --list\n"
           "read one video a line. A video whose outputs are complete from an earlier\n"
           "run with the same options is skipped. Writes batch.csv and batch.json.\n"
           "\n"
           "Options:\n"
           "  -j, --jobs N            videos analysed at once (default: from the cores)\n"
           "  --threads N             shotscene --threads for each video (default: from\n"
           "                          the cores and the jobs)\n"
           "  --timeout SECONDS       stop a video that takes longer (default: no limit);\n"
           "  --timeout Nx            or N times the video's duration (both: the larger)\n"
           "  --force                 redo videos that are complete (and quarantined ones)\n"
           "  -n, --dry-run           say what would be run or skipped and why; run and\n"
           "                          write nothing\n"
           "  --keep-going            run the videos that collide with no other; the\n"
           "                          colliding ones are reported in the summary\n"
           "  --max-tries N           a video started N times whose run ended the process\n"
           "                          running it each time (killed, out of memory, a\n"
           "                          task's time limit) is quarantined (default 3)\n"
           "  -l, --list FILE         read videos from FILE, one a line ('-': standard input)\n"
           "  --glob PATTERN          in folders, take files whose name matches PATTERN\n"
           "                          (repeatable; default: the usual video extensions)\n"
           "  -o, --output-dir DIR    shotscene -o for every video\n"
           "  --mirror                with -o, keep each video's folder below DIR\n"
           "  --batch-dir DIR         where batch.csv, batch.json and the Slurm files go\n"
           "                          (default: the -o folder, else the current one)\n"
           "  --index FILE            also write an SQLite index of the batch (videos,\n"
           "                          statuses, options, outputs), rebuilt whole\n"
           "  --quiet                 print only failures and the last line\n"
           "  --shotscene PATH        the program run for each video (default: the\n"
           "                          shotscene beside this program)\n"
           "  --json, --csv, --report, --method M, --device D, --image-format F,\n"
           "  --image-width N, --split-by S, --timings, and any other --name or\n"
           "  --name=value are passed to shotscene, as is all after '--' (--stats\n"
           "  takes its file only as --stats=FILE).\n"
           "\n"
           "Slurm:\n"
           "  --slurm                 write a job-array script into DIR/slurm and submit it\n"
           "  --no-submit             with --slurm, write the script only\n"
           "  --chunk K               videos per array task (default 1, or more when the\n"
           "                          videos would not fit the cluster's MaxArraySize)\n"
           "  --tasks-at-once M       tasks running at once (the array's %M)\n"
           "  --cpus-per-task C       cores per task (default: the per-video threads)\n"
           "  --mem SIZE              memory per task (sbatch --mem, e.g. 4G)\n"
           "  --sbatch ARG            pass ARG to sbatch (repeatable; --sbatch=--time=4:00:00)\n"
           "  --setup LINE            a shell line run on the node before each task, e.g.\n"
           "                          'module load ffmpeg' (repeatable, in order)\n"
           "  --collect               build batch.csv and batch.json (and --index) from the\n"
           "                          tasks' records\n"
           "\n"
           "Exit status: 0 when every video succeeded, 1 when any failed or was not run,\n"
           "2 for a wrong command line or inputs refused before any work.\n";
}

// Succeeds only when strtol read the text to its end and the number lies in low..high: "12x" stops
// at the 'x' and fails. A number too big for long comes back as LONG_MAX, which is outside the
// ranges used here. `value` is written even on failure, so read it only after true.
bool parseNumber(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}


}  // namespace

// Fills `options` as it goes, so after a usage error the fields read before it stay set and are
// not meant for use. A single-valued option given twice keeps its last value, while inputs, lists,
// globs, setup lines, sbatch arguments and toolOptions are appended in the order given.
ParseResult parseBatchCommandLine(int argc, char** argv, BatchOptions& options, int& exitStatus,
                                  std::ostream& out, std::ostream& err) {
    // Each failing case returns this call's result, which keeps the message, the usage text and
    // the status together.
    auto usageError = [&](const std::string& message) {
        err << "shotscene-batch: " << message << std::endl;
        printUsage(err);
        exitStatus = kRefused;
        return ParseResult::Exit;
    };
    bool toolPart = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Declared inside the loop so that a value or a `missing` flag set for one argument cannot
        // carry over to the next.
        std::string value;
        bool missing = false;
        long n = 0;
        // An argument without a leading '-' is a video or a folder only before "--"; after it the
        // same word falls through to toolOptions.
        if (!toolPart && (arg.empty() || arg[0] != '-')) {
            options.inputs.push_back(arg);
            continue;
        }
        // Standard input is stored as a list, so a lone "-" and "--list -" end up the same.
        if (!toolPart && arg == "-") {
            options.lists.push_back(arg);
            continue;
        }
        // Only the first "--" switches over. A second one fails this test and goes to shotscene
        // like its neighbours.
        if (arg == "--" && !toolPart) {
            toolPart = true;
            continue;
        }
        // Options that belong to both programs, or that the batch takes over.
        if (takeValue(arg, "--output-dir", "-o", argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--output-dir (-o) needs a folder");
            options.outputDir = value;
        } else if (takeValue(arg, "--threads", nullptr, argc, argv, i, value, missing)) {
            // 0 is refused because a stored 0 means that the number is chosen from the cores.
            if (missing || !parseNumber(value, 1, kMaxThreads, n))
                return usageError("--threads needs a number from 1 to " + std::to_string(kMaxThreads));
            options.threads = static_cast<int>(n);
        } else if (arg == "--quiet") {
            // After "--" the flag keeps the value it had and nothing is added to toolOptions:
            // "--quiet a.mp4 -- --quiet" stays true through the ||, "a.mp4 -- --quiet" stays
            // false.
            options.quiet = options.quiet || !toolPart;
        } else if (arg == "--timings") {
            // Kept out of toolOptions on both sides of "--", because those are the options a
            // video's record is compared with.
            options.timings = true;
        } else if (toolPart) {
            // This case must stand before the batch's own options: it is what sends "-- --force"
            // to shotscene instead of setting `force` here.
            options.toolOptions.push_back(arg);
        } else if (arg == "-h" || arg == "--help") {
            // Help is answered as soon as it is reached, so a mistake later on the line goes
            // unreported while an earlier one has already ended the parse.
            printHelp(out);
            exitStatus = 0;
            return ParseResult::Exit;
        } else if (arg == "--version") {
            out << "shotscene-batch " << SHOTSCENE_VERSION << std::endl;
            exitStatus = 0;
            return ParseResult::Exit;
        } else if (takeValue(arg, "--jobs", "-j", argc, argv, i, value, missing)) {
            if (missing || !parseNumber(value, 1, kMaxJobs, n))
                return usageError("--jobs (-j) needs a number from 1 to " + std::to_string(kMaxJobs));
            options.jobs = static_cast<int>(n);
        } else if (takeValue(arg, "--timeout", nullptr, argc, argv, i, value, missing)) {
            // Stays null when the value is missing, as strtod is then not called; the tests below
            // look at `missing` before they follow the pointer.
            char* end = nullptr;
            const double number = missing ? 0 : std::strtod(value.c_str(), &end);
            // A factor is a number followed by a single 'x': for "3x" `end` points at the 'x' and
            // the next character closes the text. A bare "x" converts nothing, and "3xx" goes on
            // after the first 'x', so neither counts.
            const bool scaled = !missing && end != value.c_str() && *end == 'x' && end[1] == '\0';
            // Written as !(number > 0) so that a NaN, which strtod reads from "nan", is refused
            // along with 0 and negative numbers. The two forms go to separate fields, so
            // "--timeout 60 --timeout 3x" keeps both 60 and 3.
            if (missing || value.empty() || (*end != '\0' && !scaled) || !(number > 0))
                return usageError("--timeout needs a number of seconds above 0, or N times the duration as Nx");
            (scaled ? options.timeoutFactor : options.timeout) = number;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--dry-run" || arg == "-n") {
            options.dryRun = true;
        } else if (arg == "--keep-going") {
            options.keepGoing = true;
        } else if (takeValue(arg, "--max-tries", nullptr, argc, argv, i, value, missing)) {
            if (missing || !parseNumber(value, 1, 1000000, n))
                return usageError("--max-tries needs a number from 1");
            options.maxTries = static_cast<int>(n);
        } else if (takeValue(arg, "--setup", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--setup needs a shell line");
            options.setupLines.push_back(value);
        } else if (takeValue(arg, "--mem", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--mem needs a size, e.g. 4G");
            options.memory = value;
        } else if (arg == "--mirror") {
            options.mirror = true;
        } else if (takeValue(arg, "--list", "-l", argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--list (-l) needs a file ('-': standard input)");
            options.lists.push_back(value);
        } else if (takeValue(arg, "--glob", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--glob needs a pattern, e.g. '*.mp4'");
            options.globs.push_back(value);
        } else if (takeValue(arg, "--batch-dir", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--batch-dir needs a folder");
            options.batchDir = value;
        } else if (takeValue(arg, "--index", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--index needs a file, e.g. archive.sqlite");
            options.indexPath = value;
        } else if (takeValue(arg, "--shotscene", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--shotscene needs a program");
            options.shotscene = value;
        } else if (arg == "--slurm") {
            options.slurm = true;
        } else if (arg == "--no-submit") {
            // Matters only with --slurm: submit() then stops once the plan and the script are
            // written.
            options.submit = false;
        } else if (takeValue(arg, "--chunk", nullptr, argc, argv, i, value, missing)) {
            if (missing || !parseNumber(value, 1, 1000000, n))
                return usageError("--chunk needs a number of videos from 1");
            options.chunk = static_cast<int>(n);
        } else if (takeValue(arg, "--tasks-at-once", nullptr, argc, argv, i, value, missing)) {
            if (missing || !parseNumber(value, 1, 1000000, n))
                return usageError("--tasks-at-once needs a number from 1");
            options.tasksAtOnce = static_cast<int>(n);
        } else if (takeValue(arg, "--cpus-per-task", nullptr, argc, argv, i, value, missing)) {
            if (missing || !parseNumber(value, 1, kMaxThreads, n))
                return usageError("--cpus-per-task needs a number from 1 to " + std::to_string(kMaxThreads));
            options.cpusPerTask = static_cast<int>(n);
        } else if (takeValue(arg, "--sbatch", nullptr, argc, argv, i, value, missing)) {
            if (missing) return usageError("--sbatch needs an argument for sbatch");
            options.sbatchArgs.push_back(value);
        } else if (arg == "--collect") {
            options.collect = true;
        } else if (takeValue(arg, "--task", nullptr, argc, argv, i, value, missing)) {
            if (missing || value.empty()) return usageError("--task needs the plan file");
            options.taskPlan = value;
        } else if (takeValue(arg, "--task-index", nullptr, argc, argv, i, value, missing)) {
            // 0 is a real index, which is why the field's default is -1: runTask takes a negative
            // one to mean the Slurm environment variable.
            if (missing || !parseNumber(value, 0, 100000000, n))
                return usageError("--task-index needs a number from 0");
            options.taskIndex = static_cast<int>(n);
        } else if (takesToolValue(arg)) {
            // One of shotscene's options with a value (--method, --device,
            // --image-format, ...), passed on as "--method=M" however written.
            const std::string name = arg.substr(0, arg.find('='));
            // takesToolValue has already matched the name, so the result is not looked at; the
            // call is made for what it leaves in `value` and `missing`.
            takeValue(arg, name.c_str(), nullptr, argc, argv, i, value, missing);
            if (missing) return usageError(name + " needs a value");
            options.toolOptions.push_back(name + "=" + value);
        } else if (arg.rfind("--", 0) == 0) {
            // Another option of shotscene (an export, say): passed on as it stands.
            options.toolOptions.push_back(arg);
        } else {
            // What gets here starts with a single dash, such as "-x": an unknown "--name" was
            // taken by the case above.
            return usageError("unknown option '" + arg + "' (shotscene's own options go after '--')");
        }
    }
    // Tested after the loop because -o may come later on the line than --mirror.
    if (options.mirror && options.outputDir.empty())
        return usageError("--mirror needs an output folder (-o DIR)");
    // --collect and --task work from a stored plan, so they need no inputs, and the second test
    // below refuses any given instead of ignoring them.
    const bool needsInputs = !options.collect && options.taskPlan.empty();
    if (needsInputs && options.inputs.empty() && options.lists.empty())
        return usageError("no videos given");
    if (!needsInputs && !(options.inputs.empty() && options.lists.empty()))
        return usageError(std::string(options.collect ? "--collect" : "--task") +
                          " takes no videos: they are those of the plan");
    // `exitStatus` is left untouched on this path; the caller goes on with `options`.
    return ParseResult::Run;
}

}  // namespace batch
