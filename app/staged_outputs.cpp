/*
 * Collects a run's output in a private folder beside the final files and renames it into place on
 * commit. Callers write under the staged base or to paths handed out by stage(), and commit() must
 * come after those files are complete. The list of staged and final paths kept by stage() drives
 * both the moves and the translation of messages back to final names. Whatever has not been moved
 * is deleted with the folder by the destructor.
 */
#include "app/staged_outputs.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace shotscene {
namespace {

// "out/clip" splits into "out" and "clip"; a bare name lives in ".".
std::pair<std::string, std::string> splitBase(const std::string& base) {
    const std::size_t separator = base.find_last_of('/');
    if (separator == std::string::npos) return {".", base};
    // The root keeps its slash: "/clip" gives "/" and "clip", where the plain substr would give an
    // empty folder name.
    return {separator == 0 ? "/" : base.substr(0, separator), base.substr(separator + 1)};
}

}  // namespace

StagedOutputs::StagedOutputs(std::string finalBase) : finalBase_(std::move(finalBase)) {
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name. For "out/clip"
    // the staged base becomes "out/clip.tmp-XXXXXX/clip", with the X's filled in. On failure
    // folder_ stays empty, which tells the destructor that there is nothing to remove.
    std::string pattern = finalBase_ + ".tmp-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create files in folder \"" + splitBase(finalBase_).first +
                 "\": " + std::strerror(errno) + " (--output-dir chooses another folder)";
        return;
    }
    folder_ = pattern;
    stagedBase_ = folder_ + "/" + splitBase(finalBase_).second;
}

StagedOutputs::~StagedOutputs() {
    if (folder_.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string StagedOutputs::finalNames(std::string message) const {
    // An empty search text matches at every position, so the loops below would never finish.
    if (stagedBase_.empty()) return message;
    // These go before the base: with a base name of "0", the staged base is also the start of
    // "0.extra" and would break up that path. Each search resumes behind the inserted name, so a
    // replacement is not itself searched.
    for (const auto& [staged, final] : extra_)
        for (std::size_t at = message.find(staged); at != std::string::npos;
             at = message.find(staged, at + final.size()))
            message.replace(at, staged.size(), final);
    for (std::size_t at = message.find(stagedBase_); at != std::string::npos;
         at = message.find(stagedBase_, at + finalBase_.size()))
        message.replace(at, stagedBase_.size(), finalBase_);
    return message;
}

std::string StagedOutputs::stage(const std::string& finalPath) {
    // Named so that no base-named file can take the same name.
    const std::string staged = folder_ + "/" + std::to_string(extra_.size()) + ".extra";
    // Recorded at once, before the file exists; if it is never written, its rename in commit()
    // fails.
    extra_.emplace_back(staged, finalPath);
    return staged;
}

std::string StagedOutputs::commit() {
    if (!ok()) return error_;
    const std::string name = splitBase(finalBase_).second;
    // Files the user named come first: their folder may refuse them, and
    // then nothing has been replaced yet.
    std::vector<std::pair<std::string, std::string>> moves = extra_;  // staged, final
    // The user's files hold indexes 0 to extraCount - 1, which is how the move loop tells them
    // from base-named ones.
    const std::size_t extraCount = moves.size();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string file = entry.path().filename().string();
        // Only the part after the base name is carried over: "clip_shots.txt" becomes "out/clip" +
        // "_shots.txt". Other names are not moved.
        if (file.compare(0, name.size(), name) != 0) continue;
        // With a base name such as "0", "0.extra" passes the prefix test too and would be listed
        // twice.
        if (std::any_of(extra_.begin(), extra_.end(),
                        [&](const auto& e) { return e.first == entry.path().string(); }))
            continue;
        moves.emplace_back(entry.path().string(), finalBase_ + file.substr(name.size()));
    }
    if (ec) return "cannot read folder \"" + folder_ + "\": " + ec.message();
    // The whole list is checked before the first rename, because moves already made are not undone
    // when a later one fails.
    for (const auto& [from, to] : moves) {
        struct stat st {};
        if (stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return "cannot write \"" + to + "\": a folder has that name; no file was replaced";
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& [from, to] = moves[i];
        if (std::rename(from.c_str(), to.c_str()) == 0) continue;
        // A file the user named may lie on another file system: copied
        // beside its final name, then renamed there.
        if (errno == EXDEV && i < extraCount) {
            std::error_code copyError;
            const std::string beside = to + ".tmp-copy";
            std::filesystem::copy_file(from, beside,
                                       std::filesystem::copy_options::overwrite_existing,
                                       copyError);
            if (!copyError && std::rename(beside.c_str(), to.c_str()) == 0) continue;
            // Saved before the clean-up, which reuses copyError and may change errno.
            const int saved = copyError ? copyError.value() : errno;
            std::filesystem::remove(beside, copyError);
            return "cannot write \"" + to + "\": " + std::strerror(saved);
        }
        return "cannot write \"" + to + "\": " + std::strerror(errno);
    }
    return "";
}

}  // namespace shotscene
