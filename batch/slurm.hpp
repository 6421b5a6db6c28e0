#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/plan.hpp"
#include "batch/record.hpp"
#include "batch/runner.hpp"

namespace batch {

// A batch handed to Slurm: the videos and how each is analysed, written once
// by --slurm and read by every array task and by --collect.
struct SlurmPlan {
    std::vector<Job> jobs;
    // jobs and threads 0: from each task's cores; force is never kept (only
    // the submission that asks for it redoes complete videos).
    RunSettings settings;
    int chunk = 1;         // videos per array task
    std::string workingDir;  // the paths of the plan are relative to it
};

std::string planPath(const std::string& batchDir);
std::string scriptPath(const std::string& batchDir);

bool writePlan(const std::string& path, const SlurmPlan& plan, std::string& error);
bool readPlan(const std::string& path, SlurmPlan& plan, std::string& error);

int taskCount(const SlurmPlan& plan);

// The job-array script: one task per chunk of videos, at most `tasksAtOnce`
// at once (0: no limit), each running `self` --task on the plan.
struct ScriptSettings {
    std::string self;         // this program
    std::string batchDir;     // absolute
    int tasksAtOnce = 0;
    int cpusPerTask = 1;
    std::string memory;       // --mem of each task ("" : the cluster's default)
    std::vector<std::string> sbatchArgs;
    std::vector<std::string> setupLines;  // shell lines run before the task (module load ...)
};
// "" when every value can go into the script, else what cannot and why (a
// line break in any of them, an --sbatch argument that is not an option).
std::string scriptProblem(const ScriptSettings& script);
std::string jobArrayScript(const SlurmPlan& plan, const ScriptSettings& script);

// A value for an #SBATCH line: in double quotes, '"' and '\\' escaped, as
// sbatch reads its directives.
std::string directiveQuoted(const std::string& text);
// A file name for sbatch's --output: its replacement symbol '%' doubled.
std::string outputPattern(const std::string& path);

// The cluster's largest job array (MaxArraySize from scontrol show config),
// or `fallback` when it cannot be asked.
int maxArraySize(int fallback);
// The videos per task so that the array fits `maxArray` tasks.
int chunkToFit(std::size_t videos, int maxArray);

// The folder of a task's own logs, and the log of one attempt of a task of
// a job ("task-3.job-1234.attempt-0.log").
std::string logsDir(const std::string& planFile);
std::string taskLogPath(const std::string& planFile, int index, const std::string& job, const std::string& attempt);
// The journal of one attempt of a task (batch.jsonl's lines), beside its log.
std::string taskJournalPath(const std::string& planFile, int index, const std::string& job,
                            const std::string& attempt);

// What stopped this Slurm task, from the controller: "cancelled", "time
// limit", or "" when it does not say.
std::string slurmStopCause();

// The videos of task `index`.
std::vector<Job> taskJobs(const SlurmPlan& plan, int index);

// The summary rows of a plan from its videos' records: a record of this
// video with these options gives its outcome (a complete run whose outputs
// changed since is "incomplete"); without one, the last end the tasks'
// journals in the logs folder of `planFile` hold for it (a run whose record
// could not be written), else it was not run.
std::vector<Outcome> collectOutcomes(const SlurmPlan& plan, const std::string& planFile);

// Single-quoted for the shell.
std::string shellQuoted(const std::string& text);

}  // namespace batch
