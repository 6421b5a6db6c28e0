/*
 * Carries a batch through a Slurm job array, from a saved plan to the rows of its summary. The
 * plan goes to disk as JSON beside a generated shell script, and each array task reads it back and
 * takes its slice of the videos by index. The plan file's path is the one thing the stages share:
 * the logs folder, each attempt's log and its journal are all derived from it. Collecting reads
 * the videos' records first and turns to the journals only for videos that have no record file.
 * Script values have to pass the check for unusable characters before the script is built, since
 * building it reports no errors.
 */
#include "batch/slurm.hpp"
#include "common/counted.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "batch/child.hpp"
#include "batch/summary.hpp"
#include "batch/text.hpp"
#include "common/output_file.hpp"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace batch {
namespace {

// A plan is read only when its number equals this one, so a change to the keys or to their meaning
// needs a new number here.
constexpr int kPlanVersion = 2;

}  // namespace

std::string planPath(const std::string& batchDir) { return (fs::path(batchDir) / "slurm" / "plan.json").string(); }
std::string scriptPath(const std::string& batchDir) {
    return (fs::path(batchDir) / "slurm" / "batch.sbatch").string();
}

// Keeps only what a task needs to analyse its videos; settings such as force, quiet and the
// journal path are not written. Paths go through pathJson and have to be read back with pathFrom,
// and every key written here is required by readPlan.
bool writePlan(const std::string& path, const SlurmPlan& plan, std::string& error) {
    ordered_json jobs = ordered_json::array();
    for (const Job& job : plan.jobs)
        jobs.push_back({{"video", pathJson(job.video)},
                        {"output_dir", pathJson(job.outputDir)},
                        {"output_base", pathJson(job.outputBase)}});
    const RunSettings& s = plan.settings;
    const ordered_json j = {{"plan", kPlanVersion},  {"shotscene", pathJson(s.shotscene)},
                            {"tool", s.tool},        {"tool_options", s.toolOptions},
                            {"timings", s.timings},  {"jobs_per_task", s.jobs},
                            {"threads", s.threads},  {"timeout", s.timeout}, {"timeout_factor", s.timeoutFactor},
                            {"max_tries", s.maxTries}, {"chunk", plan.chunk},
                            {"working_dir", pathJson(plan.workingDir)},
                            {"videos", jobs}};
    std::error_code ec;
    // The result is not looked at here: if the folder could not be made, the write below fails and
    // fills in `error`.
    fs::create_directories(fs::path(path).parent_path(), ec);
    return shotscene::writeWholeFile(path, dumpJson(j, 1) + "\n", error);
}

// Fills `plan` field by field, so after a false return it may be half filled and must not be used.
// Settings that the plan does not store keep the values the caller had in them.
bool readPlan(const std::string& path, SlurmPlan& plan, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the plan \"" + path + "\" (is this the --batch-dir of a --slurm run?)";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const ordered_json j = ordered_json::parse(text);
        // A missing key, a value of the wrong type and another plan number all throw, and end in
        // the one "damaged" message below.
        if (j.at("plan").get<int>() != kPlanVersion) throw std::runtime_error("another version");
        RunSettings& s = plan.settings;
        s.shotscene = pathFrom(j.at("shotscene"));
        s.tool = j.at("tool").get<std::string>();
        s.toolOptions = j.at("tool_options").get<std::vector<std::string>>();
        s.timings = j.at("timings").get<bool>();
        s.jobs = j.at("jobs_per_task").get<int>();
        s.threads = j.at("threads").get<int>();
        s.timeout = j.at("timeout").get<double>();
        s.timeoutFactor = j.at("timeout_factor").get<double>();
        s.maxTries = j.at("max_tries").get<int>();
        // At least 1, because taskCount divides by it and taskJobs multiplies the task's index by
        // it.
        plan.chunk = std::max(1, j.at("chunk").get<int>());
        plan.workingDir = pathFrom(j.at("working_dir"));
        plan.jobs.clear();
        for (const auto& v : j.at("videos")) {
            Job job;
            job.video = pathFrom(v.at("video"));
            job.outputDir = pathFrom(v.at("output_dir"));
            job.outputBase = pathFrom(v.at("output_base"));
            plan.jobs.push_back(job);
        }
    } catch (const std::exception& e) {
        error = "the plan \"" + path + "\" is damaged: " + e.what();
        return false;
    }
    return true;
}

