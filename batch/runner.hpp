#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/plan.hpp"
#include "batch/record.hpp"

namespace batch {

struct RunSettings {
    std::string shotscene;                 // the program run for each video
    std::string tool;                      // its name and version, kept in the records
    std::vector<std::string> toolOptions;  // shotscene options that shape the outputs
    bool timings = false;
    int jobs = 1;
    int threads = 1;
    double timeout = 0;  // seconds; 0: none
    bool force = false;
    bool quiet = false;
    bool terminal = false;  // progress drawn in place
    std::string summaryPath;  // named in the last line
    // The output bases of the whole batch when `jobs` is a part of it (an
    // array task's videos), so that a video's files are told from another's.
    std::vector<std::string> allBases;
};

struct RunResult {
    std::vector<Outcome> outcomes;  // one per job, in the jobs' order
    int signal = 0;                 // the signal that ended the batch early, if any
    bool refused = false;           // shotscene refused its command line
};

// Runs every job that is not complete already, `jobs` at a time, each in its
// own shotscene process, and writes each one's record. SIGINT, SIGTERM and
// SIGHUP stop the running videos and end the batch with what is done.
RunResult runJobs(const std::vector<Job>& jobs, const RunSettings& settings, std::ostream& err);

// The command line one video is analysed with.
std::vector<std::string> childCommand(const Job& job, const RunSettings& settings);

}  // namespace batch
