#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace batch {

// What shotscene-batch was asked to do.
struct BatchOptions {
    std::vector<std::string> inputs;  // videos and folders
    std::vector<std::string> lists;   // files naming one video a line ("-": standard input)
    std::vector<std::string> globs;   // file-name patterns for folders (default: video extensions)
    int jobs = 0;                     // videos at once; 0: from the cores
    int threads = 0;                  // shotscene --threads per video; 0: from the cores
    double timeout = 0;               // seconds a video may take; 0: no limit
    double timeoutFactor = 0;         // or this many times its duration ("--timeout 3x")
    bool force = false;               // redo videos that are complete
    bool mirror = false;              // keep the input folders below the output folder
    bool quiet = false;               // only failures and the last line
    bool dryRun = false;              // say what would run and why, run nothing
    bool keepGoing = false;           // run the videos that collide with none
    int maxTries = 3;                 // starts without an end before a video is quarantined
    std::string outputDir;            // shotscene -o, for every video
    // shotscene's options that shape its outputs, in the order given; they
    // are passed on to every run and kept in each video's record.
    std::vector<std::string> toolOptions;
    bool timings = false;              // shotscene --timings (passed on, not recorded)
    std::string batchDir;              // batch.csv, batch.json and the slurm folder
    std::string indexPath;             // an SQLite index of the batch, rebuilt at its end
    std::string shotscene;             // the program run for each video
    // Slurm.
    bool slurm = false;                // write a job-array script
    bool submit = true;                // and hand it to sbatch
    int tasksAtOnce = 0;               // %M of the array; 0: no limit
    int chunk = 0;                     // videos per array task; 0: 1, or what fits the array
    int cpusPerTask = 0;               // 0: the per-video threads
    std::vector<std::string> sbatchArgs;
    std::vector<std::string> setupLines;  // shell lines in the job script before each task
    std::string memory;                // --mem of each task
    bool collect = false;              // build the summary from the tasks' records
    std::string taskPlan;              // run one array task of this plan
    int taskIndex = -1;                // -1: from SLURM_ARRAY_TASK_ID
};

enum class ParseResult { Run, Exit };

// Parses the command line. Options of shotscene may come before the inputs
// (--json, --csv, --report, -o DIR, --method M, --device D and any other
// "--name" or "--name=value") or after "--", where everything is shotscene's.
// On Exit, `exitStatus` is what the process returns and the text is printed.
ParseResult parseBatchCommandLine(int argc, char** argv, BatchOptions& options, int& exitStatus,
                                  std::ostream& out, std::ostream& err);

// Whether every option of the batch's table has a long name, a help text
// and a handler, and a help label exactly when it takes a value.
bool everyBatchOptionDescribed();

// The usage error status (a wrong command line, or inputs refused before any work).
constexpr int kRefused = 2;

}  // namespace batch
