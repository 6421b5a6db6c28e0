#include "batch/plan.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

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
    // Normalised before the test below, so that a hidden climb shows: "a/../../b" becomes "../b".
    const fs::path folder = fs::path(video).parent_path().lexically_normal();
    const std::string text = folder.string();
    // A folder that climbs with ".." would leave the output folder, so it takes its absolute path
    // without the root instead.
    if (folder.is_relative() && text != ".." && text.rfind("../", 0) != 0) return folder;
    return fs::absolute(video).parent_path().lexically_normal().relative_path();
}

// The same output base written two ways resolves to one key: its folder
// resolved (once per folder: an archive's videos share a few), its name kept.
class BaseKeys {
public:
    std::string operator()(const std::string& base) {
        const auto [folder, name] = split(base);
        if (name.empty() || name == "." || name == "..") {
            const fs::path path(base);
            return (resolved(path.parent_path().empty() ? "." : path.parent_path().string()) /
                    path.filename())
                .lexically_normal()
                .string();
        }
        auto it = folders_.find(folder);
        if (it == folders_.end()) it = folders_.emplace(folder, resolved(folder).string()).first;
        return it->second + (it->second.back() == '/' ? "" : "/") + name;
    }

    // The folder of a path as given ("." for none) and its file name; only
    // '/' separates them.
    static std::pair<std::string, std::string> split(const std::string& path) {
        const std::size_t separator = path.rfind('/');
        if (separator == std::string::npos) return {".", path};
        return {separator == 0 ? "/" : path.substr(0, separator), path.substr(separator + 1)};
    }

private:
    static fs::path resolved(const std::string& folder) {
        std::error_code ec;
        fs::path path = fs::weakly_canonical(fs::absolute(folder), ec);
        if (ec) path = fs::absolute(folder).lexically_normal();
        return path;
    }
    std::unordered_map<std::string, std::string> folders_;
};

// The first job of each output base, found by the hash of its key (the key
// is made again to confirm a match): an archive's keys are not all held at
// once.
class FirstWriters {
public:
    FirstWriters(const std::vector<Job>& jobs, BaseKeys& keys) : jobs_(jobs), keys_(keys) {}
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t find(const std::string& key) const {
        const auto [from, to] = byHash_.equal_range(std::hash<std::string>{}(key));
        for (auto it = from; it != to; ++it)
            if (keys_(jobs_[it->second].outputBase) == key) return it->second;
        return kNone;
    }
    // The job that has `key` already, else kNone, and job `index` then has it.
    std::size_t add(const std::string& key, std::size_t index) {
        const std::size_t first = find(key);
        if (first == kNone) byHash_.emplace(std::hash<std::string>{}(key), index);
        return first;
    }

private:
    const std::vector<Job>& jobs_;
    BaseKeys& keys_;
    std::unordered_multimap<std::size_t, std::size_t> byHash_;
};

std::string inodeKey(dev_t device, ino_t inode) {
    return std::to_string(device) + ":" + std::to_string(inode);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Hands each entry of the folder that is one of the videos (by inode, links
// followed) to `matches`, with the video's number; a video it matches (true)
// is taken out of `videoOfFile`.
void matchFolderEntries(const std::string& folder, std::unordered_map<std::string, std::size_t>& videoOfFile,
                        const std::function<bool(const std::string& name, std::size_t video)>& matches) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    struct stat own {};
    const int dirFd = dirfd(dir);
    if (fstat(dirFd, &own) != 0) {
        closedir(dir);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string key;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(dirFd, entry->d_name, &info, 0) != 0) continue;
            key = inodeKey(info.st_dev, info.st_ino);
        } else {
            key = inodeKey(own.st_dev, entry->d_ino);
        }
        const auto video = videoOfFile.find(key);
        if (video != videoOfFile.end() && matches(entry->d_name, video->second)) videoOfFile.erase(video);
    }
    closedir(dir);
}

}  // namespace

std::vector<Job> planJobs(std::vector<std::string> videos, const std::string& outputDir, bool mirror) {
    std::vector<Job> jobs;
    jobs.reserve(videos.size());
    for (std::string& video : videos) {
        Job job;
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
        job.video = std::move(video);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::vector<Collision> findCollisions(const std::vector<Job>& jobs, const OutputChoice& choice) {
    std::vector<Collision> collisions;
    BaseKeys baseKey;
    FirstWriters firstWriters(jobs, baseKey);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::size_t firstIndex = firstWriters.add(baseKey(jobs[i].outputBase), i);
        if (firstIndex == FirstWriters::kNone) continue;
        const Job& first = jobs[firstIndex];
        const bool sameFolder = fs::path(first.video).lexically_normal().parent_path() ==
                                fs::path(jobs[i].video).lexically_normal().parent_path();
        std::string hint;
        if (!jobs[i].outputDir.empty() && !sameFolder)
            hint = "--mirror keeps their folders apart";
        else if (sameFolder)
            hint = "rename one of them: the file name up to its first '.' names the outputs";
        else
            hint = "-o DIR --mirror keeps their folders apart";
        collisions.push_back({firstIndex, i,
                              "\"" + first.video + "\" and \"" + jobs[i].video + "\" would both write \"" +
                                  shotscene::outputPath(jobs[i].outputBase, shotscene::Output::ShotList) +
                                  "\" and the other files of \"" + jobs[i].outputBase + "\" (" + hint + ")"});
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
    FirstWriters writerOfBase(jobs, baseKey);
    for (std::size_t i = 0; i < jobs.size(); ++i) writerOfBase.add(baseKey(jobs[i].outputBase), i);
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
                if (found || !endsWith(path, suffix)) continue;
                const std::size_t writer = writerOfBase.find(path.substr(0, path.size() - suffix.size()));
                if (writer == FirstWriters::kNone || writer == i) continue;
                collide(writer, i, jobs[writer].outputBase + suffix);
                found = true;
            }
        struct stat info {};
        if (!found && stat(jobs[i].video.c_str(), &info) == 0)
            videoOfFile.emplace(inodeKey(info.st_dev, info.st_ino), i);
    }
    // As the same file: a planned file that exists already and is a video
    // (a hard link, or a link to it). Each output folder is read once and its
    // entries matched to the videos by inode: no file is looked up per
    // planned name.
    std::unordered_set<std::string> outputFolders;
    for (const Job& job : jobs) outputFolders.insert(BaseKeys::split(job.outputBase).first);
    for (const std::string& folder : outputFolders) {
        if (videoOfFile.empty()) break;
        matchFolderEntries(folder, videoOfFile, [&](const std::string& name, std::size_t video) {
            for (const std::string& suffix : suffixes) {
                if (!endsWith(name, suffix)) continue;
                const std::size_t writer = writerOfBase.find(baseKey(
                    (folder == "/" ? "" : folder) + "/" + name.substr(0, name.size() - suffix.size())));
                if (writer == FirstWriters::kNone || writer == video) continue;
                collide(writer, video, jobs[writer].outputBase + suffix);
                return true;
            }
            return false;
        });
    }
    return collisions;
}

std::string lockPath(const Job& job) { return job.outputBase + kLockSuffix; }

std::string recordPath(const Job& job) { return job.outputBase + kRecordSuffix; }
std::string runLogPath(const Job& job) { return job.outputBase + kRunLogSuffix; }

}  // namespace batch
