#include "app/safety/staged_outputs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/safety/output_dir.hpp"
#include "common/base_name.hpp"
#include "common/remove_tree.hpp"

namespace shotscene {
namespace {

constexpr const char* kFolderSuffix = ".tmp-";
constexpr std::size_t kRandomChars = 6;  // mkdtemp's XXXXXX
// The staged files are named by this rather than by the base name, so that
// a base name that fits in the final names also fits here.
constexpr const char* kStagedName = "out";
// Held locked (flock) by the live run; made under a second name and renamed,
// so that a lock file others can see is always already locked.
constexpr const char* kLockName = "lock";
constexpr const char* kNewLockName = "lock.new";
// What the lock file holds, so that a folder of the user's that merely has
// the private folders' shape is never taken for one.
constexpr std::string_view kLockText = "shotscene run folder\n";
constexpr mode_t kFolderMode = 0700;  // mkdtemp's

// "out/clip" splits into "out" and "clip"; a bare name lives in ".".
std::pair<std::string, std::string> splitBase(const std::string& base) {
    return {folderOf(base), fileNameOf(base)};
}

// Whether `entry` is a private folder's name for the base name `name`.
bool isPrivateFolderName(const std::string& entry, const std::string& name) {
    const std::string prefix = name + kFolderSuffix;
    if (entry.size() != prefix.size() + kRandomChars || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(entry[i])) == 0) return false;
    return true;
}

// Whether every entry of the folder open as `fd` is one a run makes.
bool holdsOnlyRunEntries(int fd) {
    const int listFd = dup(fd);
    if (listFd < 0) return false;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return false;
    }
    bool own = true;
    const std::string staged = kStagedName;
    auto numbered = [](const std::string& entry, const std::string& tail) {
        if (entry.size() <= tail.size() || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        return std::all_of(entry.begin(), entry.end() - static_cast<long>(tail.size()),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    };
    while (const dirent* entry = readdir(dir)) {
        const std::string e = entry->d_name;
        if (e == "." || e == ".." || e == kLockName || e == kNewLockName ||
            e.compare(0, staged.size(), staged) == 0 || numbered(e, ".folder") || numbered(e, ".extra"))
            continue;
        own = false;
        break;
    }
    closedir(dir);
    return own;
}

// Whether the folder `folder` in `parentFd` is a private folder a run made:
// ours, mode 0700, holding only a run's entries and a lock file with the
// run's text. Its lock file is opened into `lockFd`.
bool isRunFolder(int parentFd, const std::string& folder, int& lockFd) {
    lockFd = -1;
    struct stat st {};
    if (fstatat(parentFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 07777) != kFolderMode)
        return false;
    const int folderFd = openat(parentFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return false;
    bool own = holdsOnlyRunEntries(folderFd);
    const int fd = own ? openat(folderFd, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    close(folderFd);
    if (fd < 0) return false;
    char text[64] = {};
    struct stat lockStat {};
    own = fstat(fd, &lockStat) == 0 && S_ISREG(lockStat.st_mode) && lockStat.st_uid == geteuid() &&
          pread(fd, text, sizeof text, 0) == static_cast<ssize_t>(kLockText.size()) &&
          std::string_view(text, kLockText.size()) == kLockText;
    if (!own) {
        close(fd);
        return false;
    }
    lockFd = fd;
    return true;
}

// Removes the private folders for `name` in the folder open as `parentFd`
// whose lock no live run holds. A folder without a lock file is left alone:
// it may belong to a run that has only just made it. So is any folder the
// tool did not make (see isRunFolder), whatever its name.
void removeAbandonedFolders(int parentFd, const std::string& name) {
    const int listFd = dup(parentFd);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(dir))
        if (isPrivateFolderName(entry->d_name, name)) candidates.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& folder : candidates) {
        int fd = -1;
        if (!isRunFolder(parentFd, folder, fd)) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) removeTreeAt(parentFd, folder);
        close(fd);
    }
}

// A locked lock file in the folder `folderName`; -1 when it cannot be made
// (the folder is then never taken for abandoned).
int lockFolder(int parentFd, const std::string& folderName) {
    const int folderFd = openat(parentFd, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return -1;
    int fd = openat(folderFd, kNewLockName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 && (flock(fd, LOCK_EX) != 0 ||
                    write(fd, kLockText.data(), kLockText.size()) != static_cast<ssize_t>(kLockText.size()) ||
                    renameat(folderFd, kNewLockName, folderFd, kLockName) != 0)) {
        close(fd);
        fd = -1;
    }
    close(folderFd);
    return fd;
}

std::string attribute(const std::string& path) {
    char value[4096];
    const ssize_t n = lgetxattr(path.c_str(), kVideoAttribute, value, sizeof value);
    return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

StagedOutputs::StagedOutputs(std::string finalBase) : finalBase_(std::move(finalBase)) {
    const auto [parent, name] = splitBase(finalBase_);
    auto fail = [&, parent = parent] {
        error_ = "cannot create files in folder \"" + parent + "\": " + std::strerror(errno) +
                 " (--output-dir chooses another folder)";
    };
    parentFd_ = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd_ < 0) {
        fail();
        return;
    }
    removeAbandonedFolders(parentFd_, name);
    std::string pattern = finalBase_ + kFolderSuffix + std::string(kRandomChars, 'X');
    if (mkdtemp(pattern.data()) == nullptr) {
        fail();
        return;
    }
    folder_ = pattern;
    folderName_ = splitBase(folder_).second;
    stagedBase_ = folder_ + "/" + kStagedName;
    lockFd_ = lockFolder(parentFd_, folderName_);
}

StagedOutputs::~StagedOutputs() {
    if (!folderName_.empty()) removeTreeAt(parentFd_, folderName_);
    if (lockFd_ >= 0) close(lockFd_);
    if (parentFd_ >= 0) close(parentFd_);
}

std::string StagedOutputs::finalNames(std::string message) const {
    if (stagedBase_.empty()) return message;
    for (const auto& [staged, finalDir] : folders_)
        for (std::size_t at = message.find(staged); at != std::string::npos;
             at = message.find(staged, at + finalDir.size()))
            message.replace(at, staged.size(), finalDir);
    for (const auto& [staged, final] : extra_)
        for (std::size_t at = message.find(staged); at != std::string::npos;
             at = message.find(staged, at + final.size()))
            message.replace(at, staged.size(), final);
    for (std::size_t at = message.find(stagedBase_); at != std::string::npos;
         at = message.find(stagedBase_, at + finalBase_.size()))
        message.replace(at, stagedBase_.size(), finalBase_);
    return message;
}

std::string StagedOutputs::folderFor(const std::string& finalDir) {
    if (!ok()) return "";
    // Named so that no base name can match it (a base name has no '/').
    const std::string staged = folder_ + "/" + std::to_string(folders_.size()) + ".folder";
    if (mkdir(staged.c_str(), 0700) != 0) {
        error_ = "cannot create folder \"" + staged + "\": " + std::strerror(errno);
        return "";
    }
    folders_.emplace_back(staged, finalDir);
    return staged;
}

std::string StagedOutputs::stage(const std::string& finalPath) {
    // Named so that no staged base-named file can take the same name.
    const std::string staged = folder_ + "/" + std::to_string(extra_.size()) + ".extra";
    extra_.emplace_back(staged, finalPath);
    return staged;
}

namespace {

// Where the file system does not say: the common limit of Linux file systems.
constexpr std::size_t kDefaultNameMax = 255;

// Files the commit makes beside a final name (a copy brought from another
// file system, the earlier file kept until the set is in place) are named
// ".shotscene-<process>-XXXXXX", so that a later run can tell one left by a
// run that was killed (its process is gone) and remove it.
constexpr const char* kBesidePrefix = ".shotscene-";

// A new, empty, unused name of that form in `folder`; "" and errno on failure.
std::string besideName(const std::string& folder) {
    std::string name = folder + "/" + kBesidePrefix + std::to_string(getpid()) + "-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return "";
    close(fd);
    return name;
}

// Removes the files of that form in `folder` whose process has ended.
void removeStaleBesideFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = kBesidePrefix;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 1 + kRandomChars ||
            !std::all_of(name.begin() + static_cast<long>(prefix.size()),
                         name.begin() + static_cast<long>(dash),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(folder + "/" + name);
    }
    closedir(dir);
    for (const std::string& path : stale) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            unlink(path.c_str());
    }
}

// A file made beside a final name, removed again unless released.
struct BesideFile {
    std::string path;
    ~BesideFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

// Copies every byte of `fromFd` to `toFd`; "" or what failed (a short copy
// on a full disk is the full disk, not an input/output error).
std::string copyBytes(int fromFd, int toFd) {
    struct stat st {};
    if (fstat(fromFd, &st) != 0) return std::strerror(errno);
    off_t offset = 0;
    while (offset < st.st_size) {
        const ssize_t n = sendfile(toFd, fromFd, &offset, static_cast<std::size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return "the file became shorter while it was copied";
    }
    if (fsync(toFd) != 0) return std::strerror(errno);
    return "";
}

// Copies `from` to a new file in `folder`; "" and its name in `copy`, or
// what failed.
std::string copyInto(const std::string& from, const std::string& folder, const std::string& to,
                     BesideFile& copy) {
    copy.path = besideName(folder);
    if (copy.path.empty()) return "cannot write \"" + to + "\": " + std::strerror(errno);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(copy.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    std::string problem = in < 0 || out < 0 ? std::strerror(errno) : copyBytes(in, out);
    if (in >= 0) close(in);
    if (out >= 0 && close(out) != 0 && problem.empty()) problem = std::strerror(errno);
    return problem.empty() ? "" : "cannot write \"" + to + "\": " + problem;
}

// The earlier file of a final name, kept under a second name (a hard link
// beside it) until the whole set is in place. "" when there was none.
std::string keepEarlier(const std::string& to, BesideFile& kept) {
    struct stat st {};
    if (lstat(to.c_str(), &st) != 0) return "";
    kept.path = besideName(folderOf(to));
    if (kept.path.empty() || unlink(kept.path.c_str()) != 0 || link(to.c_str(), kept.path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        kept.path.clear();
        return "cannot write \"" + to +
               "\": the earlier file cannot be kept until the new one is in "
               "place: " +
               reason;
    }
    return "";
}

// Staged files and their final names.
using Moves = std::vector<std::pair<std::string, std::string>>;

// Every file of the private folder and of its folders, with its final name.
std::string stagedMoves(const std::string& folder, const std::string& finalBase, const Moves& folders,
                        Moves& moves) {
    const std::string name = kStagedName;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.compare(0, name.size(), name) != 0 || !entry.is_regular_file()) continue;
        moves.emplace_back(entry.path().string(), finalBase + file.substr(name.size()));
    }
    if (ec) return "cannot read folder \"" + folder + "\": " + ec.message();
    for (const auto& [staged, finalDir] : folders) {
        for (const auto& entry : std::filesystem::directory_iterator(staged, ec))
            moves.emplace_back(entry.path().string(), finalDir + "/" + entry.path().filename().string());
        if (ec) return "cannot read folder \"" + staged + "\": " + ec.message();
    }
    return "";
}

// Everything that can fail is done before the first final name is
// replaced: a run that fails here leaves every earlier result as it was.
// The video may have become one of the final names during the run (a
// link made meanwhile): checked again here, by the file it leads to.
std::string finalNameTaken(const Moves& moves, const std::string& video) {
    struct stat videoInfo {};
    const bool videoThere = stat(video.c_str(), &videoInfo) == 0;
    for (const auto& [from, to] : moves) {
        struct stat st {};
        if (stat(to.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            return "cannot write \"" + to + "\": a folder has that name; no file was replaced";
        if (videoThere && st.st_dev == videoInfo.st_dev && st.st_ino == videoInfo.st_ino)
            return "cannot write \"" + to + "\": it is the video itself; no file was replaced";
    }
    return "";
}

// The final folders of the staged folders that are missing, and those
// above them, each noted in `made`.
std::string makeFinalFolders(const Moves& folders, MadeFolders& made) {
    std::error_code ec;
    for (const auto& [staged, finalDir] : folders) {
        std::vector<std::string> missing;
        for (std::string f = finalDir; !f.empty() && f != "." && f != "/" && !std::filesystem::exists(f, ec);
             f = folderOf(f))
            missing.push_back(f);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
                return "cannot create folder \"" + *it + "\": " + std::strerror(errno);
            made.add(*it);
        }
    }
    return "";
}

// Every final name checked against its folder, and a staged file on
// another file system than its final folder copied beside its final name.
std::string bringBesideFinalNames(Moves& moves, std::vector<BesideFile>& brought) {
    for (std::size_t i = 0; i < moves.size(); ++i) {
        auto& [from, to] = moves[i];
        const std::string folder = folderOf(to);
        const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
        const std::size_t maxName = limit > 0 ? static_cast<std::size_t>(limit) : kDefaultNameMax;
        if (fileNameOf(to).size() > maxName)
            return "cannot write \"" + to + "\": its file name is too long (" +
                   std::to_string(fileNameOf(to).size()) + " bytes, the folder allows " +
                   std::to_string(maxName) + "); no file was replaced";
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            return "cannot write \"" + to + "\": " + std::strerror(errno) + "; no file was replaced";
        struct stat source {}, target {};
        if (stat(from.c_str(), &source) != 0 || stat(folder.c_str(), &target) != 0)
            return "cannot write \"" + to + "\": " + std::strerror(errno) + "; no file was replaced";
        if (source.st_dev == target.st_dev) continue;
        // Another file system (a folder of its own, or a file the user
        // named on another disk): copied beside its final name first.
        const std::string problem = copyInto(from, folder, to, brought[i]);
        if (!problem.empty()) return problem + "; no file was replaced";
        from = brought[i].path;
    }
    return "";
}

// Every file renamed to its final name; when one fails, those renamed
// before it are undone (the earlier files put back, new ones removed) and
// the message says what became of each. The folders made are kept when all
// are in place, or when some could not be put back.
std::string renameIntoPlace(const Moves& moves, std::vector<BesideFile>& earlier,
                            std::vector<BesideFile>& brought, MadeFolders& made) {
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& [from, to] = moves[i];
        if (std::rename(from.c_str(), to.c_str()) == 0) {
            brought[i].path.clear();
            continue;
        }
        std::string problem = "cannot write \"" + to + "\": " + std::strerror(errno);
        std::string restored, removed, lost;
        auto add = [](std::string& list, const std::string& name) {
            list += (list.empty() ? "\"" : ", \"") + name + "\"";
        };
        for (std::size_t j = i; j-- > 0;) {
            const std::string& replaced = moves[j].second;
            if (earlier[j].path.empty()) {
                if (unlink(replaced.c_str()) == 0)
                    add(removed, replaced);
                else
                    add(lost, replaced);
            } else if (std::rename(earlier[j].path.c_str(), replaced.c_str()) == 0) {
                earlier[j].path.clear();
                add(restored, replaced);
            } else {
                add(lost, replaced);
            }
        }
        if (!lost.empty()) made.keep();
        if (i == 0) return problem + "; no file was replaced";
        if (!restored.empty()) problem += "; the earlier files were put back: " + restored;
        if (!removed.empty()) problem += "; the new files were removed: " + removed;
        if (!lost.empty()) problem += "; these could not be put back and are this run's: " + lost;
        return problem;
    }
    made.keep();
    return "";
}

}  // namespace

std::string StagedOutputs::commit(const std::string& video) {
    if (!ok()) return error_;
    // Files the user named come first, then the base's files, then the
    // folders' files.
    Moves moves = extra_;
    std::string problem = stagedMoves(folder_, finalBase_, folders_, moves);
    if (problem.empty()) problem = finalNameTaken(moves, video);
    if (!problem.empty()) return problem;
    // What killed runs left beside the final names goes first.
    std::set<std::string> finalFolders;
    for (const auto& [from, to] : moves) finalFolders.insert(folderOf(to));
    for (const std::string& folder : finalFolders) removeStaleBesideFiles(folder);
    // Folders made here are removed again when the run fails after all.
    MadeFolders made;
    problem = makeFinalFolders(folders_, made);
    if (!problem.empty()) return problem;
    std::vector<BesideFile> brought(moves.size());
    problem = bringBesideFinalNames(moves, brought);
    if (!problem.empty()) return problem;
    for (const auto& [from, to] : moves) {
        const std::string earlier = attribute(to);
        if (!earlier.empty() && earlier != video && replacedVideo_.empty()) replacedVideo_ = earlier;
        // File systems without extended attributes simply keep no mark.
        setxattr(from.c_str(), kVideoAttribute, video.data(), video.size(), 0);
    }
    // Every earlier file is kept under a second name until the whole set is
    // in place, so that a rename failing part-way can put the earlier set back.
    std::vector<BesideFile> earlier(moves.size());
    for (std::size_t i = 0; i < moves.size(); ++i) {
        problem = keepEarlier(moves[i].second, earlier[i]);
        if (!problem.empty()) return problem + "; no file was replaced";
    }
    return renameIntoPlace(moves, earlier, brought, made);
}

std::string StagedOutputs::replacedVideoWarning(const std::string& keepBoth) const {
    if (replacedVideo_.empty()) return "";
    return "the results replaced were written for another video, \"" + replacedVideo_ +
           "\", whose name also gives \"" + finalBase_ + "\" (" + keepBoth + ")";
}

std::string videoIdentity(const std::string& videoPath) {
    char* resolved = realpath(videoPath.c_str(), nullptr);
    if (resolved == nullptr) return videoPath;
    std::string identity = resolved;
    std::free(resolved);
    return identity;
}

}  // namespace shotscene
