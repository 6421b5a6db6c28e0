#pragma once
#include <string>
#include <vector>

namespace shotscene {

// The prefix of every file a run writes: the video's base name, or, with an
// output folder, that folder followed by the base name's file-name part
// ("clips/interview.mp4" into "out" gives "out/interview").
std::string outputBase(const std::string& videoPath, const std::string& outputDir);

// Empty when `dir` is a folder that a file can be created in (checked by
// creating and removing one); otherwise a message naming the folder and
// what is wrong with it.
std::string checkOutputDir(const std::string& dir);

// The folders a run made for its outputs (an -o DIR that did not exist, and
// any missing folder above it): removed again, those still empty, when the
// run ends without keep().
class MadeFolders {
public:
    MadeFolders() = default;
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    // Makes `dir` and every missing folder above it; "" or what failed.
    std::string make(const std::string& dir);
    void keep() { made_.clear(); }

private:
    std::vector<std::string> made_;  // outermost first
};

// The suffixes of the files a run writes: the four lists, then the exports
// the options ask for.
std::vector<std::string> outputSuffixes(bool json, bool csv, bool report);

// Empty when every `finalBase + suffix` is a name its folder can hold;
// otherwise a message naming the first that is too long.
std::string outputNameProblem(const std::string& finalBase, const std::vector<std::string>& suffixes);

// A video reached through /dev/ or /proc/ (/dev/stdin, /proc/self/fd/3):
// its results would land among the system's device and process entries.
// Empty for any other video; otherwise the message. (/dev/shm is an
// ordinary folder of files and is not refused.)
std::string systemFolderProblem(const std::string& videoPath, const std::string& finalBase);

}  // namespace shotscene