// Rounds up, so that a last, shorter chunk gets a task too: 10 videos at 4 per task give (10 + 3)
// / 4 = 3 tasks. An empty plan gives 0. The chunk must be at least 1.
int taskCount(const SlurmPlan& plan) {
    const std::size_t chunk = static_cast<std::size_t>(plan.chunk);
    return static_cast<int>((plan.jobs.size() + chunk - 1) / chunk);
}

// Inside single quotes the shell takes every character literally, so only a single quote needs
// care: it closes the quotes, adds an escaped quote and opens them again. it's becomes 'it'\''s',
// and an empty text becomes '', which is still one argument.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string directiveQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Only the literal part of a name may pass through here: a folder "50%" becomes "50%%", while the
// %A and %a that Slurm is to replace are appended afterwards.
std::string outputPattern(const std::string& path) {
    std::string pattern;
    for (char c : path) {
        if (c == '%') pattern += '%';
        pattern += c;
    }
    return pattern;
}

// Returns the first problem found. The program's path and the set-up lines are not checked for
// backslashes, because they go into the shell part of the script and not into a directive.
std::string scriptProblem(const ScriptSettings& script) {
    // The length 3 is needed for the NUL to be among the characters searched for: without it the
    // string would end before it. A NUL is thus reported as a line break too.
    auto broken = [](const std::string& text) { return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos; };
    if (broken(script.self)) return "the path of shotscene-batch holds a line break";
    if (broken(script.batchDir)) return "--batch-dir holds a line break, which a job script cannot hold";
    if (broken(script.memory)) return "--mem holds a line break";
    // Slurm reads a backslash in a directive's value itself (in --output it
    // ends the file name's patterns), so the value it acts on is not the one given.
    const auto slashed = [](const std::string& text) { return text.find('\\') != std::string::npos; };
    if (slashed(script.batchDir))
        return "--batch-dir holds a backslash, which Slurm would take out of the tasks' log path (choose a "
               "folder without one)";
    if (slashed(script.memory)) return "--mem holds a backslash";
    for (const std::string& arg : script.sbatchArgs) {
        if (broken(arg)) return "--sbatch '" + arg + "' holds a line break";
        if (slashed(arg)) return "--sbatch '" + arg + "' holds a backslash, which Slurm would read itself";
        // True unless the argument begins with a dash, so an empty argument is turned down as
        // well.
        if (arg.rfind("-", 0) != 0) return "--sbatch '" + arg + "' is not an option of sbatch (give --sbatch=--name=value)";
    }
    for (const std::string& line : script.setupLines)
        if (broken(line)) return "--setup takes one line each (give it once per line)";
    return "";
}

// Expects values that scriptProblem has accepted and a plan with at least one video, since the
// last index is the task count less one.
std::string jobArrayScript(const SlurmPlan& plan, const ScriptSettings& script) {
    const int tasks = taskCount(plan);
    // Indices start at 0 and include the last, matching taskJobs: 10 videos at 4 per task with 2
    // tasks at once give "0-2%2".
    std::string array = "0-" + std::to_string(tasks - 1);
    if (script.tasksAtOnce > 0) array += "%" + std::to_string(script.tasksAtOnce);
    const std::string plan_ = planPath(script.batchDir);
    // Slurm's own output: what happens before the task opens its log (the
    // set-up lines, a program missing on the node). Appended, so that a
    // requeued task keeps what its earlier attempts said.
    const std::string slurmOutput = outputPattern(logsDir(plan_)) + "/slurm-%A_%a.out";
    std::string text = "#!/bin/sh\n";
    text += "#SBATCH --job-name=shotscene-batch\n";
    text += "#SBATCH --array=" + array + "\n";
    text += "#SBATCH --cpus-per-task=" + std::to_string(script.cpusPerTask) + "\n";
    if (!script.memory.empty()) text += "#SBATCH " + directiveQuoted("--mem=" + script.memory) + "\n";
    text += "#SBATCH " + directiveQuoted("--output=" + slurmOutput) + "\n";
    text += "#SBATCH --open-mode=append\n";
    // sbatch stops reading directives at the first command of the script, so these have to come
    // before the set-up lines.
    for (const std::string& arg : script.sbatchArgs) text += "#SBATCH " + directiveQuoted(arg) + "\n";
    text += "# " + shotscene::counted(static_cast<long long>(plan.jobs.size()), "video") + ", " +
            std::to_string(plan.chunk) +
            " per task. Each task analyses its videos of the plan with the cores\n"
            "# Slurm gives it (SLURM_CPUS_PER_TASK), leaves a record beside each video's\n"
            "# outputs and its log in the logs folder, one per job and attempt;\n"
            "# shotscene-batch --collect turns the records into batch.csv and batch.json.\n"
            "# A task run again skips the videos that are complete. Arguments given to\n"
            "# this script (--force) go to every task.\n";
    // Written unquoted, as they are shell code. They run in the shell that later becomes the task,
    // so the environment they set up reaches it.
    for (const std::string& line : script.setupLines) text += line + "\n";
    const std::string self = shellQuoted(script.self);
    // Runs on the node, where $(hostname) is expanded, so the message names the machine that lacks
    // the program. The quoted path stands outside the double quotes on both sides, which keeps its
    // characters literal.
    text += "[ -x " + self + " ] || { echo \"shotscene-batch: \"" + self +
            "\" is not on $(hostname) (the nodes need the same paths)\" >&2; exit 2; }\n";
    // With exec the program takes over the shell's process: signals sent to that process reach it
    // directly, and its exit status is the script's. "$@" hands on the script's own arguments
    // unchanged, one by one.
    text += "exec " + self + " --task " + shellQuoted(plan_) + " \"$@\"\n";
    return text;
}

