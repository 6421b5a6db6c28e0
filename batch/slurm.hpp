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
    RunSettings settings;  // jobs and threads 0: from each task's cores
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
    std::string workingDir;   // where the tasks run (the paths are relative to it)
    int tasksAtOnce = 0;
    int cpusPerTask = 1;
    std::vector<std::string> sbatchArgs;
};
std::string jobArrayScript(const SlurmPlan& plan, const ScriptSettings& script);

// The videos of task `index`.
std::vector<Job> taskJobs(const SlurmPlan& plan, int index);

// The summary rows of a plan from its videos' records: a record of this
// video with these options gives its outcome (a complete run whose outputs
// changed since is "incomplete"); without one the video was not run.
std::vector<Outcome> collectOutcomes(const SlurmPlan& plan);

// Single-quoted for the shell.
std::string shellQuoted(const std::string& text);

}  // namespace batch
