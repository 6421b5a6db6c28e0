#include "batch/command.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <ostream>

#include "batch/batch_options.hpp"
#include "batch/child.hpp"
#include "batch/inputs.hpp"
#include "batch/plan.hpp"
#include "batch/progress.hpp"
#include "batch/runner.hpp"
#include "batch/slurm.hpp"
#include "batch/split.hpp"
#include "batch/summary.hpp"
#include "common/output_file.hpp"

namespace fs = std::filesystem;

namespace batch {
namespace {

constexpr int kSomeFailed = 1;
// Collisions and problems listed before the batch is refused; more are counted.
constexpr std::size_t kProblemsShown = 20;

int refuse(std::ostream& err, const std::string& message) {
    err << "shotscene-batch: " << message << std::endl;
    return kRefused;
}

std::string thisProgram(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
    return fs::absolute(argv0).string();
}

// The shotscene beside this program, unless one is named.
std::string shotsceneProgram(const BatchOptions& options, const std::string& self) {
    if (!options.shotscene.empty()) return fs::absolute(options.shotscene).string();
    return (fs::path(self).parent_path() / "shotscene").string();
}

// Its name and version ("shotscene 0.1.0"), kept in each record so that
// another build redoes the videos; "" when it does not run.
std::string toolIdentity(const std::string& shotscene) {
    std::string output;
    if (runCaptured({shotscene, "--version"}, output) != 0) return "";
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

bool listProblems(std::ostream& err, const std::vector<std::string>& problems) {
    for (std::size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
        err << "shotscene-batch: " << problems[i] << std::endl;
    if (problems.size() > kProblemsShown)
        err << "shotscene-batch: and " << problems.size() - kProblemsShown << " more" << std::endl;
    return !problems.empty();
}

int summaryStatus(const RunResult& result, const std::vector<Outcome>& outcomes) {
    if (result.signal != 0) return 128 + result.signal;
    if (result.refused) return kRefused;
    for (const Outcome& o : outcomes)
        if (!succeeded(o)) return kSomeFailed;
    return 0;
}

// The plan's paths are relative to the folder it was made in.
bool enterWorkingDir(const SlurmPlan& plan, std::ostream& err) {
    if (chdir(plan.workingDir.c_str()) == 0) return true;
    err << "shotscene-batch: cannot enter \"" << plan.workingDir << "\", the plan's folder" << std::endl;
    return false;
}

int collect(const std::string& givenBatchDir, std::ostream& err) {
    SlurmPlan plan;
    std::string error;
    if (!readPlan(planPath(givenBatchDir), plan, error)) return refuse(err, error);
    const std::string batchDir = fs::absolute(givenBatchDir).string();
    if (!enterWorkingDir(plan, err)) return kRefused;
    const std::vector<Outcome> outcomes = collectOutcomes(plan);
    if (!writeSummary(batchDir, plan.jobs, outcomes, error)) return refuse(err, error);
    Progress progress(err, /*terminal=*/false, /*quiet=*/true, plan.jobs.size());
    int status = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!succeeded(outcomes[i])) status = kSomeFailed;
        progress.ended(plan.jobs[i].video, outcomes[i], false);
    }
    progress.close((fs::path(batchDir) / "batch.csv").string());
    return status;
}

int runTask(const BatchOptions& options, std::ostream& err) {
    SlurmPlan plan;
    std::string error;
    if (!readPlan(options.taskPlan, plan, error)) return refuse(err, error);
    if (!enterWorkingDir(plan, err)) return kRefused;
    int index = options.taskIndex;
    if (index < 0) {
        const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
        if (id == nullptr) return refuse(err, "--task needs SLURM_ARRAY_TASK_ID or --task-index");
        index = std::atoi(id);
    }
    const std::vector<Job> jobs = taskJobs(plan, index);
    if (jobs.empty()) return refuse(err, "the plan has no task " + std::to_string(index));
    int cores = usableCores();
    if (const char* cpus = std::getenv("SLURM_CPUS_PER_TASK"); cpus != nullptr && std::atoi(cpus) > 0)
        cores = std::atoi(cpus);
    RunSettings settings = plan.settings;
    const Split split = chooseSplit(cores, static_cast<int>(jobs.size()), settings.jobs, settings.threads);
    settings.jobs = split.jobs;
    settings.threads = split.threads;
    settings.quiet = options.quiet;
    settings.terminal = false;
    err << "shotscene-batch: task " << index << ": " << jobs.size() << " videos, " << split.jobs
        << " at once, --threads " << split.threads << " each" << std::endl;
    const RunResult result = runJobs(jobs, settings, err);
    return summaryStatus(result, result.outcomes);
}

int submit(const BatchOptions& options, const std::vector<Job>& jobs, RunSettings settings,
           const std::string& batchDir, const std::string& self, std::ostream& out,
           std::ostream& err) {
    SlurmPlan plan;
    plan.jobs = jobs;
    plan.chunk = options.chunk;
    plan.workingDir = fs::current_path().string();
    settings.jobs = options.jobs;
    settings.threads = options.threads;
    plan.settings = settings;
    ScriptSettings script;
    script.self = self;
    script.batchDir = fs::absolute(batchDir).lexically_normal().string();
    script.workingDir = plan.workingDir;
    script.tasksAtOnce = options.tasksAtOnce;
    script.cpusPerTask = options.cpusPerTask > 0 ? options.cpusPerTask
                         : options.threads > 0   ? options.threads
                                                 : kDefaultThreadsPerVideo;
    script.sbatchArgs = options.sbatchArgs;
    std::string error;
    std::error_code ec;
    fs::create_directories(fs::path(script.batchDir) / "slurm" / "logs", ec);
    if (ec) return refuse(err, "cannot make \"" + script.batchDir + "/slurm\": " + ec.message());
    for (const Job& job : jobs) {
        if (!job.outputDir.empty()) fs::create_directories(job.outputDir, ec);
        if (ec) return refuse(err, "cannot make output folder \"" + job.outputDir + "\": " + ec.message());
    }
    if (!writePlan(planPath(batchDir), plan, error)) return refuse(err, error);
    const std::string scriptFile = scriptPath(batchDir);
    {
        shotscene::OutputFile file(scriptFile, /*binary=*/true);
        const std::string text = jobArrayScript(plan, script);
        if (file.isOpen()) std::fwrite(text.data(), 1, text.size(), file.get());
        if (!file.isOpen() || !file.commit()) return refuse(err, file.error());
    }
    out << "shotscene-batch: " << jobs.size() << " videos in " << taskCount(plan)
        << " array tasks: " << scriptFile << std::endl;
    if (!options.submit) return 0;
    std::string output;
    const int status = runCaptured({"sbatch", "--parsable", scriptFile}, output);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    if (status != 0)
        return refuse(err, "sbatch " + (status < 0 ? std::string("cannot be run") : "failed") +
                               (output.empty() ? "" : ": " + output));
    out << "shotscene-batch: submitted job " << output << "; when it has ended: shotscene-batch --collect --batch-dir "
        << shellQuoted(script.batchDir) << std::endl;
    return 0;
}

}  // namespace

int batchMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    BatchOptions options;
    int status = 0;
    if (parseBatchCommandLine(argc, argv, options, status, out, err) == ParseResult::Exit) return status;
    const std::string batchDir = !options.batchDir.empty()  ? options.batchDir
                                 : !options.outputDir.empty() ? options.outputDir
                                                              : ".";
    if (options.collect) return collect(batchDir, err);
    if (!options.taskPlan.empty()) return runTask(options, err);

