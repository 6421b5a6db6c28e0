/*
 * Drives a whole batch, from the command line to the exit status. batchMain parses the options and
 * then either collects a finished plan, runs one task of a plan, or builds a fresh list of jobs.
 * In the last case the videos are gathered, planned and checked for collisions, and the result
 * goes to a dry run, a Slurm submission or a run on this machine. The vector `given` runs beside
 * `jobs`, index for index: an outcome with an empty status is still to be decided, and one with a
 * status is settled and is not run. Slurm tasks and the collection take their settings from the
 * plan that submit wrote.
 */
#include "batch/command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <ostream>

#include "batch/batch_options.hpp"
#include "batch/child.hpp"
#include "batch/index.hpp"
#include "batch/inputs.hpp"
#include "batch/job_threads.hpp"
#include "batch/outputs.hpp"
#include "batch/plan.hpp"
#include "batch/probe.hpp"
#include "batch/progress.hpp"
#include "batch/runner.hpp"
#include "batch/slurm.hpp"
#include "batch/summary.hpp"
#include "batch/text.hpp"
#include "common/output_file.hpp"
#include "common/counted.hpp"

namespace fs = std::filesystem;

namespace batch {
namespace {

// Exit status when the batch ran but some video did not succeed, or when a local run could not
// write its summary or index. Refusals return kRefused instead.
constexpr int kSomeFailed = 1;
// shotscene's status for a command line it refuses (-1).
constexpr int kToolUsageStatus = 255;
// MaxArraySize of a Slurm cluster that does not say (Slurm's own default).
constexpr int kDefaultMaxArraySize = 1001;
// Collisions and problems listed before the batch is refused; more are counted.
constexpr std::size_t kProblemsShown = 20;

// Returns the status as well as printing the message, so callers can write `return refuse(...)` in
// one step.
int refuse(std::ostream& err, const std::string& message) {
    err << "shotscene-batch: " << message << std::endl;
    return kRefused;
}

// The link in /proc names the running executable whatever argv[0] says. Where it cannot be read,
// argv[0] is made absolute against the current folder.
std::string thisProgram(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
    return fs::absolute(argv0).string();
}

// The shotscene beside this program, unless one is named.
std::string shotsceneProgram(const BatchOptions& options, const std::string& self) {
    // Made absolute because the path is stored in the plan, and a task changes to the plan's
    // folder before it runs the program.
    if (!options.shotscene.empty()) return fs::absolute(options.shotscene).string();
    return (fs::path(self).parent_path() / "shotscene").string();
}

// Its name and version ("shotscene 0.1.0"), kept in each record so that
// another build redoes the videos; "" when it does not run.
std::string toolIdentity(const std::string& shotscene) {
    std::string output;
    // Any status but 0 gives "". batchMain then refuses the batch, and runTask reports the program
    // as not runnable on that machine.
    if (runCaptured({shotscene, "--version"}, output) != 0) return "";
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// "" when shotscene takes these options; else its refusal. Asked of a video
// that does not exist in a fresh folder: the options are read before the
// video, and nothing is written.
std::string optionsProblem(const std::string& shotscene, const std::vector<std::string>& toolOptions) {
    // An empty TMPDIR counts as unset, otherwise the folder would be made directly under "/".
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/shotscene-batch-XXXXXX";
    // mkdtemp fills in the X characters in place, so `folder` points into `pattern`, which has to
    // live as long as `folder` is used.
    char* folder = mkdtemp(pattern.data());
    // Without a folder the check is skipped and the options count as accepted. This check alone
    // does not stop a batch.
    if (folder == nullptr) return "";
    std::vector<std::string> argv = {shotscene, "--quiet"};
    argv.insert(argv.end(), toolOptions.begin(), toolOptions.end());
    // The "--" ends the options, so the path after it is read as the video whatever the user's
    // options were.
    argv.insert(argv.end(), {"--", std::string(folder) + "/none.mp4"});
    std::string output;
    const int status = runCaptured(argv, output);
    std::error_code ec;
    fs::remove_all(folder, ec);
    // Only the usage status means that the options were refused. The missing video makes the tool
    // fail in any case, so other failures say nothing about the options.
    if (status != kToolUsageStatus) return "";
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    // Keeps the first line of the refusal. With no newline, find gives npos and substr takes the
    // whole text.
    const std::size_t line = output.find('\n');
    return "shotscene refused its command line: " + output.substr(0, line);
}

// Prints the problems and returns whether there were any, so a caller can test and report in one
// call. With 25 problems, 20 are listed and the last line says "and 5 more".
bool listProblems(std::ostream& err, const std::vector<std::string>& problems) {
    for (std::size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        err << "shotscene-batch: " << shownText(problems[i]) << std::endl;
    if (problems.size() > kProblemsShown)
        err << "shotscene-batch: and " << problems.size() - kProblemsShown << " more" << std::endl;
    return !problems.empty();
}

// One line a video: what a batch would do with it and why; nothing is
// written or run.
int dryRun(const std::vector<Job>& jobs, const std::vector<Outcome>& given, const RunSettings& settings,
           std::ostream& out) {
    std::size_t toRun = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Only an unsettled job is put to decide. For a settled one the empty Decision is a
        // filler, and the two lines below take the outcome from `given`.
        const Decision d = given[i].status.empty() ? decide(jobs[i], settings) : Decision{};
        const Outcome& settled = given[i].status.empty() ? d.outcome : given[i];
        const bool runs = given[i].status.empty() && d.action == Decision::Run;
        toRun += runs ? 1 : 0;
        // The first word is "run" or the status that the video already has. The reason after the
        // colon comes from the decision for a video that would run, and from the outcome's message
        // otherwise.
        out << (runs ? "run" : settled.status) << " \"" << shownText(jobs[i].video) << "\"";
        const std::string why = runs ? d.why : settled.message;
        if (!why.empty()) out << ": " << shownText(why);
        out << "\n";
    }
    out << "shotscene-batch: " << toRun << " of "
        << shotscene::counted(static_cast<long long>(jobs.size()), "video") << " would run" << std::endl;
    // A dry run ends with 0 even when some videos are settled as collisions or as unread folders.
    return 0;
}

// The order decides which status wins. A signal comes first, as 128 plus its number in the manner
// of shells (SIGINT, 2, gives 130; SIGTERM, 15, gives 143). A refusal comes next, and a failed
// video counts only when neither happened.
int summaryStatus(const RunResult& result, const std::vector<Outcome>& outcomes) {
    if (result.signal != 0) return 128 + result.signal;
    if (result.refused) return kRefused;
    for (const Outcome& o : outcomes)
        if (!succeeded(o)) return kSomeFailed;
    return 0;
}

// The plan's paths are relative to the folder it was made in.
bool enterWorkingDir(const SlurmPlan& plan, std::ostream& err) {
    // This changes the folder of the whole process, so a relative path from the command line means
    // something else afterwards. Callers make such paths absolute first.
    if (chdir(plan.workingDir.c_str()) == 0) return true;
    err << "shotscene-batch: cannot enter \"" << plan.workingDir << "\", the plan's folder" << std::endl;
    return false;
}

// Turns the ended tasks of a plan into one summary: reads the plan, gathers an outcome for each
// job, writes the summary and, if asked, the index, then passes the outcomes to a quiet Progress.
// The status is 0 only if every outcome succeeded.
int collect(const std::string& givenBatchDir, const std::string& indexPath, std::ostream& err) {
    SlurmPlan plan;
    std::string error;
    if (!readPlan(planPath(givenBatchDir), plan, error)) return refuse(err, error);
    // Resolved before enterWorkingDir, so that the summary and the index land where the user meant
    // and not below the plan's folder. An empty index path stays empty, which is what turns the
    // index off further down.
    const std::string batchDir = fs::absolute(givenBatchDir).string();
    const std::string index = indexPath.empty() ? "" : fs::absolute(indexPath).string();
    if (!enterWorkingDir(plan, err)) return kRefused;
    const std::vector<Outcome> outcomes =
        collectOutcomes(plan, fs::absolute(planPath(givenBatchDir)).string());
    if (!writeSummary(batchDir, plan.jobs, outcomes, error)) return refuse(err, error);
    if (!index.empty() && !writeIndex(index, plan.jobs, outcomes, error)) return refuse(err, error);
    Progress progress(err, /*terminal=*/false, /*quiet=*/true, plan.jobs.size());
    int status = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!succeeded(outcomes[i])) status = kSomeFailed;
        progress.ended(plan.jobs[i].video, outcomes[i], false);
    }
    progress.close((fs::path(batchDir) / "batch.csv").string(), outcomes);
    return status;
}

int runTask(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    SlurmPlan plan;
    std::string error;
    // Absolute from the start, because the journal's path is derived from it after the change of
    // folder.
    const std::string planFile = fs::absolute(options.taskPlan).string();
    if (!readPlan(planFile, plan, error)) return refuse(err, error);
    // A negative index means that none was given on the command line, and the one Slurm sets for
    // the array task is used. An explicit index lets a task run outside Slurm.
    int index = options.taskIndex;
    if (index < 0) {
        const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
        if (id == nullptr) return refuse(err, "--task needs SLURM_ARRAY_TASK_ID or --task-index");
        index = std::atoi(id);
    }
    // In a Slurm job, a log of its own per job and attempt: a resubmitted or
    // requeued task never overwrites what an earlier one said.
    const char* job = std::getenv("SLURM_ARRAY_JOB_ID");
    if (job == nullptr) job = std::getenv("SLURM_JOB_ID");
    // Slurm sets this count when a job is restarted. Without it the attempt is "0", so the first
    // run and each requeued one get different log and journal paths.
    const char* restarts = std::getenv("SLURM_RESTART_COUNT");
    const std::string attempt = restarts != nullptr ? restarts : "0";
    if (job != nullptr) {
        const std::string log = taskLogPath(planFile, index, job, attempt);
        // O_APPEND keeps what a file of the same name already holds. If the log cannot be opened
        // the task still runs, with its messages going to the standard error it was started with.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Written to `out`, which is not redirected, so the job's ordinary output tells where
            // the log is.
            out << "shotscene-batch: task " << index << " logs to " << log << std::endl;
            // Descriptor 2 now leads to the log, for this process and for the children that
            // inherit it. The copy made by dup2 does not carry close-on-exec, while `fd` does and
            // is no longer needed. This comes before the checks below so that their refusals can
            // reach the log too.
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    if (!enterWorkingDir(plan, err)) return kRefused;
    // The program the plan names must still be the one it was made with.
    const std::string now = toolIdentity(plan.settings.shotscene);
    // The records carry the tool's identity, so a different build on this node would mix results
    // of two versions in one batch. An empty `now` means that the program did not run here, and it
    // gets its own wording.
    if (now != plan.settings.tool)
        return refuse(err, "\"" + plan.settings.shotscene + "\" is " +
                               (now.empty() ? std::string("not runnable here") : "now \"" + now + "\"") +
                               ", the plan was made for \"" + plan.settings.tool +
                               "\" (make the plan again with --slurm)");
    const std::vector<Job> jobs = taskJobs(plan, index);
    if (jobs.empty()) return refuse(err, "the plan has no task " + std::to_string(index));
    // What Slurm granted to the task goes before what the machine seems to offer. A value that is
    // not a positive number is ignored.
    int cores = usableCores();
    if (const char* cpus = std::getenv("SLURM_CPUS_PER_TASK"); cpus != nullptr && std::atoi(cpus) > 0)
        cores = std::atoi(cpus);
    // The plan holds the --jobs and --threads that the user asked for, not a finished split. The
    // split is made here, where the real number of cores and the size of this task are known.
    RunSettings settings = plan.settings;
    const Split split = chooseSplit(cores, static_cast<int>(jobs.size()), settings.jobs, settings.threads);
    settings.jobs = split.jobs;
    settings.threads = split.threads;
    settings.quiet = options.quiet;
    settings.terminal = false;
    // Taken from this task's own command line. The plan always holds false, so --force does not
    // stick to a plan that is used again.
    settings.force = options.force;
    settings.job = job != nullptr ? job : "";
    settings.stopCause = slurmStopCause;
    // Index, job and attempt together name the journal, so tasks running at the same time do not
    // share one. Outside Slurm the job part is "none".
    settings.journalPath = taskJournalPath(planFile, index, job != nullptr ? job : "none", attempt);
    err << "shotscene-batch: task " << index << " of job " << (job != nullptr ? job : "(none)")
        << ", attempt " << attempt << ": " << shotscene::counted(static_cast<long long>(jobs.size()), "video")
        << ", " << split.jobs << " at once, --threads " << split.threads << " each" << std::endl;
    const RunResult result = runJobs(jobs, settings, err);
    return summaryStatus(result, result.outcomes);
}

// Writes the plan and the job array script, and hands the script to sbatch when asked. Folders
// come first, then the plan, then the script, then sbatch, so a task that starts at once finds
// everything it reads.
int submit(const BatchOptions& options, const std::vector<Job>& jobs, RunSettings settings,
           const std::string& batchDir, const std::string& self, std::ostream& out,
           std::ostream& err) {
    SlurmPlan plan;
    plan.jobs = jobs;
    // The jobs' paths may be relative. Each task, and the collection, enters this folder before
    // using them.
    plan.workingDir = fs::current_path().string();
    // The user's own wishes replace the values in `settings`, and each task works out its split
    // from them.
    settings.jobs = options.jobs;
    settings.threads = options.threads;
    settings.force = false;  // given to this submission's tasks alone, below
    plan.settings = settings;
    ScriptSettings script;
    script.self = self;
    // The script can start in any folder, so it gets an absolute path. For example "." in /data/x
    // becomes "/data/x/." and then "/data/x/".
    script.batchDir = fs::absolute(batchDir).lexically_normal().string();
    script.tasksAtOnce = options.tasksAtOnce;
    // An explicit --cpus-per-task wins, then --threads, then the default for one video. With no
    // CPU count and --threads 4, each task asks for 4 CPUs.
    script.cpusPerTask = options.cpusPerTask > 0 ? options.cpusPerTask
                         : options.threads > 0   ? options.threads
                                                 : kDefaultThreadsPerVideo;
    script.sbatchArgs = options.sbatchArgs;
    script.setupLines = options.setupLines;
    script.memory = options.memory;
    // Checked before any folder or file is made, so a refusal leaves nothing behind.
    if (const std::string problem = scriptProblem(script); !problem.empty()) return refuse(err, problem);
    // The array must fit the cluster's MaxArraySize (array indices 0 to
    // MaxArraySize - 1).
    const int maxArray = maxArraySize(kDefaultMaxArraySize);
    plan.chunk = options.chunk > 0 ? options.chunk : chunkToFit(jobs.size(), maxArray);
    // An explicit --chunk can still make too many tasks. With a limit of 1001, 1001 tasks fit as
    // indices 0 to 1000 and 1002 are refused, and the message names a chunk that fits.
    if (taskCount(plan) > maxArray)
        return refuse(err, shotscene::counted(static_cast<long long>(jobs.size()), "video") + " at --chunk " +
                               std::to_string(plan.chunk) + " make " + std::to_string(taskCount(plan)) +
                               " array tasks, more than this cluster's " + "MaxArraySize of " +
                               std::to_string(maxArray) + " (--chunk " +
                               std::to_string(chunkToFit(jobs.size(), maxArray)) + " or more fits)");
    std::string error;
    std::error_code ec;
    fs::create_directories(fs::path(script.batchDir) / "slurm" / "logs", ec);
    if (ec) return refuse(err, "cannot make \"" + script.batchDir + "/slurm\": " + ec.message());
    // Several jobs can share a folder. Making one that already exists is not an error, so no check
    // for repeats is needed.
    for (const Job& job : jobs) {
        if (!job.outputDir.empty()) fs::create_directories(job.outputDir, ec);
        if (ec) return refuse(err, "cannot make output folder \"" + job.outputDir + "\": " + ec.message());
    }
    if (!writePlan(planPath(batchDir), plan, error)) return refuse(err, error);
    const std::string scriptFile = scriptPath(batchDir);
    {
        // The inner block ends `file` before the script's path is printed or passed to sbatch.
        shotscene::OutputFile file(scriptFile, /*binary=*/true);
        const std::string text = jobArrayScript(plan, script);
        if (file.isOpen()) std::fwrite(text.data(), 1, text.size(), file.get());
        if (!file.isOpen() || !file.commit()) return refuse(err, file.error());
    }
    out << "shotscene-batch: " << shotscene::counted(static_cast<long long>(jobs.size()), "video") << " in "
        << taskCount(plan) << " array tasks of " << plan.chunk << ": " << scriptFile << std::endl;
    // Without --submit the plan and the script stay on disk, ready to be submitted by hand.
    if (!options.submit) return 0;
    std::string output;
    // --parsable makes sbatch print the bare job id instead of a sentence, and that id goes into
    // the message below. Arguments after the script's name are passed by sbatch to the script.
    std::vector<std::string> sbatch = {"sbatch", "--parsable", scriptFile};
    if (options.force) sbatch.push_back("--force");  // to this job's tasks, requeued ones too
    const int status = runCaptured(sbatch, output);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    // A negative status means that sbatch could not be started, a positive one that it ran and
    // failed. What it printed is added when there is any.
    if (status != 0)
        return refuse(err, "sbatch " + (status < 0 ? std::string("cannot be run") : "failed") +
                               (output.empty() ? "" : ": " + output));
    out << "shotscene-batch: submitted job " << output << "; when it has ended: shotscene-batch --collect --batch-dir "
        << shellQuoted(script.batchDir) << std::endl;
    return 0;
}

// The settings of a batch run on this machine (the split of the cores
// apart); `tool` is "" when the program does not run.
RunSettings localSettings(const BatchOptions& options, const std::string& batchDir, const std::string& self) {
    // The numbers of jobs and threads are left to the caller: runHere fills in a split for this
    // machine, submit the values the user gave.
    RunSettings settings;
    settings.shotscene = shotsceneProgram(options, self);
    settings.tool = toolIdentity(settings.shotscene);
    settings.toolOptions = normaliseOptions(options.toolOptions);
    settings.timings = options.timings;
    settings.maxTries = options.maxTries;
    settings.journalPath = (fs::path(batchDir) / "batch.jsonl").string();
    settings.timeout = options.timeout;
    settings.timeoutFactor = options.timeoutFactor;
    settings.force = options.force;
    settings.quiet = options.quiet;
    // Progress goes to standard error, so that is the stream asked, whatever standard output is
    // connected to.
    settings.terminal = isatty(STDERR_FILENO) != 0;
    settings.summaryPath = (fs::path(batchDir) / "batch.csv").string();
    return settings;
}

// Gives `given`, one outcome a job, a collision's status for both videos of
// every collision. False (told on `err`) when the batch is refused: an
// option naming one file for every video, or collisions without
// --keep-going.
bool settleCollisions(const std::vector<Job>& jobs, const std::vector<std::string>& toolOptions,
                      bool keepGoing, std::vector<Outcome>& given, std::ostream& err) {
    const OutputChoice outputs = outputChoice(toolOptions);
    // One named statistics file is fine for a single video. With more, each video would write over
    // the last, and --keep-going does not help because every video is affected.
    if (!sharedFile(outputs).empty() && jobs.size() > 1) {
        refuse(err, "--stats=" + sharedFile(outputs) + " would be written by every one of the " +
                        std::to_string(jobs.size()) +
                        " videos (--stats alone gives each video its own <name>_stats.csv)");
        return false;
    }
    std::vector<Collision> collisions = findCollisions(jobs, outputs);
    // Two kinds of collision are treated alike from here on: outputs that clash with each other,
    // and outputs that would overwrite an input.
    for (const Collision& c : findInputsOverwritten(jobs, outputs)) collisions.push_back(c);
    std::vector<std::string> messages;
    for (const Collision& c : collisions) messages.push_back(c.message);
    // listProblems has to stay on the left of the &&, so that the collisions are printed even when
    // --keep-going lets the batch go on.
    if (listProblems(err, messages) && !keepGoing) {
        err << "shotscene-batch: nothing was analysed (--keep-going runs the videos that collide with none)"
            << std::endl;
        return false;
    }
    // With --keep-going both videos of every collision are left out.
    given.assign(jobs.size(), Outcome{});
    // With three jobs and a collision of 0 and 2, those two get a status and job 1 stays empty,
    // which means it will run. A video in several collisions keeps the message of the last one.
    for (const Collision& c : collisions)
        for (std::size_t i : {c.first, c.second}) {
            given[i].status = kCollision;
            given[i].message = c.message;
        }
    return true;
}

// A folder that cannot be read is a row of its own: the videos in it are
// not done, and the batch's status says so. Each of `folders` is the folder
// and, after a newline, why it cannot be read.
void addUnreadFolders(const std::vector<std::string>& folders, std::vector<Job>& jobs,
                      std::vector<Outcome>& given) {
    // Adds to `jobs` and `given` together, which keeps their indices in step. It has to come after
    // settleCollisions, which sizes `given` afresh. For "/v/a\nPermission denied" the row's video
    // is "/v/a" and the rest is the reason.
    for (const std::string& folder : folders) {
        const std::size_t split = folder.find('\n');
        // The output base stays empty, and that is how runHere and writeIndex know that there is
        // no record to read for this row.
        Job unread;
        unread.video = folder.substr(0, split);
        jobs.push_back(unread);
        Outcome outcome;
        outcome.status = kFailed;
        outcome.message = "cannot read folder \"" + unread.video + "\": " + folder.substr(split + 1) +
                          " (the videos in it are left out)";
        given.push_back(outcome);
    }
}

// The output folder is made as the batch folder is, once the batch is known
// to run. "" or the problem.
std::string makeFolders(const std::string& batchDir, const std::string& outputDir) {
    // An empty output folder is skipped. The first folder that cannot be made ends the loop, with
    // its name in the message.
    for (const std::string& folder : {batchDir, outputDir}) {
        std::error_code ec;
        if (!folder.empty()) fs::create_directories(folder, ec);
        if (ec) return "cannot make folder \"" + folder + "\": " + ec.message();
    }
    return "";
}

// The job array of the videos not settled already (the colliding ones are
// left out).
int submitUnsettled(const BatchOptions& options, const std::vector<Job>& jobs,
                    const std::vector<Outcome>& given, const RunSettings& settings,
                    const std::string& batchDir, const std::string& self, std::ostream& out,
                    std::ostream& err) {
    // Only jobs with an empty status go into the plan, so neither colliding videos nor the rows of
    // unread folders become work for a task.
    std::vector<Job> kept;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (given[i].status.empty()) kept.push_back(jobs[i]);
    if (kept.size() < jobs.size())
        err << "shotscene-batch: " << jobs.size() - kept.size() << " colliding videos left out of the job"
            << std::endl;
    if (kept.empty()) return refuse(err, "no videos left to submit");
    return submit(options, kept, settings, batchDir, self, out, err);
}

// Runs the batch on this machine, the cores shared among the videos, and
// writes its summary (and index).
int runHere(const BatchOptions& options, const std::vector<Job>& jobs, std::vector<Outcome> given,
            RunSettings settings, const std::string& batchDir, std::ostream& err) {
    const Split split = chooseSplit(usableCores(), static_cast<int>(jobs.size()), options.jobs, options.threads);
    settings.jobs = split.jobs;
    settings.threads = split.threads;
    if (!options.quiet)
        err << "shotscene-batch: " << shotscene::counted(static_cast<long long>(jobs.size()), "video") << ", "
            << split.jobs << " at once, --threads " << split.threads << " each" << std::endl;
    // The summary of the whole batch: this run's ends, and for the videos
    // it did not reach what their records say.
    const std::vector<std::string>& toolOptions = settings.toolOptions;
    const std::string& tool = settings.tool;
    // The lambda holds references to this function's locals, `settings` among them, so it may only
    // be called while runHere is active. A video settled in this run keeps its new outcome. For
    // another the record on disk is used, unless it says kNotRun, in which case the runner's
    // outcome stands.
    settings.writeSummary = [&](RunResult& result, std::string& error) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (!result.settled[i] && !jobs[i].outputBase.empty()) {
                Outcome recorded = outcomeFromRecord(jobs[i], toolOptions, tool);
                if (recorded.status != kNotRun) result.outcomes[i] = std::move(recorded);
            }
        return writeSummary(batchDir, jobs, result.outcomes, error);
    };
    const RunResult result = runJobs(jobs, settings, err, std::move(given));
    const std::vector<Outcome>& outcomes = result.outcomes;
    // With no summary written, the index is not tried either.
    if (result.summaryFailed) return kSomeFailed;
    std::string error;
    if (!options.indexPath.empty() && !writeIndex(options.indexPath, jobs, outcomes, error)) {
        err << "shotscene-batch: " << error << std::endl;
        return kSomeFailed;
    }
    return summaryStatus(result, outcomes);
}

}  // namespace

int batchMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    // Looked at before the options are parsed: with this as its only argument the program serves
    // probes and starts no batch.
    if (argc == 2 && argv[1] == kProbeHelperArgument) return serveProbes();
    BatchOptions options;
    int status = 0;
    if (parseBatchCommandLine(argc, argv, options, status, out, err) == ParseResult::Exit) return status;
    // With --output-dir "out" and no batch folder, the journal and the summary go to
    // out/batch.jsonl and out/batch.csv. With neither option they go to the current folder.
    const std::string batchDir = !options.batchDir.empty()    ? options.batchDir
                                 : !options.outputDir.empty() ? options.outputDir
                                                              : ".";
    // Both return before the tool is looked up, because they take the program and its options from
    // the plan.
    if (options.collect) return collect(batchDir, options.indexPath, err);
    if (!options.taskPlan.empty()) return runTask(options, out, err);

    const std::string self = thisProgram(argc > 0 ? argv[0] : "shotscene-batch");
    RunSettings settings = localSettings(options, batchDir, self);
    if (settings.tool.empty())
        return refuse(err, "cannot run \"" + settings.shotscene + "\" (--shotscene names another)");

    std::vector<std::string> problems, unreadableFolders;
    std::vector<std::string> videos =
        gatherVideos(options.inputs, options.lists, options.globs, in, problems, unreadableFolders);
    // An input that does not exist or a list that cannot be read refuses the batch even with
    // --keep-going, which concerns collisions only.
    if (listProblems(err, problems)) return kRefused;
    // Unreadable folders alone are enough to go on, so that they appear as failed rows instead of
    // as "no videos found".
    if (videos.empty() && unreadableFolders.empty()) return refuse(err, "no videos found");
    // Asked once here, so that a mistyped option gives one refusal and not one failure for each
    // video.
    if (const std::string problem = optionsProblem(settings.shotscene, settings.toolOptions);
        !problem.empty())
        return refuse(err, problem);
    std::vector<Job> jobs = planJobs(std::move(videos), options.outputDir, options.mirror);
    std::vector<Outcome> given;
    if (!settleCollisions(jobs, settings.toolOptions, options.keepGoing, given, err)) return kRefused;
    addUnreadFolders(unreadableFolders, jobs, given);
    // Has to stay ahead of makeFolders, since a dry run must leave the disk as it was.
    if (options.dryRun) return dryRun(jobs, given, settings, out);
    if (const std::string problem = makeFolders(batchDir, options.outputDir); !problem.empty())
        return refuse(err, problem);
    if (options.slurm) return submitUnsettled(options, jobs, given, settings, batchDir, self, out, err);
    return runHere(options, jobs, std::move(given), settings, batchDir, err);
}

}  // namespace batch
