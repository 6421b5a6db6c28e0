#pragma once
// A run's files are written into a private folder beside their final place
// and moved there together once every one of them is complete. A run that
// fails (an error, a full disk, an interrupt) leaves every earlier result as it
// was, and two runs on the same video never see each other's files
// half-written: each final file is replaced in one rename.
//
// A live run holds a lock on a file in its private folder. A run that ended
// without removing its folder (SIGKILL, a crash, the machine stopped) leaves
// it unlocked, and the next run on the same base removes it.
#include <string>
#include <utility>
#include <vector>

namespace shotscene {

class StagedOutputs {
public:
    // finalBase is the prefix of the final files ("out/clip" for
    // "out/clip_shots.txt"); the private folder is "out/clip.tmp-XXXXXX".
    // Private folders of ended runs on the same base are removed first.
    explicit StagedOutputs(std::string finalBase);
    // Removes the private folder with whatever is still in it, found through
    // the folder it was made in even if that was renamed meanwhile.
    ~StagedOutputs();
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    // False when the private folder could not be made; error() says why.
    bool ok() const { return !folder_.empty(); }
    const std::string& error() const { return error_; }

    // The prefix the stages write with: the private folder and a short fixed
    // name, so that no staged name is longer than the final names.
    const std::string& base() const { return stagedBase_; }
    // The private folder.
    const std::string& folder() const { return folder_; }
    // A message with staged file names put back to their final names.
    std::string finalNames(std::string message) const;

    // A folder inside the private one whose files commit() moves into
    // `finalDir` (made then when it is missing), for outputs that go to a
    // folder of their own. "" when it cannot be made; error() says why.
    std::string folderFor(const std::string& finalDir);
    // Where to write a file whose final name does not start with the base
    // (a name the user gave); commit() moves it to `finalPath` first.
    std::string stage(const std::string& finalPath);

    // Moves every staged file to its final name, each marked with `video`
    // (an extended attribute, where the file system keeps them). Every final
    // name is checked first, so a name taken by a folder moves nothing. ""
    // on success, otherwise what failed.
    std::string commit(const std::string& video);
    // After commit: the video marked on a file it replaced when that is not
    // `video`; "" when every replaced file was this video's or unmarked.
    const std::string& replacedVideo() const { return replacedVideo_; }
    // The warning that says so, ending in `keepBoth` (what keeps the
    // results of both); "" when there is nothing to say.
    std::string replacedVideoWarning(
        const std::string& keepBoth = "--output-dir keeps the results of both") const;

private:
    std::string finalBase_;
    std::string folder_;
    std::string folderName_;  // the private folder's own name
    std::string stagedBase_;
    std::string error_;
    std::string replacedVideo_;
    int parentFd_ = -1;  // the folder the private folder is in
    int lockFd_ = -1;
    std::vector<std::pair<std::string, std::string>> folders_;  // staged, final
    std::vector<std::pair<std::string, std::string>> extra_;  // staged, final
};

// What names the video a run's results are for (commit's `video`): its full
// path with links resolved, so that two ways of naming one file agree.
std::string videoIdentity(const std::string& videoPath);

// The extended attribute that names the video a file was written for.
inline constexpr const char* kVideoAttribute = "user.shotscene.video";

}  // namespace shotscene
