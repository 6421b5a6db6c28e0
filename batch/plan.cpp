#include "batch/plan.hpp"

#include <filesystem>
#include <map>

#include "common/base_name.hpp"
#include "common/output_names.hpp"

namespace fs = std::filesystem;

namespace batch {
namespace {

constexpr const char kRecordSuffix[] = "_batch.json";
constexpr const char kRunLogSuffix[] = "_batch.log";

// The folder below the output folder that a video's files go to with --mirror.
fs::path mirroredFolder(const std::string& video) {
    const fs::path folder = fs::path(video).parent_path().lexically_normal();
    const std::string text = folder.string();
    if (folder.is_relative() && text != ".." && text.rfind("../", 0) != 0) return folder;
    return fs::absolute(video).parent_path().lexically_normal().relative_path();
}

// The same output base written two ways resolves to one key.
std::string baseKey(const std::string& base) {
    const fs::path path(base);
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(path.parent_path().empty() ? "." : path.parent_path()), ec);
    if (ec) folder = fs::absolute(path.parent_path()).lexically_normal();
    return (folder / path.filename()).lexically_normal().string();
}


}  // namespace

std::vector<Job> planJobs(const std::vector<std::string>& videos, const std::string& outputDir,
                          bool mirror) {
    std::vector<Job> jobs;
    for (const std::string& video : videos) {
        Job job;
        job.video = video;
        const std::string base = shotscene::videoBaseName(video);
        if (outputDir.empty()) {
            job.outputBase = base;
        } else {
            fs::path folder(outputDir);
            if (mirror) folder /= mirroredFolder(video);
            job.outputDir = folder.lexically_normal().string();
            // Only '/' separates folders: a backslash is part of a file name.
            const std::size_t separator = base.find_last_of('/');
            job.outputBase = (fs::path(job.outputDir) /
                              (separator == std::string::npos ? base : base.substr(separator + 1)))
                                 .string();
        }
        jobs.push_back(job);
    }
    return jobs;
}

std::vector<Collision> findCollisions(const std::vector<Job>& jobs, const OutputChoice& choice) {
    std::vector<Collision> collisions;
    std::map<std::string, std::size_t> firstWriter;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto [it, fresh] = firstWriter.emplace(baseKey(jobs[i].outputBase), i);
        if (fresh) continue;
        const Job& first = jobs[it->second];
        const bool sameFolder = fs::path(first.video).lexically_normal().parent_path() ==
                                fs::path(jobs[i].video).lexically_normal().parent_path();
        std::string hint;
        if (!jobs[i].outputDir.empty() && !sameFolder)
            hint = "--mirror keeps their folders apart";
        else if (sameFolder)
            hint = "rename one of them: the file name up to its first '.' names the outputs";
        else
            hint = "-o DIR --mirror keeps their folders apart";
        collisions.push_back({it->second, i,
                              "\"" + first.video + "\" and \"" + jobs[i].video + "\" would both write \"" +
                                  shotscene::outputPath(jobs[i].outputBase, shotscene::Output::ShotList) +
                                  "\" and the other files of \"" +
                                  jobs[i].outputBase + "\" (" + hint + ")"});
    }
    // Pictures or clips of every video into one folder: named after the
    // video's file name alone.
    for (const std::string& folder : sharedFolders(choice)) {
        std::map<std::string, std::size_t> inFolder;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const std::string name = fs::path(jobs[i].outputBase).filename().string();
            const auto [it, fresh] = inFolder.emplace(baseKey((fs::path(folder) / name).string()), i);
            if (fresh || baseKey(jobs[it->second].outputBase) == baseKey(jobs[i].outputBase)) continue;
            collisions.push_back({it->second, i,
                                  "\"" + jobs[it->second].video + "\" and \"" + jobs[i].video +
                                      "\" would both write their pictures or clips as \"" + folder + "/" + name +
                                      "-...\" (leave out the folder of the option: each video's then go with "
                                      "its other files)"});
        }
    }
    return collisions;
}

std::string recordPath(const Job& job) { return job.outputBase + kRecordSuffix; }
std::string runLogPath(const Job& job) { return job.outputBase + kRunLogSuffix; }

}  // namespace batch