    const std::string self = thisProgram(argc > 0 ? argv[0] : "shotscene-batch");
    RunSettings settings;
    settings.shotscene = shotsceneProgram(options, self);
    settings.tool = toolIdentity(settings.shotscene);
    if (settings.tool.empty())
        return refuse(err, "cannot run \"" + settings.shotscene + "\" (--shotscene names another)");
    settings.toolOptions = options.toolOptions;
    settings.timings = options.timings;
    settings.timeout = options.timeout;
    settings.force = options.force;
    settings.quiet = options.quiet;
    settings.terminal = isatty(STDERR_FILENO) != 0;
    settings.summaryPath = (fs::path(batchDir) / "batch.csv").string();

    if (!options.outputDir.empty() && !fs::is_directory(options.outputDir))
        return refuse(err, "output folder \"" + options.outputDir + "\" does not exist");
    std::vector<std::string> problems;
    const std::vector<std::string> videos =
        gatherVideos(options.inputs, options.lists, options.globs, in, problems);
    if (listProblems(err, problems)) return kRefused;
    if (videos.empty()) return refuse(err, "no videos found");
    const std::vector<Job> jobs = planJobs(videos, options.outputDir, options.mirror);
    if (listProblems(err, findCollisions(jobs))) {
        err << "shotscene-batch: nothing was analysed" << std::endl;
        return kRefused;
    }
    std::error_code ec;
    fs::create_directories(batchDir, ec);
    if (options.slurm) return submit(options, jobs, settings, batchDir, self, out, err);

    const Split split = chooseSplit(usableCores(), static_cast<int>(jobs.size()), options.jobs, options.threads);
    settings.jobs = split.jobs;
    settings.threads = split.threads;
    if (!options.quiet)
        err << "shotscene-batch: " << jobs.size() << " videos, " << split.jobs << " at once, --threads "
            << split.threads << " each" << std::endl;
    const RunResult result = runJobs(jobs, settings, err);
    std::string error;
    if (!writeSummary(batchDir, jobs, result.outcomes, error)) {
        err << "shotscene-batch: the summary cannot be written: " << error << std::endl;
        return kSomeFailed;
    }
    return summaryStatus(result, result.outcomes);
}

}  // namespace batch
