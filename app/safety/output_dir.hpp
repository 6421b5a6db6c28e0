#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/outputs/output_table.hpp"

namespace shotscene {

// The prefix of every file a run writes: the video's base name, or, with an
// output folder, that folder followed by the base name's file-name part
// ("clips/interview.mp4" into "out" gives "out/interview").
std::string outputBase(const std::string& videoPath, const std::string& outputDir);

// Empty when `dir` is a folder that a file can be created in (checked by
// creating and removing one); otherwise a message naming the folder and
// what is wrong with it.
std::string checkOutputDir(const std::string& dir);

// Empty when `dir` is a folder a file can be created in, or a folder that
// can be made (its nearest existing parent is a folder a folder can be made
// in); otherwise a message naming the folder and what is wrong.
std::string checkFolderToMake(const std::string& dir);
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
    // Records a folder made by its caller, below those made so far.
    void add(std::string dir) { made_.push_back(std::move(dir)); }
    void keep() { made_.clear(); }
    // The folders made so far, outermost first.
    const std::vector<std::string>& folders() const { return made_; }

private:
    std::vector<std::string> made_;  // outermost first
};

// Empty when every file of `files` has a name its folder can hold (a folder
// that does not exist yet counts as one on the file system it will be made
// in); otherwise a message naming the first that is too long.
std::string outputNameProblem(const std::vector<PlannedFile>& files);

// A video reached through /dev/ or /proc/ (/dev/stdin, /proc/self/fd/3):
// its results would land among the system's device and process entries.
// Empty for any other video; otherwise the message. (/dev/shm is an
// ordinary folder of files and is not refused.)
std::string systemFolderProblem(const std::string& videoPath, const std::string& finalBase);

}  // namespace shotscene