int maxArraySize(int fallback) {
    std::string output;
    if (runCaptured({"scontrol", "show", "config"}, output) != 0) return fallback;
    const std::string key = "MaxArraySize";
    const std::size_t at = output.find(key);
    if (at == std::string::npos) return fallback;
    // Takes the first equals sign after the key, however many spaces pad the column; strtol then
    // skips the blanks before the number. A value that is no number reads as 0 and gives the
    // fallback.
    const std::size_t equals = output.find('=', at);
    if (equals == std::string::npos) return fallback;
    const long value = std::strtol(output.c_str() + equals + 1, nullptr, 10);
    return value > 0 ? static_cast<int>(value) : fallback;
}

// Rounds up: 2500 videos with room for 1001 tasks give 3500 / 1001 = 3 per task, which taskCount
// turns into 834 tasks. The result is at least 1 even with no videos, as the plan's chunk has to
// be, and a limit below 1 counts as 1.
int chunkToFit(std::size_t videos, int maxArray) {
    const std::size_t tasks = static_cast<std::size_t>(std::max(1, maxArray));
    return static_cast<int>(std::max<std::size_t>(1, (videos + tasks - 1) / tasks));
}

std::string logsDir(const std::string& planFile) {
    return (fs::path(planFile).parent_path() / "logs").string();
}

// Job and attempt are part of the name, so a requeued or resubmitted task does not write into an
// earlier one's log.
std::string taskLogPath(const std::string& planFile, int index, const std::string& job, const std::string& attempt) {
    return (fs::path(logsDir(planFile)) /
            ("task-" + std::to_string(index) + ".job-" + job + ".attempt-" + attempt + ".log"))
        .string();
}

std::string taskJournalPath(const std::string& planFile, int index, const std::string& job,
                            const std::string& attempt) {
    std::string path = taskLogPath(planFile, index, job, attempt);
    // Swaps the four characters of ".log" for ".jsonl", so the ending given by taskLogPath must
    // keep that length. collectOutcomes finds journals by this extension.
    return path.replace(path.size() - 4, 4, ".jsonl");
}

