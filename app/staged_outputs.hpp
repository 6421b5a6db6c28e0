#pragma once
// A run's files are written into a private folder beside their final place
// and moved there together once every one of them is complete. A run that
// fails (an error, a full disk, an interrupt) leaves every earlier result as it
// was, and two runs on the same video never see each other's files
// half-written: each final file is replaced in one rename. (A run killed
// outright, with SIGKILL, leaves its private folder behind.)
#include <string>
#include <utility>
#include <vector>

namespace shotscene {

class StagedOutputs {
public:
    // finalBase is the prefix of the final files ("out/clip" for
    // "out/clip_shots.txt"); the private folder is "out/clip.tmp-XXXXXX".
    explicit StagedOutputs(std::string finalBase);
    // Removes the private folder with whatever is still in it.
    ~StagedOutputs();
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    // False when the private folder could not be made; error() says why.
    bool ok() const { return !folder_.empty(); }
    const std::string& error() const { return error_; }

    // The prefix the stages write with: the private folder and the base name.
    const std::string& base() const { return stagedBase_; }
    // The private folder.
    const std::string& folder() const { return folder_; }
    // A message with staged file names put back to their final names.
    std::string finalNames(std::string message) const;

    // Where to write a file whose final name does not start with the base
    // (a name the user gave); commit() moves it to `finalPath` first.
    std::string stage(const std::string& finalPath);

    // Moves every staged file to its final name. Every final name is checked
    // first, so a name taken by a folder moves nothing. "" on success,
    // otherwise what failed.
    std::string commit();

private:
    std::string finalBase_;
    std::string folder_;
    std::string stagedBase_;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> extra_;  // staged, final
};

}  // namespace shotscene
