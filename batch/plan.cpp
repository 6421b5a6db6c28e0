#include "batch/plan.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <unordered_map>

#include "common/base_name.hpp"
#include "common/output_names.hpp"

namespace fs = std::filesystem;

namespace batch {
namespace {

constexpr const char kRecordSuffix[] = "_batch.json";
constexpr const char kRunLogSuffix[] = "_batch.log";
constexpr const char kLockSuffix[] = "_batch.lock";

// The folder below the output folder that a video's files go to with --mirror.
fs::path mirroredFolder(const std::string& video) {
    const fs::path folder = fs::path(video).parent_path().lexically_normal();
    const std::string text = folder.string();
    if (folder.is_relative() && text != ".." && text.rfind("../", 0) != 0) return folder;
    return fs::absolute(video).parent_path().lexically_normal().relative_path();
}

// The same output base written two ways resolves to one key: its folder
// resolved (once per folder: an archive's videos share a few), its name kept.
class BaseKeys {
public:
    std::string operator()(const std::string& base) {
        const fs::path path(base);
        const std::string given = path.parent_path().empty() ? "." : path.parent_path().string();
        auto it = folders_.find(given);
        if (it == folders_.end()) {
            std::error_code ec;
            fs::path folder = fs::weakly_canonical(fs::absolute(given), ec);
            if (ec) folder = fs::absolute(given).lexically_normal();
            it = folders_.emplace(given, folder).first;
        }
        return (it->second / path.filename()).lexically_normal().string();
    }

private:
    std::unordered_map<std::string, fs::path> folders_;
};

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
    BaseKeys baseKey;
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

std::vector<Collision> findInputsOverwritten(const std::vector<Job>& jobs, const OutputChoice& choice) {
    std::vector<std::string> suffixes = choice.suffixes;
    suffixes.insert(suffixes.end(), {kRecordSuffix, kRunLogSuffix, kLockSuffix});
    BaseKeys baseKey;
    std::map<std::string, std::size_t> writerOfBase;
    for (std::size_t i = 0; i < jobs.size(); ++i) writerOfBase.emplace(baseKey(jobs[i].outputBase), i);
    std::vector<Collision> collisions;
    const auto collide = [&](std::size_t writer, std::size_t video, const std::string& file) {
        collisions.push_back({writer, video,
                              "\"" + jobs[video].video + "\" is one of the videos and also \"" + file +
                                  "\", a file the run of \"" + jobs[writer].video +
                                  "\" writes or removes (move the video out of its way or leave it out)"});
    };
    // By name: the video's path, as given or through its links, ends in a
    // suffix and the rest is another video's output base.
    std::unordered_map<std::string, std::size_t> videoOfFile;  // by "device:inode"
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The folder is resolved already; the name only where it is a link.
        const std::string given = baseKey(jobs[i].video);
        std::string resolved = given;
        std::error_code ec;
        if (fs::is_symlink(jobs[i].video, ec)) {
            resolved = fs::weakly_canonical(fs::absolute(jobs[i].video, ec), ec).string();
            if (ec) resolved = given;
        }
        bool found = false;
        for (const std::string& path : {given, resolved})
            for (const std::string& suffix : suffixes) {
                if (found || path.size() <= suffix.size() ||
                    path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
                    continue;
                const auto writer = writerOfBase.find(path.substr(0, path.size() - suffix.size()));
                if (writer == writerOfBase.end() || writer->second == i) continue;
                collide(writer->second, i, jobs[writer->second].outputBase + suffix);
                found = true;
            }
        struct stat info {};
        if (!found && stat(jobs[i].video.c_str(), &info) == 0)
            videoOfFile.emplace(std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino), i);
    }
    // As the same file: a planned file that exists already and is a video
    // (a hard link, or a link to it).
    for (std::size_t j = 0; j < jobs.size() && !videoOfFile.empty(); ++j)
        for (const std::string& suffix : suffixes) {
            const std::string file = jobs[j].outputBase + suffix;
            struct stat info {};
            if (stat(file.c_str(), &info) != 0) continue;
            const auto video =
                videoOfFile.find(std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
            if (video == videoOfFile.end() || video->second == j) continue;
            collide(j, video->second, file);
            videoOfFile.erase(video);
        }
    return collisions;
}

std::string lockPath(const Job& job) { return job.outputBase + kLockSuffix; }

std::string recordPath(const Job& job) { return job.outputBase + kRecordSuffix; }
std::string runLogPath(const Job& job) { return job.outputBase + kRunLogSuffix; }

}  // namespace batch