namespace {

// The value of "Key=value" in scontrol's output ("" when absent).
std::string fieldOf(const std::string& output, const std::string& key) {
    // The space before the key keeps it from matching the tail of a longer key. The 2 added below
    // steps over that space and the equals sign; the value ends at the next space or line end.
    const std::size_t at = output.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 2;
    const std::size_t end = output.find_first_of(" \n", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Seconds of a Slurm duration ([D-]HH:MM:SS, MM:SS); -1 for UNLIMITED or unknown.
long durationSeconds(const std::string& text) {
    if (text.empty() || text == "UNLIMITED") return -1;
    long days = 0;
    std::string rest = text;
    if (const std::size_t dash = rest.find('-'); dash != std::string::npos) {
        days = std::atol(rest.substr(0, dash).c_str());
        rest = rest.substr(dash + 1);
    }
    long seconds = 0;
    std::size_t start = 0;
    // Each part moves the sum up by a factor of 60, so the same loop reads two parts or three.
    // "1-02:30:00" goes 2, 150, 9000, and with the day's 86400 gives 95400.
    for (;;) {
        const std::size_t colon = rest.find(':', start);
        seconds = seconds * 60 + std::atol(rest.substr(start, colon - start).c_str());
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return days * 86400 + seconds;
}

}  // namespace

// Asks in order of certainty: the job's state, then the notice in its standard error, then its run
// time against its limit. Outside a Slurm job, or when scontrol fails, the answer is "".
std::string slurmStopCause() {
    const char* id = std::getenv("SLURM_JOB_ID");
    if (id == nullptr) return "";
    std::string output;
    if (runCaptured({"scontrol", "show", "job", id}, output) != 0) return "";
    const std::string state = fieldOf(output, "JobState");
    if (state == "TIMEOUT") return kTimeLimit;
    if (state == "CANCELLED") return kCancelled;
    // While the job ends its state is COMPLETING; slurmstepd has already
    // said why in the job's standard error ("*** JOB 12 ON node CANCELLED AT
    // ... DUE TO TIME LIMIT ***").
    bool ok = false;
    const std::string stderrText = readText(fieldOf(output, "StdErr"), ok);
    // The last notice counts: the script has Slurm append to this file, so it may still hold the
    // notice of an earlier attempt.
    const std::size_t notice = stderrText.rfind("*** JOB ");
    if (notice != std::string::npos) {
        const std::string line = stderrText.substr(notice, stderrText.find('\n', notice) - notice);
        // Tested before CANCELLED, because the notice of a time limit contains that word too.
        if (line.find("DUE TO TIME LIMIT") != std::string::npos) return kTimeLimit;
        if (line.find("CANCELLED") != std::string::npos) return kCancelled;
    }
    // An unlimited or unreadable limit is -1 and decides nothing. With a limit of 00:10:00, a run
    // time of 600 seconds or more counts as the time limit.
    const long limit = durationSeconds(fieldOf(output, "TimeLimit"));
    if (limit > 0 && durationSeconds(fieldOf(output, "RunTime")) >= limit) return kTimeLimit;
    return "";
}

// With 10 videos at 4 per task, task 2 starts at position 8 and gets the last two; task 3 would
// start at 12 and gets none. A negative index also gives none. The slices follow the plan's order,
// so tasks share no position and leave none out.
std::vector<Job> taskJobs(const SlurmPlan& plan, int index) {
    const std::size_t chunk = static_cast<std::size_t>(plan.chunk);
    const std::size_t first = static_cast<std::size_t>(index) * chunk;
    if (index < 0 || first >= plan.jobs.size()) return {};
    const std::size_t last = std::min(plan.jobs.size(), first + chunk);
    return std::vector<Job>(plan.jobs.begin() + static_cast<long>(first),
                            plan.jobs.begin() + static_cast<long>(last));
}

// The rows keep the order of the plan's jobs, which writeSummary relies on when it pairs them by
// position. Nothing here changes folder, so relative paths of the plan need the current directory
// to be its workingDir.
std::vector<Outcome> collectOutcomes(const SlurmPlan& plan, const std::string& planFile) {
    std::vector<Outcome> outcomes;
    std::map<std::string, std::size_t> unrecorded;  // video, position
    std::error_code ec;
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
        // A row that says "not run" although a record file exists, such as one made with other
        // options, is left as it is: the journals are asked only where there is no file. If a
        // video is listed twice, the map keeps its first position.
        outcomes.push_back(outcomeFromRecord(plan.jobs[i], plan.settings.toolOptions, plan.settings.tool));
        if (outcomes.back().status == kNotRun && !fs::is_regular_file(recordPath(plan.jobs[i]), ec))
            unrecorded.emplace(plan.jobs[i].video, i);
    }
    if (unrecorded.empty()) return outcomes;
    // Journals in name order: a later attempt's line comes after an earlier one's.
    std::vector<std::string> journals;
    // A logs folder that cannot be opened gives an empty listing through `ec`, and the rows stay
    // as the records left them.
    for (const auto& entry : fs::directory_iterator(logsDir(planFile), ec))
        if (entry.path().extension() == ".jsonl") journals.push_back(entry.path().string());
    std::sort(journals.begin(), journals.end());
    for (const std::string& journal : journals) {
        std::ifstream in(journal, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            try {
                const ordered_json j = ordered_json::parse(line);
                // The journal's path has to equal the plan's video text exactly. Each later match
                // overwrites the earlier one, so the last line for a video stands.
                const auto it = unrecorded.find(pathFrom(j.at("path")));
                if (it == unrecorded.end()) continue;
                Outcome& o = outcomes[it->second];
                o.status = j.at("status").get<std::string>();
                // A null means there is no exit status, held as -1, which the summary writes as
                // null again.
                o.exitStatus = j.at("exit_status").is_null() ? -1 : j.at("exit_status").get<int>();
                o.seconds = j.at("seconds").get<double>();
                o.message = j.at("message").get<std::string>();
            } catch (const nlohmann::json::exception&) {
                continue;  // a line cut short by a killed task, or foreign
            }
        }
    }
    return outcomes;
}

}  // namespace batch
