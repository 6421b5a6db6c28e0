#include "app/safety/staged_outputs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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

// "out/clip" splits into "out" and "clip"; a bare name lives in ".".
std::pair<std::string, std::string> splitBase(const std::string& base) {
    const std::size_t separator = base.find_last_of('/');
    if (separator == std::string::npos) return {".", base};
    return {separator == 0 ? "/" : base.substr(0, separator), base.substr(separator + 1)};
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

// Removes the private folders for `name` in the folder open as `parentFd`
// whose lock no live run holds. A folder without a lock file is left alone:
// it may belong to a run that has only just made it.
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
        struct stat st {};
        if (fstatat(parentFd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const std::string lock = folder + "/" + kLockName;
        const int fd = openat(parentFd, lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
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
    if (fd >= 0 && (flock(fd, LOCK_EX) != 0 || renameat(folderFd, kNewLockName, folderFd, kLockName) != 0)) {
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

// Puts one finished file in place. Across file systems (a folder of its own
// or a file the user named on another disk) it is copied beside its final
// name first, so that the final name still appears in one rename, complete.
std::string moveFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return "";
    if (errno != EXDEV) return "cannot write \"" + to + "\": " + std::strerror(errno);
    const std::string copy = to + ".tmp-copy";
    std::error_code ec;
    std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || std::rename(copy.c_str(), to.c_str()) != 0) {
        const std::string cause = ec ? ec.message() : std::strerror(errno);
        std::filesystem::remove(copy, ec);
        return "cannot write \"" + to + "\": " + cause;
    }
    return "";
}

}  // namespace

std::string StagedOutputs::commit(const std::string& video) {
    if (!ok()) return error_;
    const std::string name = kStagedName;
    // Files the user named come first: their folder may refuse them, and
    // then nothing has been replaced yet.
    std::vector<std::pair<std::string, std::string>> moves = extra_;  // staged, final
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.compare(0, name.size(), name) != 0 || !entry.is_regular_file()) continue;
        moves.emplace_back(entry.path().string(), finalBase_ + file.substr(name.size()));
    }
    if (ec) return "cannot read folder \"" + folder_ + "\": " + ec.message();
    for (const auto& [staged, finalDir] : folders_) {
        for (const auto& entry : std::filesystem::directory_iterator(staged, ec))
            moves.emplace_back(entry.path().string(),
                               finalDir + "/" + entry.path().filename().string());
        if (ec) return "cannot read folder \"" + staged + "\": " + ec.message();
    }
    for (const auto& [from, to] : moves) {
        struct stat st {};
        if (stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return "cannot write \"" + to + "\": a folder has that name; no file was replaced";
    }
    for (const auto& [from, to] : moves) {
        const std::string earlier = attribute(to);
        if (!earlier.empty() && earlier != video && replacedVideo_.empty()) replacedVideo_ = earlier;
        // File systems without extended attributes simply keep no mark.
        setxattr(from.c_str(), kVideoAttribute, video.data(), video.size(), 0);
    }
    for (const auto& [staged, finalDir] : folders_) {
        std::filesystem::create_directories(finalDir, ec);
        if (ec) return "cannot create folder \"" + finalDir + "\": " + ec.message();
    }
    for (const auto& [from, to] : moves) {
        const std::string problem = moveFile(from, to);
        if (!problem.empty()) return problem;
    }
    return "";
}

}  // namespace shotscene
