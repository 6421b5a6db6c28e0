#include "app/staged_outputs.hpp"

#include <stdlib.h>
#include <sys/stat.h>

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
    return {separator == 0 ? "/" : base.substr(0, separator), base.substr(separator + 1)};
}

}  // namespace

StagedOutputs::StagedOutputs(std::string finalBase) : finalBase_(std::move(finalBase)) {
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
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string StagedOutputs::finalNames(std::string message) const {
    if (stagedBase_.empty()) return message;
    for (const auto& [staged, finalDir] : folders_)
        for (std::size_t at = message.find(staged); at != std::string::npos;
             at = message.find(staged, at + finalDir.size()))
            message.replace(at, staged.size(), finalDir);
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

namespace {

// Puts one finished file in place. Across file systems (a folder of its own
// on another disk) it is copied beside its final name first, so that the
// final name still appears in one rename, complete.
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

std::string StagedOutputs::commit() {
    if (!ok()) return error_;
    const std::string name = splitBase(finalBase_).second;
    std::vector<std::pair<std::string, std::string>> moves;  // staged, final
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
