#include "batch/slurm.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/output_file.hpp"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace batch {
namespace {

constexpr int kPlanVersion = 1;

}  // namespace

std::string planPath(const std::string& batchDir) { return (fs::path(batchDir) / "slurm" / "plan.json").string(); }
std::string scriptPath(const std::string& batchDir) {
    return (fs::path(batchDir) / "slurm" / "batch.sbatch").string();
}

bool writePlan(const std::string& path, const SlurmPlan& plan, std::string& error) {
    ordered_json jobs = ordered_json::array();
    for (const Job& job : plan.jobs)
        jobs.push_back({{"video", job.video}, {"output_dir", job.outputDir}, {"output_base", job.outputBase}});
    const RunSettings& s = plan.settings;
    const ordered_json j = {{"plan", kPlanVersion},  {"shotscene", s.shotscene},
                            {"tool", s.tool},        {"tool_options", s.toolOptions},
                            {"timings", s.timings},  {"jobs_per_task", s.jobs},
                            {"threads", s.threads},  {"timeout", s.timeout},
                            {"force", s.force},      {"chunk", plan.chunk},
                            {"working_dir", plan.workingDir},
                            {"videos", jobs}};
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    return shotscene::writeWholeFile(path, j.dump(1) + "\n", error);
}

bool readPlan(const std::string& path, SlurmPlan& plan, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the plan \"" + path + "\" (is this the --batch-dir of a --slurm run?)";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const ordered_json j = ordered_json::parse(text);
        if (j.at("plan").get<int>() != kPlanVersion) throw std::runtime_error("another version");
        RunSettings& s = plan.settings;
        s.shotscene = j.at("shotscene").get<std::string>();
        s.tool = j.at("tool").get<std::string>();
        s.toolOptions = j.at("tool_options").get<std::vector<std::string>>();
        s.timings = j.at("timings").get<bool>();
        s.jobs = j.at("jobs_per_task").get<int>();
        s.threads = j.at("threads").get<int>();
        s.timeout = j.at("timeout").get<double>();
        s.force = j.at("force").get<bool>();
        plan.chunk = std::max(1, j.at("chunk").get<int>());
        plan.workingDir = j.at("working_dir").get<std::string>();
        plan.jobs.clear();
        for (const auto& v : j.at("videos")) {
            Job job;
            job.video = v.at("video").get<std::string>();
            job.outputDir = v.at("output_dir").get<std::string>();
            job.outputBase = v.at("output_base").get<std::string>();
            plan.jobs.push_back(job);
        }
        for (const Job& job : plan.jobs) s.allBases.push_back(job.outputBase);
    } catch (const std::exception& e) {
        error = "the plan \"" + path + "\" is damaged: " + e.what();
        return false;
    }
    return true;
}

int taskCount(const SlurmPlan& plan) {
    const std::size_t chunk = static_cast<std::size_t>(plan.chunk);
    return static_cast<int>((plan.jobs.size() + chunk - 1) / chunk);
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string jobArrayScript(const SlurmPlan& plan, const ScriptSettings& script) {
    const int tasks = taskCount(plan);
    std::string array = "0-" + std::to_string(tasks - 1);
    if (script.tasksAtOnce > 0) array += "%" + std::to_string(script.tasksAtOnce);
    const std::string logs = (fs::path(script.batchDir) / "slurm" / "logs").string();
    std::string text = "#!/bin/sh\n";
    text += "#SBATCH --job-name=shotscene-batch\n";
    text += "#SBATCH --array=" + array + "\n";
    text += "#SBATCH --cpus-per-task=" + std::to_string(script.cpusPerTask) + "\n";
    text += "#SBATCH --chdir=" + script.workingDir + "\n";
    text += "#SBATCH --output=" + logs + "/task-%a.log\n";
    for (const std::string& arg : script.sbatchArgs) text += "#SBATCH " + arg + "\n";
    text += "# " + std::to_string(plan.jobs.size()) + " videos, " + std::to_string(plan.chunk) +
            " per task. Each task analyses its videos of the plan with the cores\n"
            "# Slurm gives it (SLURM_CPUS_PER_TASK) and leaves a record beside each\n"
            "# video's outputs; shotscene-batch --collect --batch-dir " +
            script.batchDir +
            "\n"
            "# turns the records into batch.csv and batch.json. A task run again skips\n"
            "# the videos that are complete.\n";
    text += "exec " + shellQuoted(script.self) + " --task " + shellQuoted(planPath(script.batchDir)) + "\n";
    return text;
}

std::vector<Job> taskJobs(const SlurmPlan& plan, int index) {
    const std::size_t chunk = static_cast<std::size_t>(plan.chunk);
    const std::size_t first = static_cast<std::size_t>(index) * chunk;
    if (index < 0 || first >= plan.jobs.size()) return {};
    const std::size_t last = std::min(plan.jobs.size(), first + chunk);
    return std::vector<Job>(plan.jobs.begin() + static_cast<long>(first),
                            plan.jobs.begin() + static_cast<long>(last));
}

std::vector<Outcome> collectOutcomes(const SlurmPlan& plan) {
    std::vector<Outcome> outcomes;
    for (const Job& job : plan.jobs) {
        Outcome outcome;
        const std::optional<Record> record = readRecord(recordPath(job));
        const FileStamp video = stampOf(job.video);
        if (!record || !(record->video == FileStamp{record->video.path, video.size, video.mtimeNs}) ||
            record->options != plan.settings.toolOptions || record->tool != plan.settings.tool) {
            outcome.status = kNotRun;
            outcome.message = record ? "its record is of another video or other options" : "no record of a run";
        } else {
            outcome = record->outcome;
            if (outcome.status == kOk) {
                const std::string why = whyNotComplete(*record, job.outputBase, video, plan.settings.toolOptions, plan.settings.tool);
                if (!why.empty()) {
                    outcome.status = kIncomplete;
                    outcome.message = why;
                }
            }
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

}  // namespace batch
