#pragma once
#include <string>

namespace shotscene {

// The prefix of every file a run writes: the video's base name, or, with an
// output folder, that folder followed by the base name's file-name part
// ("clips/interview.mp4" into "out" gives "out/interview").
std::string outputBase(const std::string& videoPath, const std::string& outputDir);

// Empty when `dir` is a folder that a file can be created in (checked by
// creating and removing one); otherwise a message naming the folder and
// what is wrong with it.
std::string checkOutputDir(const std::string& dir);

}  // namespace shotscene
