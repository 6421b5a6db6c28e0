#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/plan.hpp"
#include "batch/record.hpp"

namespace batch {

struct RunResult {
    std::vector<Outcome> outcomes;  // one per job, in the jobs' order
    std::vector<bool> settled;      // outcomes[i] is of this run (not "not run")
    int signal = 0;                 // the signal that ended the batch early, if any
    bool refused = false;           // shotscene refused its command line
    bool summaryFailed = false;     // the summary could not be written
};

struct RunSettings {
    std::string shotscene;                 // the program run for each video
    std::string tool;                      // its name and version, kept in the records
    std::vector<std::string> toolOptions;  // shotscene options that shape the outputs
    bool timings = false;
    int jobs = 1;
    int threads = 1;
    double timeout = 0;        // seconds; 0: none
    double timeoutFactor = 0;  // times the video's duration; 0: none (the larger limit holds)
    bool force = false;
    bool quiet = false;
    bool terminal = false;  // progress drawn in place
    std::string summaryPath;  // named in the last line
    // Writes the summary once every video has ended, before the last line
    // that counts its rows: it may fill in the outcomes of the videos this
    // run did not settle (from their records), which the line then counts;
    // false with `error` set when it cannot be written.
    std::function<bool(RunResult&, std::string& error)> writeSummary;
    std::string journalPath;  // one JSON line appended per video as it ends; "": none
    int maxTries = 3;         // a video that ended its task this often is quarantined
    // In a Slurm task: its job (written into the records, so that a requeued
    // task of a --force submission does not redo what that job did already)
    // and what ended it when it is stopped ("cancelled", "time limit").
    std::string job;
    std::string (*stopCause)() = nullptr;
};

// Runs every job that is not complete already, `jobs` at a time, each in its
// own shotscene process, and writes each one's record. SIGINT, SIGTERM and
// SIGHUP stop the running videos and end the batch with what is done.
// A job whose outcome in `given` has a status is settled already (a
// collision) and not run.
RunResult runJobs(const std::vector<Job>& jobs, const RunSettings& settings, std::ostream& err,
                  std::vector<Outcome> given = {});

// What a batch does with a video before running anything: run it (and why:
// no record, a failed run, an output changed, --force), or settle it at once
// (skipped as complete, quarantined, its video missing).
struct Decision {
    enum Action { Run, Settled } action = Run;
    std::string why;   // for Run
    Outcome outcome;   // for Settled
    FileStamp video;
    int tries = 0;     // earlier starts that ended the process running them
};
Decision decide(const Job& job, const RunSettings& settings);

// The command line one video is analysed with.
std::vector<std::string> childCommand(const Job& job, const RunSettings& settings);

}  // namespace batch
